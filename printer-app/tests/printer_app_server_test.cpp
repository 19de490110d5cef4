// svr47-printer-app as IPP clients meet it: the real server on a loopback
// port with its own state folder, a file device and a spool store whose
// printer the stand-in printer serves; CUPS' own ipptool, and one job
// through a real cupsd. Every server a test starts is stopped in TearDown.
#include <arpa/inet.h>
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/owner_credentials.h"
#include "printhost/tests/photo_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBin = SVR47_BIN_DIR;
const std::string kApp = kBin + "/svr47-printer-app";
// The requests this test shares with the browser test.
const std::string kIpp = SVR47_SOURCE_DIR "/printer-app/tests/ipp/";

int FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

// A program the test started, stopped (and reaped) when it goes.
class Child {
  public:
    Child(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
          const fs::path& output) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::freopen(output.c_str(), "w", stdout);
            std::freopen(output.c_str(), "a", stderr);
            std::vector<char*> argv;
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    pid_t Pid() const { return pid_; }
    Child& operator=(const Child&) = delete;

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

class PrinterAppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OwnerCredentials::Available()) GTEST_SKIP() << "the server tests run as root";
        root_ = fs::temp_directory_path() /
                ("svr47-papp-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const char* folder : {"state", "devices", "store", "run"})
            fs::create_directories(root_ / folder);
        port_ = FreeLoopbackPort();
        env_ = {{"SVR47_ROOT", (root_ / "store").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"TMPDIR", (root_ / "run").string()},
                // The sub-commands reach the server of this state folder.
                {"SVR47_PRINTER_APP_STATE", (root_ / "state").string()}};
        credentials_ = std::make_unique<OwnerCredentials>(root_ / "pam");
        ASSERT_EQ(Run(kBin + "/svr47 admin add-driver 'TREMONTANE SVR47D'"), 0) << output_;
        ASSERT_EQ(Run(kBin + "/svr47 admin add-printer svr47 --driver 'TREMONTANE SVR47D' "
                             "--port USB001"),
                  0)
            << output_;
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ASSERT_EQ(Run(kApp + " add -d svr47 -m svr47d -v file://" + Devices().string()), 0)
            << output_;
    }

    void TearDown() override {
        cupsd_.reset();
        simulator_.reset();
        server_.reset();
        if (!HasFailure()) fs::remove_all(root_);
    }

    void StartServer() {
        server_ = std::make_unique<Child>(
            credentials_->Wrap({kApp, "server", "-o", "state-folder=" + (root_ / "state").string(),
                                "-o", "server-port=" + std::to_string(port_), "-o",
                                "log-level=info"}),
            env_, root_ / "server.out");
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = Run(kApp + " status") == 0;
        }
        ASSERT_TRUE(up) << output_;
    }

    fs::path Devices() const { return root_ / "devices"; }
    std::string PrinterUri() const {
        return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/svr47";
    }
    // The printer as its owner reaches it, with a password.
    std::string OwnerPrinterUri() const {
        return "ipp://" + OwnerCredentials::OwnerUserInfo() + "localhost:" + std::to_string(port_) +
               "/ipp/print/svr47";
    }

    // Runs a shell command with the test's environment; its exit code, and
    // its output in output_.
    int Run(const std::string& command) {
        std::string line;
        for (const auto& [name, value] : env_) line += name + "=" + Quote(value) + " ";
        line += "timeout 120 " + command + " 2>&1";
        output_.clear();
        FILE* pipe = popen(line.c_str(), "r");
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) output_ += buffer;
        int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path WriteTestFile(const std::string& name, const std::string& text) {
        fs::path path = root_ / name;
        std::ofstream(path) << text;
        return path;
    }

    // Sends a Print-Job and waits until the job has ended; the job's state
    // attributes as ipptool shows them.
    std::string PrintAndWait(const fs::path& file, const std::string& format,
                             const std::string& jobName, const std::string& jobAttributes) {
        int jobId = Submit(file, format, jobName, jobAttributes);
        return jobId > 0 ? WaitForJob(jobId) : output_;
    }

    // Sends a Print-Job; the job's id, or 0.
    int Submit(const fs::path& file, const std::string& format, const std::string& jobName,
               const std::string& jobAttributes) {
        fs::path printTest = WritePrintTest(format, jobName, jobAttributes);
        EXPECT_EQ(Run("ipptool -t -f " + Quote(file.string()) + " " + PrinterUri() + " " +
                      printTest.string()),
                  0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        return at == std::string::npos ? 0 : std::stoi(output_.substr(at + 19));
    }

    // Sends a Print-Job from a client left running: a raster document is
    // printed while it arrives, and the answer comes when the job has ended.
    std::unique_ptr<Child> SubmitInBackground(const fs::path& file, const std::string& format,
                                              const std::string& jobName) {
        fs::path printTest =
            WritePrintTest(format, jobName, "  ATTR keyword media na_index-4x6_4x6in\n");
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/ipptool", "-t", "-f", file.string(), PrinterUri(),
                                     printTest.string()},
            env_, root_ / (jobName + ".out"));
    }

    fs::path WritePrintTest(const std::string& format, const std::string& jobName,
                            const std::string& jobAttributes) {
        return WriteTestFile(jobName + ".test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name ")" + jobName + R"("
  ATTR mimeMediaType document-format ")" + format +
                                                    R"("
  GROUP job-attributes-tag
)" + jobAttributes + R"(
  FILE $filename
  STATUS successful-ok
  STATUS successful-ok-ignored-or-substituted-attributes
  DISPLAY job-id
})");
    }

    // The job's state attributes as ipptool shows them.
    std::string JobState(int jobId) {
        Run("ipptool -t -d job-id=" + std::to_string(jobId) + " " + PrinterUri() + " " +
            Quote(kIpp + "job-state.test"));
        return output_;
    }

    // Waits until the job's state shows `pattern`; that state.
    std::string WaitForJobState(int jobId, const std::string& pattern) {
        std::regex wanted(pattern);
        std::string state;
        for (int i = 0; i < 600; ++i) {
            state = JobState(jobId);
            if (std::regex_search(state, wanted)) return state;
            std::this_thread::sleep_for(100ms);
        }
        return "not reached: " + state;
    }

    std::string WaitForJob(int jobId) {
        return WaitForJobState(jobId, "job-state \\(enum\\) = (completed|aborted|canceled)");
    }

    // An operation as the owner sends it (with the job's id when given);
    // ipptool's exit code.
    int Operation(const std::string& name, int jobId = 0) {
        std::string job = jobId ? "  ATTR integer job-id " + std::to_string(jobId) + "\n" : "";
        fs::path test = WriteTestFile("operation.test", R"({
  OPERATION )" + name + R"(
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
)" + job + R"(  ATTR name requesting-user-name $user
  STATUS successful-ok
})");
        return Run("ipptool -t " + OwnerPrinterUri() + " " + test.string());
    }

    std::string PrinterAttributes() {
        Run("ipptool -tv " + PrinterUri() + " get-printer-attributes.test");
        return output_;
    }

    // The stream `svr47 print` writes for the same photo and settings.
    std::vector<uint8_t> PrintDirectly(const fs::path& photo, const std::string& options) {
        fs::path out = root_ / "direct.prn";
        EXPECT_EQ(Run(kBin + "/svr47 print " + Quote(photo.string()) + " " + options + " -o " +
                      out.string()),
                  0)
            << output_;
        return ReadBytes(out.string());
    }

    fs::path root_;
    int port_ = 0;
    std::map<std::string, std::string> env_;
    std::string output_;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> simulator_;
    std::unique_ptr<Child> cupsd_;
    std::unique_ptr<OwnerCredentials> credentials_;
};

