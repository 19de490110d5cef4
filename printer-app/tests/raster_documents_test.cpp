// Raster documents (PWG and Apple raster) and the counts of a job's prints,
// against the real server as IPP clients meet it: bad documents end their
// job within seconds with a reason and the next job prints, a huge page
// costs the memory of the paper, grey and black pages print as their greys,
// and a job counts the prints the device file holds.
#include <cups/cups.h>
#include <cups/raster.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;
using Clock = std::chrono::steady_clock;

const std::string kMedia4x6 = "  ATTR keyword media na_index-4x6_4x6in\n";
const std::string kMedia5x7 = "  ATTR keyword media na_5x7_5x7in\n";

class RasterDocumentTest : public PrinterAppTest {
  protected:
    // Sends a Print-Job (the client waits while a raster document prints);
    // the job's id, or 0.
    int Submit(const fs::path& file, const std::string& format, const std::string& jobName,
               const std::string& jobAttributes) {
        fs::path test = WriteTestFile(jobName + ".test", R"({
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
)" + (jobAttributes.find(" media ") == std::string::npos ? kMedia4x6 : "") +
                                                             jobAttributes + R"(
  FILE $filename
  STATUS successful-ok
  STATUS successful-ok-ignored-or-substituted-attributes
  DISPLAY job-id
})");
        EXPECT_EQ(
            Run("ipptool -t -f " + Quote(file.string()) + " " + PrinterUri() + " " + test.string()),
            0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        return at == std::string::npos ? 0 : std::stoi(output_.substr(at + 19));
    }

    std::string JobState(int jobId) {
        fs::path test = WriteTestFile("job-state.test", R"({
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  STATUS successful-ok
  DISPLAY job-state
  DISPLAY job-state-message
  DISPLAY job-state-reasons
  DISPLAY job-impressions-completed
  DISPLAY job-media-sheets-completed
})");
        Run("ipptool -t -d job-id=" + std::to_string(jobId) + " " + PrinterUri() + " " +
            test.string());
        return output_;
    }

    std::string WaitForJob(int jobId) {
        std::regex ended("job-state \\(enum\\) = (completed|aborted|canceled)");
        std::string state;
        for (int i = 0; i < 600; ++i) {
            state = JobState(jobId);
            if (std::regex_search(state, ended)) return state;
            std::this_thread::sleep_for(100ms);
        }
        return "not reached: " + state;
    }

    struct Ended {
        std::string state;
        std::chrono::milliseconds took;
    };
    // Prints a document; the job's state once it has ended, and how long
    // that took from the request.
    Ended PrintAndWait(const fs::path& file, const std::string& format, const std::string& jobName,
                       const std::string& jobAttributes = "") {
        const auto start = Clock::now();
        int jobId = Submit(file, format, jobName, jobAttributes);
        std::string state = jobId > 0 ? WaitForJob(jobId) : output_;
        return {state, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
    }

    // The prints of a device file, as `svr47 decode` counts them.
    int PrintsIn(const fs::path& device) {
        if (Run(kBin + "/svr47 decode " + device.string()) != 0) return -1;
        auto at = output_.find(" bytes, document header, ");
        return at == std::string::npos ? -1 : std::stoi(output_.substr(at + 25));
    }
};

// One page of a raster document: its PWG type ("srgb_8", "black_1", ...),
// size, and the bytes of line y.
struct RasterPageSpec {
    const char* type;
    int width, height;
    std::function<std::vector<uint8_t>(int y)> line;
};

