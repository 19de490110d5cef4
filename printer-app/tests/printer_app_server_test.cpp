// svr47-printer-app as IPP clients meet it: the real server on a loopback
// port with its own state folder, a file device and a spool store whose
// printer the stand-in printer serves; CUPS' own ipptool, and one job
// through a real cupsd. Every server a test starts is stopped in TearDown.
#include <sys/wait.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;

// A PNG file whose header claims 60000 x 60000 pixels.
void WriteHugePng(const fs::path& path) {
    PngLayout layout;
    layout.width = layout.height = 1;
    layout.samples = {1, 2, 3};
    WritePngFile(path.string(), layout);
    std::vector<uint8_t> bytes = ReadBytes(path.string());
    constexpr std::size_t kIhdrType = 12, kIhdrData = 16, kIhdrCrc = 29;
    for (std::size_t at : {kIhdrData, kIhdrData + 4}) {
        bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 60000 >> 8, bytes[at + 3] = 60000 & 0xFF;
    }
    uLong crc = crc32(0, bytes.data() + kIhdrType, kIhdrCrc - kIhdrType);
    for (int i = 0; i < 4; ++i) bytes[kIhdrCrc + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    WriteBytes(path.string(), bytes);
}

TEST_F(PrinterAppTest, PassesTheIppEverywhereTests) {
    fs::path photo = root_ / "photo.jpg";
    WriteJpeg(photo.string(), TestPhoto(600, 400), {});
    std::this_thread::sleep_for(1100ms);  // printer-up-time must have begun
    EXPECT_EQ(Run("ipptool -t -f " + photo.string() + " " + PrinterUri() +
                  " /usr/share/cups/ipptool/ipp-everywhere.test"),
              0)
        << output_;
}

TEST_F(PrinterAppTest, JpegAndRasterJobsGiveTheBytesOfSvr47Print) {
    RgbPicture picture = TestPhoto(1200, 1800);
    fs::path jpeg = root_ / "photo.jpg", ppm = root_ / "photo.ppm", pwg = root_ / "page.pwg",
             urf = root_ / "page.urf";
    WriteJpeg(jpeg.string(), picture, {});
    WritePpm(ppm, picture);
    WriteRaster(pwg, picture, CUPS_RASTER_WRITE_PWG);
    WriteRaster(urf, picture, CUPS_RASTER_WRITE_APPLE);

    std::string state = PrintAndWait(jpeg, "image/jpeg", "jpeg-job",
                                     "  ATTR keyword media na_5x7_5x7in\n"
                                     "  ATTR enum print-quality 5\n"
                                     "  ATTR enum orientation-requested 3\n"
                                     "  ATTR keyword print-scaling fit\n"
                                     "  ATTR keyword svr47-finish matte\n"
                                     "  ATTR integer svr47-sharpness 6\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    EXPECT_EQ(ReadBytes(DeviceFile("jpeg-job").string()),
              PrintDirectly(jpeg,
                            "--paper 5x7 --speed ultrafine --orientation portrait --fit "
                            "--finish --sharpness 6"));

    state = PrintAndWait(pwg, "image/pwg-raster", "pwg-job",
                         "  ATTR keyword media na_index-4x6_4x6in\n"
                         "  ATTR integer copies 2\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    // No orientation asked for: the photo turns to suit the paper.
    EXPECT_EQ(ReadBytes(DeviceFile("pwg-job").string()),
              PrintDirectly(ppm, "--paper 4x6 --orientation auto --copies 2"));

    state = PrintAndWait(urf, "image/urf", "urf-job",
                         "  ATTR keyword media na_index-4x6_4x6in\n"
                         "  ATTR enum print-quality 3\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    EXPECT_EQ(ReadBytes(DeviceFile("urf-job").string()),
              PrintDirectly(ppm, "--paper 4x6 --orientation auto --speed fine"));
}

// The resident memory of a process, in KiB (0 when it cannot be read).
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// A print takes tens of megabytes for its pictures; once its job is done, the
// server gives them back instead of keeping them for a next job that may not
// come for hours.
TEST_F(PrinterAppTest, AServerBetweenJobsHoldsNoPictureMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer keeps freed memory for its own checks";
#endif
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(1800, 1200), {});
    const long before = ResidentKiB(server_->Pid());
    ASSERT_GT(before, 0);
    std::string state =
        PrintAndWait(jpeg, "image/jpeg", "photo", "  ATTR keyword media na_index-4x6_4x6in\n");
    ASSERT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    // What stays is what the first job loads for every job (tables,
    // libraries): about 3 MB. Kept, the pictures of this print take 40 MB more.
    constexpr long kLoadedForEveryJobKiB = 16 * 1024;
    const long after = ResidentKiB(server_->Pid());
    EXPECT_LT(after - before, kLoadedForEveryJobKiB) << before << " KiB before the job";
}

TEST_F(PrinterAppTest, PaperEmptyAndRemainPaperShowInThePrinterState) {
    simulator_ = std::make_unique<Child>(
        std::vector<std::string>{kBin + "/svr47", "printer-sim", "svr47", "--upper", "700:350",
                                 "--lower", "none", "--step", "2000,0,0,0,1000", "--step",
                                 "2003,0,1,0,4000", "--step", "2000,0,0,0,0"},
        env_, root_ / "sim.out");
    auto waitFor = [&](const std::string& text, bool present, std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if ((PrinterAttributes().find(text) != std::string::npos) == present) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    EXPECT_TRUE(waitFor("marker-levels (1setOf integer) = 50,-1", true, 3s)) << output_;
    // The stand-in reports paper empty a second after its first answer. A
    // reason without a severity suffix is an error in IPP.
    EXPECT_TRUE(waitFor("printer-state-reasons (keyword) = media-empty\n", true, 3s)) << output_;
    EXPECT_TRUE(waitFor("media-empty", false, 6s)) << output_;
    EXPECT_NE(output_.find("printer-state-reasons (keyword) = none"), std::string::npos) << output_;
}

TEST_F(PrinterAppTest, BadDocumentsEndTheirJobAndTheServerGoesOn) {
    RgbPicture picture = TestPhoto(300, 200);
    fs::path good = root_ / "good.jpg";
    WriteJpeg(good.string(), picture, {});
    std::vector<uint8_t> bytes = ReadBytes(good.string());
    fs::path truncated = root_ / "truncated.jpg";
    WriteBytes(truncated.string(), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 300));
    fs::path garbage = root_ / "garbage.jpg";
    WriteBytes(garbage.string(), std::vector<uint8_t>(2000, 0x41));
    fs::path huge = root_ / "huge.png";
    WriteHugePng(huge);
    struct Case {
        fs::path file;
        const char* format;
        const char* message;
    } cases[] = {
        {truncated, "image/jpeg", "truncated"},
        {garbage, "image/jpeg", "the document"},
        {huge, "image/png", "60000"},
    };
    for (const Case& c : cases) {
        std::string state = PrintAndWait(c.file, c.format, c.file.stem().string(),
                                         "  ATTR keyword media na_index-4x6_4x6in\n");
        EXPECT_NE(state.find("job-state (enum) = aborted"), std::string::npos) << state;
        EXPECT_NE(state.find("job-state-reasons (keyword) = aborted-by-system"), std::string::npos)
            << state;
        EXPECT_NE(state.find(c.message), std::string::npos) << state;
    }
    std::string state =
        PrintAndWait(good, "image/jpeg", "good", "  ATTR keyword media na_index-4x6_4x6in\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    EXPECT_NE(state.find("job-state-reasons (keyword) = job-completed-successfully"),
              std::string::npos)
        << state;
    ASSERT_FALSE(DeviceFile("good").empty());
    EXPECT_GT(fs::file_size(DeviceFile("good")), 0u);
}

TEST_F(PrinterAppTest, CancelledJobsEndCanceledAndLeaveNoPartialPrint) {
    constexpr int kPages = 12;
    fs::path pages = root_ / "pages.pwg", photo = root_ / "photo.jpg";
    WriteRaster(pages, TestPhoto(600, 900), CUPS_RASTER_WRITE_PWG, kPages);
    WriteJpeg(photo.string(), TestPhoto(600, 900), {});
    // A photo waiting on a paused printer, and raster pages cancelled while
    // they print (the server prints a raster document as it arrives, so its
    // client stays in the background). Jobs are numbered in order.
    struct Case {
        const char* name;
        int jobId;
        bool paused;
        const char* cancelWhen;
    } cases[] = {
        {"held", 1, true, "job-state \\(enum\\) = pending"},
        {"printing", 2, false, "job-impressions-completed \\(integer\\) = [1-9]"},
    };
    std::unique_ptr<Child> client;
    for (const Case& c : cases) {
        if (c.paused) {
            ASSERT_EQ(Operation("Pause-Printer"), 0) << output_;
            ASSERT_EQ(
                Submit(photo, "image/jpeg", c.name, "  ATTR keyword media na_index-4x6_4x6in\n"),
                c.jobId)
                << output_;
        } else {
            client = SubmitInBackground(pages, "image/pwg-raster", c.name);
        }
        std::string state = WaitForJobState(c.jobId, c.cancelWhen);
        ASSERT_EQ(state.rfind("not reached", 0), std::string::npos) << c.name << state;
        EXPECT_EQ(Operation("Cancel-Job", c.jobId), 0) << c.name << output_;
        state = WaitForJob(c.jobId);
        EXPECT_NE(state.find("job-state (enum) = canceled"), std::string::npos) << c.name << state;
        EXPECT_NE(state.find("job-canceled-by-user"), std::string::npos) << c.name << state;
        if (c.paused) {
            ASSERT_EQ(Operation("Resume-Printer"), 0) << output_;
        }
    }
    // The held job never reached the printer; the other stopped after a
    // whole print, and what the printer got ends cleanly.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(DeviceFile("held").empty());
    ASSERT_FALSE(DeviceFile("printing").empty());
    ASSERT_EQ(Run(kBin + "/svr47 decode " + DeviceFile("printing").string()), 0) << output_;
    auto at = output_.find(" bytes, document header, ");
    ASSERT_NE(at, std::string::npos) << output_;
    int prints = std::stoi(output_.substr(at + 25));
    EXPECT_GE(prints, 1) << output_;
    EXPECT_LT(prints, kPages) << output_;
}

TEST_F(PrinterAppTest, DefaultsSetOverIppSurviveARestart) {
    ASSERT_EQ(
        Run("ipptool -t " + OwnerPrinterUri() + " " + Quote(kIpp + "set-printer-defaults.test")), 0)
        << output_;
    server_.reset();
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Run("ipptool -tv " + PrinterUri() + " " + Quote(kIpp + "printer-defaults.test"));
    std::string attributes = output_;
    EXPECT_NE(attributes.find("svr47-sharpness-default (integer) = 6"), std::string::npos)
        << attributes;
    EXPECT_NE(attributes.find("svr47-output-place-default (keyword) = lower"), std::string::npos);
    EXPECT_NE(attributes.find("print-quality-default (enum) = high"), std::string::npos);
}

// A cupsd of the test's own, on a loopback port, with its folders under
// `folder`; the port it listens on.
int StartCupsd(const fs::path& folder, const std::map<std::string, std::string>& env,
               std::unique_ptr<Child>& cupsd) {
    for (const char* sub : {"etc", "spool", "cache", "state", "log", "tmp"})
        fs::create_directories(folder / sub);
    // Filters and backends run as another user and must reach the spool.
    fs::permissions(folder / "tmp", fs::perms::all | fs::perms::sticky_bit);
    int port = FreeLoopbackPort();
    std::ofstream(folder / "etc/cupsd.conf") << "Listen 127.0.0.1:" << port << R"(
LogLevel debug
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";
    std::ofstream(folder / "etc/cups-files.conf")
        << "ServerRoot " << (folder / "etc").string() << "\nRequestRoot "
        << (folder / "spool").string() << "\nCacheDir " << (folder / "cache").string()
        << "\nStateDir " << (folder / "state").string() << "\nTempDir " << (folder / "tmp").string()
        << "\nErrorLog " << (folder / "log/error_log").string() << "\nAccessLog "
        << (folder / "log/access_log").string() << "\nPageLog "
        << (folder / "log/page_log").string() << "\n";
    cupsd =
        std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c",
                                                         (folder / "etc/cupsd.conf").string(), "-s",
                                                         (folder / "etc/cups-files.conf").string()},
                                env, folder / "cupsd.out");
    return port;
}

TEST_F(PrinterAppTest, PrintsFromLpThroughCupsd) {
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    int cupsPort = StartCupsd(root_ / "cups", env_, cupsd_);
    std::string cups = "-h 127.0.0.1:" + std::to_string(cupsPort);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(100ms);
        up = Run("lpstat " + cups + " -r") == 0;
    }
    ASSERT_TRUE(up) << output_;
    ASSERT_EQ(Run("lpadmin " + cups + " -p photo -E -v " + PrinterUri() + " -m everywhere"), 0)
        << output_;
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(900, 600), {});
    ASSERT_EQ(
        Run("lp " + cups + " -d photo -o media=na_5x7_5x7in -o print-quality=5 " + jpeg.string()),
        0)
        << output_;
    std::vector<uint8_t> expected =
        PrintDirectly(jpeg, "--paper 5x7-border --fit --speed ultrafine --orientation auto");
    std::vector<uint8_t> printed;
    for (int i = 0; i < 300 && printed.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(100ms);
        if (fs::path device = DeviceFile("photo.jpg"); !device.empty())
            printed = ReadBytes(device.string());
    }
    // The queue's default margins ask for the white-border paper, on which
    // automatic scaling fits the photo.
    EXPECT_EQ(printed, expected);
}

}  // namespace