RgbPicture TestPhoto(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return std::tuple{(x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF};
    });
}

void WritePpm(const fs::path& path, const RgbPicture& picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()),
              static_cast<std::streamsize>(picture.rgb.size()));
}

// Pages of 8-bit sRGB raster at 300 dpi on 4x6 media, PWG or Apple.
void WriteRaster(const fs::path& path, const RgbPicture& picture, cups_mode_t mode, int pages = 1) {
    FILE* file = std::fopen(path.c_str(), "wb");
    cups_raster_t* raster = cupsRasterOpen(fileno(file), mode);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_index-4x6_4x6in"), "srgb_8", 300, 300,
                            "one-sided", nullptr);
    header.cupsWidth = static_cast<unsigned>(picture.width);
    header.cupsHeight = static_cast<unsigned>(picture.height);
    header.cupsBytesPerLine = header.cupsWidth * 3;
    for (int page = 0; page < pages; ++page) {
        cupsRasterWriteHeader2(raster, &header);
        for (int y = 0; y < picture.height; ++y) {
            cupsRasterWritePixels(raster, const_cast<uint8_t*>(picture.Line(y)),
                                  header.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    std::fclose(file);
}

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
    EXPECT_EQ(ReadBytes((Devices() / "jpeg-job.prn").string()),
              PrintDirectly(jpeg,
                            "--paper 5x7 --speed ultrafine --orientation portrait --fit "
                            "--finish --sharpness 6"));

    state = PrintAndWait(pwg, "image/pwg-raster", "pwg-job",
                         "  ATTR keyword media na_index-4x6_4x6in\n"
                         "  ATTR integer copies 2\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    // No orientation asked for: the photo turns to suit the paper.
    EXPECT_EQ(ReadBytes((Devices() / "pwg-job.prn").string()),
              PrintDirectly(ppm, "--paper 4x6 --orientation auto --copies 2"));

    state = PrintAndWait(urf, "image/urf", "urf-job",
                         "  ATTR keyword media na_index-4x6_4x6in\n"
                         "  ATTR enum print-quality 3\n");
    EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    EXPECT_EQ(ReadBytes((Devices() / "urf-job.prn").string()),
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
    EXPECT_GT(fs::file_size(Devices() / "good.prn"), 0u);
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
    EXPECT_FALSE(fs::exists(Devices() / "held.prn"));
    ASSERT_EQ(Run(kBin + "/svr47 decode " + (Devices() / "printing.prn").string()), 0) << output_;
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
    fs::path device = Devices() / "photo.jpg.prn";
    std::vector<uint8_t> expected =
        PrintDirectly(jpeg, "--paper 5x7-border --fit --speed ultrafine --orientation auto");
    std::vector<uint8_t> printed;
    for (int i = 0; i < 300 && printed.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(100ms);
        if (fs::exists(device)) printed = ReadBytes(device.string());
    }
    // The queue's default margins ask for the white-border paper, on which
    // automatic scaling fits the photo.
    EXPECT_EQ(printed, expected);
}

}  // namespace
