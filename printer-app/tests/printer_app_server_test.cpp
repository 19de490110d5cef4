// svr47-printer-app as IPP clients meet it: the real server on a loopback
// port with its own state folder, a file device and a spool store whose
// printer the stand-in printer serves, and CUPS' own ipptool (the tests
// through a real cupsd are in cups_queue_test.cpp). Every server a test
// starts is stopped in TearDown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every document the IPP Everywhere tests name, beside copies of the test
// files (which find their documents beside themselves, and stop at the first
// that cannot be read, even one a test would skip): PWG raster pages in the
// types and resolution the printer takes, made by ghostscript's pwgraster
// device; a photo and PDF and PostScript pages for the tests of formats and
// media the printer does not take, which are skipped; empty files for the
// raster types and resolutions it does not take.
void WriteIppEverywhereDocuments(const fs::path& folder,
                                 const std::function<int(std::string)>& run) {
    const fs::path tests = "/usr/share/cups/ipptool";
    std::set<std::string> files;
    for (const char* test : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
        fs::create_directories(folder);
        fs::copy_file(tests / test, folder / test);
        std::ifstream in(tests / test);
        static const std::regex kFile(R"(^\s*FILE\s+(\S+))");
        std::smatch match;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, match, kFile) && match[1].str()[0] != '$') {
                files.insert(match[1]);
            }
        }
    }
    static const std::regex kTaken(R"(^pwg-raster-samples-300dpi/(sgray|srgb)-8/)");
    for (const std::string& name : files) {
        const fs::path file = folder / name;
        fs::create_directories(file.parent_path());
        // Page size in points from the document's name.
        const bool photo = name.find("4x6") != std::string::npos;
        const bool a4 = name.find("a4") != std::string::npos;
        const std::string size = photo ? "288 432" : a4 ? "595 842" : "612 792";
        const std::string page = "-dDEVICEWIDTHPOINTS=" + size.substr(0, 3) +
                                 " -dDEVICEHEIGHTPOINTS=" + size.substr(4) +
                                 " -dFIXEDMEDIA -c '0.8 0.3 0.2 setrgbcolor 36 36 150 300 "
                                 "rectfill 0.1 0.4 0.7 setrgbcolor 120 72 72 72 rectfill "
                                 "showpage'";
        const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sOutputFile=" + Quote(file) + " ";
        int status = 0;
        if (std::regex_search(name, kTaken)) {
            const char* colorSpace = name.find("sgray") != std::string::npos ? "18" : "19";
            status = run(gs + "-sDEVICE=pwgraster -r300 -dcupsBitsPerColor=8 -dcupsColorSpace=" +
                         colorSpace + " " + page);
        } else if (name.ends_with(".pdf")) {
            status = run(gs + "-sDEVICE=pdfwrite " + page);
        } else if (name.ends_with(".ps")) {
            status = run(gs + "-sDEVICE=ps2write " + page);
        } else if (name.ends_with(".jpg")) {
            WriteJpeg(file.string(), TestPhoto(600, 400), {});
        } else {
            std::ofstream{file};
        }
        ASSERT_EQ(status, 0) << name;
    }
}

// The IPP Everywhere tests as the printer's certification runs them, with
// every document they print: not one test of any included file may fail.
TEST_F(PrinterAppTest, PassesTheIppEverywhereTests) {
    const fs::path folder = root_ / "ipptool";
    ASSERT_NO_FATAL_FAILURE(WriteIppEverywhereDocuments(
        folder, [this](const std::string& command) { return Run(command); }));
    fs::path photo = root_ / "photo.jpg";
    WriteJpeg(photo.string(), TestPhoto(600, 400), {});
    std::this_thread::sleep_for(1100ms);  // printer-up-time must have begun
    const int status = Run("ipptool -t -f " + photo.string() + " " + PrinterUri() + " " +
                           Quote((folder / "ipp-everywhere.test").string()));
    std::string failures, summary;
    std::istringstream lines(output_);
    int passed = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("[FAIL]") != std::string::npos ||
            line.find("cannot be read") != std::string::npos) {
            failures += line + "\n";
        }
        passed += line.find("[PASS]") != std::string::npos;
        if (line.rfind("Summary:", 0) == 0) summary = line;
    }
    EXPECT_EQ(status, 0) << output_;
    EXPECT_EQ(failures, "") << output_;
    // The raster documents were printed, not skipped.
    EXPECT_NE(output_.find("Print onepage-letter @ 300dpi, srgb-8"), std::string::npos) << output_;
    std::printf("%d ipptool tests passed. %s\n", passed, summary.c_str());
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