void WriteRasterPages(const fs::path& path, cups_mode_t mode,
                      const std::vector<RasterPageSpec>& pages) {
    FILE* file = std::fopen(path.c_str(), "wb");
    cups_raster_t* raster = cupsRasterOpen(fileno(file), mode);
    for (const RasterPageSpec& page : pages) {
        cups_page_header2_t header;
        cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_index-4x6_4x6in"), page.type, 300, 300,
                                "one-sided", nullptr);
        header.cupsWidth = static_cast<unsigned>(page.width);
        header.cupsHeight = static_cast<unsigned>(page.height);
        header.cupsBytesPerLine = (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8;
        cupsRasterWriteHeader2(raster, &header);
        for (int y = 0; y < page.height; ++y) {
            std::vector<uint8_t> line = page.line(y);
            line.resize(header.cupsBytesPerLine);
            cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    std::fclose(file);
}

RasterPageSpec PictureAsPage(const RgbPicture& picture) {
    return {"srgb_8", picture.width, picture.height, [&picture](int y) {
                const uint8_t* line = picture.Line(y);
                return std::vector<uint8_t>(line, line + picture.width * 3);
            }};
}

// The grey of a test pattern at (x, y).
int Grey(int x, int y) {
    return (x * 5 + y * 3) & 0xFF;
}

std::vector<uint8_t> GreyLine(int width, int y, const std::function<int(int grey)>& code,
                              int bytesPerSample = 1) {
    std::vector<uint8_t> line;
    for (int x = 0; x < width; ++x) {
        int value = code(Grey(x, y));
        if (bytesPerSample == 2) line.push_back(static_cast<uint8_t>(value >> 8));
        line.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return line;
}

// An Apple raster of 114 bytes whose one page claims 486539264 x 1006633072
// pixels of one bit.
std::vector<uint8_t> AbsurdAppleRaster() {
    std::vector<uint8_t> bytes(114, 0);
    const char sync[] = "UNIRAST";
    std::copy(sync, sync + 8, bytes.begin());
    bytes[11] = 1;  // one page
    constexpr std::size_t kPage = 12;
    bytes[kPage] = 1;                                          // bits a pixel
    bytes[kPage + 1] = 0;                                      // sGray
    const uint8_t size[] = {0x1D, 0, 0, 0, 0x3C, 0, 0, 0x70};  // width, height
    std::copy(size, size + 8, bytes.begin() + kPage + 12);
    bytes[kPage + 22] = 300 >> 8;  // dots per inch
    bytes[kPage + 23] = 300 & 0xFF;
    return bytes;
}

constexpr auto kQuickEnd = 5s;

TEST_F(RasterDocumentTest, BadRasterDocumentsAbortWithinSecondsAndTheNextJobPrints) {
    RgbPicture picture = TestPhoto(600, 900);
    fs::path good = root_ / "good.pwg";
    WriteRasterPages(good, CUPS_RASTER_WRITE_PWG, {PictureAsPage(picture)});
    std::vector<uint8_t> whole = ReadBytes(good.string());
    fs::path truncated = root_ / "truncated.pwg", secondTruncated = root_ / "second.pwg",
             black1 = root_ / "black1.pwg", cmyk = root_ / "cmyk.pwg",
             absurd = root_ / "absurd.urf", notRaster = root_ / "text.pwg";
    WriteBytes(truncated.string(), {whole.begin(), whole.begin() + whole.size() / 2});
    WriteRasterPages(secondTruncated, CUPS_RASTER_WRITE_PWG,
                     {PictureAsPage(picture), PictureAsPage(picture)});
    std::vector<uint8_t> two = ReadBytes(secondTruncated.string());
    two.resize(whole.size() + 1000);
    WriteBytes(secondTruncated.string(), two);
    WriteRasterPages(black1, CUPS_RASTER_WRITE_PWG,
                     {{"black_1", 600, 900, [](int) { return std::vector<uint8_t>(75, 0x55); }}});
    WriteRasterPages(cmyk, CUPS_RASTER_WRITE_PWG,
                     {{"cmyk_8", 60, 90, [](int) { return std::vector<uint8_t>(240, 0x40); }}});
    WriteBytes(absurd.string(), AbsurdAppleRaster());
    WriteBytes(notRaster.string(), std::vector<uint8_t>(3000, 'x'));
    struct Case {
        fs::path file;
        const char* format;
        const char* message;
    } cases[] = {
        {truncated, "image/pwg-raster", "the document ends inside page 1 (at line "},
        {secondTruncated, "image/pwg-raster", "the document ends inside the header of page 2"},
        {black1, "image/pwg-raster", "page 1 is black_1 raster"},
        {cmyk, "image/pwg-raster", "page 1 is cmyk_8 raster"},
        {absurd, "image/urf", "page 1 is sGray of 1 bits a pixel"},
        {notRaster, "image/pwg-raster", "neither PWG raster nor Apple raster"},
    };
    for (const Case& c : cases) {
        Ended ended = PrintAndWait(c.file, c.format, c.file.stem().string());
        EXPECT_NE(ended.state.find("job-state (enum) = aborted"), std::string::npos)
            << c.file << ended.state;
        EXPECT_NE(ended.state.find("aborted-by-system"), std::string::npos) << ended.state;
        EXPECT_NE(ended.state.find(c.message), std::string::npos) << ended.state;
        EXPECT_LT(ended.took, kQuickEnd) << c.file;
    }
    Ended ended = PrintAndWait(good, "image/pwg-raster", "good");
    EXPECT_NE(ended.state.find("job-state (enum) = completed"), std::string::npos) << ended.state;
    fs::path ppm = root_ / "good.ppm";
    WritePpm(ppm, picture);
    EXPECT_EQ(ReadBytes(DeviceFile("good").string()),
              PrintDirectly(ppm, "--paper 4x6 --orientation auto"));
}

// A line of an 8-bit picture as 16-bit samples of the same levels (each
// byte twice: v * 257).
std::vector<uint8_t> SixteenBitLine(const RgbPicture& picture, int width, int y) {
    std::vector<uint8_t> line;
    for (int i = 0; i < width * 3; ++i) {
        line.push_back(picture.Line(y)[i]);
        line.push_back(picture.Line(y)[i]);
    }
    return line;
}

// Grey and black pages, and 16 bits a colour, print as the 8-bit sRGB photo
// of the same greys would; black is ink, so a page of zeros is white.
TEST_F(RasterDocumentTest, GreyBlackAndSixteenBitPagesPrintAsTheirSrgbPhoto) {
    constexpr int kWidth = 300, kHeight = 450;
    RgbPicture greys = MakePicture(kWidth, kHeight, [](int x, int y) {
        return std::tuple{Grey(x, y), Grey(x, y), Grey(x, y)};
    });
    RgbPicture white = MakePicture(kWidth, kHeight, [](int, int) {
        return std::tuple{255, 255, 255};
    });
    RgbPicture colours = TestPhoto(kWidth, kHeight);
    auto same = [](int grey) { return grey; };
    auto ink = [](int grey) { return 255 - grey; };
    auto wide = [](int grey) { return grey * 257; };
    struct Case {
        const char* name;
        RasterPageSpec page;
        cups_mode_t mode;
        const RgbPicture& expected;
    } cases[] = {
        {"black-zero",
         {"black_8", kWidth, kHeight, [](int) { return std::vector<uint8_t>(kWidth, 0); }},
         CUPS_RASTER_WRITE_PWG,
         white},
        {"black",
         {"black_8", kWidth, kHeight, [&](int y) { return GreyLine(kWidth, y, ink); }},
         CUPS_RASTER_WRITE_PWG,
         greys},
        {"sgray",
         {"sgray_8", kWidth, kHeight, [&](int y) { return GreyLine(kWidth, y, same); }},
         CUPS_RASTER_WRITE_PWG,
         greys},
        {"sgray-apple",
         {"sgray_8", kWidth, kHeight, [&](int y) { return GreyLine(kWidth, y, same); }},
         CUPS_RASTER_WRITE_APPLE,
         greys},
        {"sgray16",
         {"sgray_16", kWidth, kHeight, [&](int y) { return GreyLine(kWidth, y, wide, 2); }},
         CUPS_RASTER_WRITE_PWG,
         greys},
        {"srgb16",
         {"srgb_16", kWidth, kHeight, [&](int y) { return SixteenBitLine(colours, kWidth, y); }},
         CUPS_RASTER_WRITE_PWG,
         colours},
    };
    for (const Case& c : cases) {
        fs::path document = root_ / (std::string(c.name) + ".raster");
        WriteRasterPages(document, c.mode, {c.page});
        Ended ended = PrintAndWait(
            document, c.mode == CUPS_RASTER_WRITE_APPLE ? "image/urf" : "image/pwg-raster", c.name);
        EXPECT_NE(ended.state.find("job-state (enum) = completed"), std::string::npos)
            << c.name << ended.state;
        fs::path ppm = root_ / (std::string(c.name) + ".ppm");
        WritePpm(ppm, c.expected);
        EXPECT_EQ(ReadBytes(DeviceFile(c.name).string()),
                  PrintDirectly(ppm, "--paper 4x6 --orientation auto"))
            << c.name;
    }
}

// The peak resident memory of a process, in KiB (0 when it cannot be read).
long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// A page of 14000 x 14000 pixels is a few kilobytes of PWG raster: drawn
// onto the paper as it arrives, it takes the memory of the paper, not the
// 588 MB its pixels would.
TEST_F(RasterDocumentTest, AHugePageTakesTheMemoryOfThePaper) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory is no measure of the server's";
#endif
    constexpr int kSide = 14000;
    constexpr long kPeakLimitKiB = 150 * 1024;
    fs::path document = root_ / "huge.pwg";
    WriteRasterPages(document, CUPS_RASTER_WRITE_PWG,
                     {{"srgb_8", kSide, kSide, [](int y) {
                           // Bands of 250 equal lines, each line a few runs.
                           std::vector<uint8_t> line(kSide * 3, 0xC0);
                           std::fill_n(line.begin() + (y / 250 % 40) * 900, 3000, 0x20);
                           return line;
                       }}});
    EXPECT_LT(fs::file_size(document), 200'000u);
    Ended ended = PrintAndWait(document, "image/pwg-raster", "huge");
    EXPECT_NE(ended.state.find("job-state (enum) = completed"), std::string::npos) << ended.state;
    EXPECT_EQ(PrintsIn(DeviceFile("huge")), 1) << output_;
    const long peak = PeakResidentKiB(server_->Pid());
    std::printf("peak resident memory of the server: %ld KiB\n", peak);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kPeakLimitKiB);
}

int Count(const std::string& state, const std::string& name) {
    std::smatch match;
    std::regex count(name + " \\(integer\\) = ([0-9]+)");
    return std::regex_search(state, match, count) ? std::stoi(match[1]) : -1;
}

// A job counts its prints once, as they leave for the printer, copies
// included: a photo is an impression, a sheet a media sheet (the device file
// holds its sheets; a two-up 4x6 sheet holds two photos).
TEST_F(RasterDocumentTest, AJobCountsThePrintsItsDeviceFileHolds) {
    RgbPicture picture = TestPhoto(600, 900);
    fs::path pwg = root_ / "pages.pwg", urf = root_ / "pages.urf", jpeg = root_ / "photo.jpg";
    WriteRasterPages(pwg, CUPS_RASTER_WRITE_PWG, {PictureAsPage(picture), PictureAsPage(picture)});
    WriteRasterPages(urf, CUPS_RASTER_WRITE_APPLE, {PictureAsPage(picture)});
    WriteJpeg(jpeg.string(), picture, {});
    const std::string twoCopies = "  ATTR integer copies 2\n";
    struct Case {
        const char* name;
        fs::path file;
        const char* format;
        std::string attributes;
        int photos, sheets;
    } cases[] = {
        {"pwg-two-pages", pwg, "image/pwg-raster", kMedia5x7, 2, 2},
        {"pwg-two-pages-4x6", pwg, "image/pwg-raster", kMedia4x6, 2, 1},
        {"pwg-two-pages-two-copies-4x6", pwg, "image/pwg-raster", kMedia4x6 + twoCopies, 4, 2},
        {"urf-one-page", urf, "image/urf", kMedia5x7, 1, 1},
        {"jpeg-two-copies", jpeg, "image/jpeg", kMedia5x7 + twoCopies, 2, 2},
        {"jpeg-three-copies-4x6", jpeg, "image/jpeg", kMedia4x6 + "  ATTR integer copies 3\n", 3,
         2},
        // A document already in the printer's stream: the two prints of the
        // first job (its device file, once it is there).
        {"stream", {}, "application/vnd.tremontane.svr47d", kMedia5x7, 2, 2},
    };
    for (const Case& c : cases) {
        const fs::path file = c.file.empty() ? DeviceFile("pwg-two-pages") : c.file;
        Ended ended = PrintAndWait(file, c.format, c.name, c.attributes);
        EXPECT_NE(ended.state.find("job-state (enum) = completed"), std::string::npos)
            << c.name << ended.state;
        EXPECT_EQ(PrintsIn(DeviceFile(c.name)), c.sheets) << c.name;
        EXPECT_EQ(Count(ended.state, "job-impressions-completed"), c.photos) << ended.state;
        EXPECT_EQ(Count(ended.state, "job-media-sheets-completed"), c.sheets) << ended.state;
    }
    // The command line's own submission, with its copies.
    ASSERT_EQ(Run(kApp + " submit -d svr47 -n 3 -o media=na_5x7_5x7in -o job-name=submitted " +
                  jpeg.string()),
              0)
        << output_;
    const int jobId = std::stoi(output_.substr(output_.rfind('-') + 1));
    std::string state = WaitForJob(jobId);
    EXPECT_EQ(Count(state, "job-impressions-completed"), 3) << state;
    EXPECT_EQ(PrintsIn(DeviceFile("submitted")), 3) << output_;
}

// A client that stops in the middle of a raster document holds its job;
// the server's shutdown still ends it, and the server, at once.
TEST_F(RasterDocumentTest, ShutdownEndsTheServerWhileARasterDocumentStalls) {
    RgbPicture picture = TestPhoto(600, 900);
    fs::path document = root_ / "page.pwg";
    WriteRasterPages(document, CUPS_RASTER_WRITE_PWG, {PictureAsPage(picture)});
    std::vector<uint8_t> bytes = ReadBytes(document.string());
    http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    ASSERT_NE(http, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "tester");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "image/pwg-raster");
    ASSERT_EQ(cupsSendRequest(http, request, "/ipp/print/svr47", bytes.size()),
              HTTP_STATUS_CONTINUE);
    ASSERT_EQ(
        cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size() / 3),
        HTTP_STATUS_CONTINUE);
    std::this_thread::sleep_for(1s);  // the server reads the first third and waits for more
    const auto start = Clock::now();
    EXPECT_EQ(Run(kApp + " shutdown"), 0) << output_;
    for (int i = 0; i < 50 && kill(server_->Pid(), 0) == 0; ++i) {
        int status = 0;
        if (waitpid(server_->Pid(), &status, WNOHANG) == server_->Pid()) break;
        std::this_thread::sleep_for(100ms);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took, kQuickEnd);
    ippDelete(request);
    httpClose(http);
}

// A refused document ends its job at once: SIGTERM right after it finds no
// job that keeps the server.
TEST_F(RasterDocumentTest, SigtermEndsTheServerAfterAnAbsurdPage) {
    fs::path absurd = root_ / "absurd.urf";
    WriteBytes(absurd.string(), AbsurdAppleRaster());
    fs::path test = WriteTestFile("absurd.test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR mimeMediaType document-format "image/urf"
  FILE $filename
})");
    Child client({"/usr/bin/ipptool", "-f", absurd.string(), PrinterUri(), test.string()}, env_,
                 root_ / "client.out");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(server_->Stop(kQuickEnd));
}

}  // namespace