// Photo jobs queued behind each other: the next job's photo is read while the
// job before prints, and each job gives the bytes of svr47 print; a job whose
// paper differs from the one before reads its photo again for its own paper.
TEST_F(PrinterAppTest, QueuedPhotoJobsReadAheadGiveTheBytesOfSvr47Print) {
    fs::path first = root_ / "first.jpg", second = root_ / "second.jpg";
    WriteJpeg(first.string(), TestPhoto(1800, 1200), {});
    WriteJpeg(second.string(), TestPhoto(1500, 2100), {});
    struct Job {
        const char* name;
        const fs::path& photo;
        const char* media;
        const char* options;
        bool readAhead;
        int id = 0;
    } jobs[] = {
        {"first", first, "na_index-4x6_4x6in", "--paper 4x6 --orientation auto", false},
        {"second", second, "na_index-4x6_4x6in", "--paper 4x6 --orientation auto", true},
        {"other-paper", first, "na_5x7_5x7in", "--paper 5x7 --orientation auto", false},
    };
    ASSERT_EQ(Operation("Pause-Printer"), 0) << output_;
    for (Job& job : jobs) {
        job.id = Submit(job.photo, "image/jpeg", job.name,
                        std::string("  ATTR keyword media ") + job.media + "\n");
        ASSERT_GT(job.id, 0) << job.name;
    }
    ASSERT_EQ(Operation("Resume-Printer"), 0) << output_;
    for (Job& job : jobs) {
        SCOPED_TRACE(job.name);
        std::string state = WaitForJob(job.id);
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        EXPECT_EQ(ReadBytes(DeviceFile(job.name).string()), PrintDirectly(job.photo, job.options));
    }
    const std::string log = ServerLog();
    for (const Job& job : jobs) {
        const std::regex told("\\[Job " + std::to_string(job.id) +
                              "\\][^\n]*read while the job before it printed");
        EXPECT_EQ(std::regex_search(log, told), job.readAhead) << job.name << "\n" << log;
    }
}

// A photo far larger than its paper is read as svr47 print reads it: a JPEG
// shrunk, a PNG or TIFF drawn onto the page as it is decoded, so the job
// holds a picture of the paper's size, not of the camera's.
TEST_F(PrinterAppTest, ALargePhotoIsReadAtThePapersSizeAsSvr47PrintReadsIt) {
    const RgbPicture photo = TestPhoto(3728 * 2, 2456 * 2);
    struct Case {
        const char* file;
        const char* format;
    } cases[] = {
        {"large.jpg", "image/jpeg"}, {"wide.png", "image/png"}, {"tall.tif", "image/tiff"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = root_ / c.file;
        const std::string format = c.format;
        if (format == "image/jpeg") {
            WriteJpeg(path.string(), photo, {});
        } else if (format == "image/png") {
            PngLayout png;
            png.width = photo.width;
            png.height = photo.height;
            png.samples = PlainBytes(photo.rgb);
            WritePngFile(path.string(), png);
        } else {  // stored wide, shown tall: the page turns it back
            TiffLayout tiff;
            tiff.width = photo.width;
            tiff.height = photo.height;
            tiff.samples = PlainBytes(photo.rgb);
            tiff.orientation = 8;
            WriteTiffFile(path.string(), tiff);
        }
        const std::string job = path.stem().string();
        std::string state =
            PrintAndWait(path, c.format, job, "  ATTR keyword media na_index-4x6_4x6in\n");
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        EXPECT_EQ(ReadBytes(DeviceFile(job).string()),
                  PrintDirectly(path, "--paper 4x6 --orientation auto"));
    }
}

// The resident memory of a process, in KiB (0 when it cannot be read).
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds a label, blanks, the number and a unit. Past the six characters of the
        // label, stol skips the blanks and stops before the unit.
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
    // Taken with the server up and its printer added but no job printed yet, so the difference
    // includes what the first job loads.
    const long before = ResidentKiB(server_->Pid());
    // 0 means the value could not be read, and a difference from it would prove nothing.
    ASSERT_GT(before, 0);
    std::string state =
        PrintAndWait(jpeg, "image/jpeg", "photo", "  ATTR keyword media na_index-4x6_4x6in\n");
    // A job that failed early might never have held the pictures, so the measurement counts only
    // after a completed one.
    ASSERT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
    // What stays is what the first job loads for every job (tables,
    // libraries): about 3 MB. Kept, the pictures of this print take 40 MB more.
    constexpr long kLoadedForEveryJobKiB = 16 * 1024;
    const long after = ResidentKiB(server_->Pid());
    // The 16 MiB limit lies well between the roughly 3 MB that stay and the 40 MB more that kept
    // pictures would add.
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
    EXPECT_TRUE(
        waitFor("printer-state-reasons (1setOf keyword) = media-empty,media-needed\n", true, 3s))
        << output_;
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

}  // namespace
