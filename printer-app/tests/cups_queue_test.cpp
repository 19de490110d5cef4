// Printing from desktop applications: a driverless CUPS queue
// (`lpadmin -m everywhere`, its PPD made by CUPS from the printer's
// attributes) in front of the application, driven with `lp` and the options
// a print dialog sends; cups-filters turns PDF into raster on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"
#include "printhost/photo_loader.h"

namespace {

using namespace printer_app_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CupsQueueTest : public PrinterAppTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrinterAppTest::SetUp());
        // Filters and backends run as another user and must reach the files.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        cups_ = "-h 127.0.0.1:" + std::to_string(StartCupsd(root_ / "cups", env_, cupsd_));
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = Run("lpstat " + cups_ + " -r") == 0;
        }
        ASSERT_TRUE(up) << output_;
        ASSERT_EQ(Run("lpadmin " + cups_ + " -p photo -E -v " + PrinterUri() + " -m everywhere"), 0)
            << output_;
    }

    // Queues `file` with lp's options under the job name `title`.
    void Lp(const fs::path& file, const std::string& title, const std::string& options) {
        EXPECT_EQ(Run("lp " + cups_ + " -d photo -t " + title + " " + options + " " +
                      Quote(file.string())),
                  0)
            << output_;
    }

    // Waits until the queue has sent every job and the printer has ended it.
    void WaitForQueue() {
        for (int i = 0; i < 1200; ++i) {
            Run("lpstat " + cups_ + " -o photo");
            if (output_.empty()) return;
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the queue still holds " << output_;
    }

    // What the printer received for the job named `title`.
    std::vector<uint8_t> Printed(const std::string& title) {
        fs::path file = DeviceFile(title);
        return !file.empty() ? ReadBytes(file.string()) : std::vector<uint8_t>{};
    }

    std::string cups_;
};

// The white around the picture on the first print of a stream, in dots
// of the print as the printer lays it: whatever matches its corner.
struct Border {
    int left = -1, top = -1, right = -1, bottom = -1;
};

Border BorderOfFirstPrint(const fs::path& stream, const fs::path& folder) {
    fs::create_directories(folder);
    const std::string command = kBin + "/svr47 decode --png " + Quote(folder.string()) + " " +
                                Quote(stream.string()) + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    RgbPicture print;
    std::string error;
    if (!LoadPhoto((folder / "print-001.png").string(), print, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    const uint8_t* corner = print.Line(0);
    auto white = [&](int x, int y) {
        const uint8_t* p = print.Line(y) + 3 * x;
        for (int c = 0; c < 3; ++c) {
            if (std::abs(p[c] - corner[c]) > 8) return false;
        }
        return true;
    };
    auto whiteColumn = [&](int x) {
        for (int y = 0; y < print.height; ++y) {
            if (!white(x, y)) return false;
        }
        return true;
    };
    auto whiteLine = [&](int y) {
        for (int x = 0; x < print.width; ++x) {
            if (!white(x, y)) return false;
        }
        return true;
    };
    Border border{0, 0, 0, 0};
    while (border.left < print.width && whiteColumn(border.left)) ++border.left;
    while (border.right < print.width && whiteColumn(print.width - 1 - border.right))
        ++border.right;
    while (border.top < print.height && whiteLine(border.top)) ++border.top;
    while (border.bottom < print.height && whiteLine(print.height - 1 - border.bottom))
        ++border.bottom;
    return border;
}

TEST_F(CupsQueueTest, PrintsFromLp) {
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(900, 600), {});
    ASSERT_EQ(
        Run("lp " + cups_ + " -d photo -o media=na_5x7_5x7in -o print-quality=5 " + jpeg.string()),
        0)
        << output_;
    WaitForQueue();
    // The queue's default margins ask for the white-border paper, on which
    // automatic scaling fits the photo.
    EXPECT_EQ(Printed("photo.jpg"),
              PrintDirectly(jpeg, "--paper 5x7-border --fit --speed ultrafine --orientation auto"));
}

TEST_F(CupsQueueTest, EveryPaperPrintsFromTheQueueBySizeAndTheStripPapersByName) {
    // The size a dialog shows (CUPS names the sizes), or the paper's own
    // media name, and the paper of `svr47 print` that must come out.
    struct Case {
        const char* title;
        const char* option;
        const char* paper;
    } cases[] = {
        {"p501", "-o PageSize=4x6.Borderless", "4x6"},
        {"p504", "-o PageSize=5x7.Borderless", "5x7"},
        {"p505", "-o PageSize=6x8.Borderless", "6x8"},
        {"p511", "-o PageSize=6x9.Borderless", "4x6x2"},
        {"p514", "-o PageSize=105x158mm.Borderless", "2x6x2"},
        {"p515", "-o PageSize=2x6.Borderless", "2x6x2-type2"},
        {"p517", "-o PageSize=6x6.Borderless", "6x6"},
        {"p524", "-o PageSize=5x5.Borderless", "5x5"},
        {"p520", "-o PageSize=4x6", "4x6-border"},
        {"p521", "-o PageSize=5x7", "5x7-border"},
        {"p522", "-o PageSize=6x8", "6x8-border"},
        {"p514-named", "-o media=om_photo-cut-2x6_105x158mm", "2x6x2"},
        {"p515-named", "-o media=oe_photo-strip_2x6in", "2x6x2-type2"},
    };
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(600, 900), {});
    for (const Case& c : cases) Lp(jpeg, c.title, c.option);
    WaitForQueue();
    for (const Case& c : cases) {
        // Automatic scaling fills a borderless paper and fits inside a white
        // border; the photo turns to suit the paper.
        const bool border = std::string(c.paper).ends_with("-border");
        std::vector<uint8_t> expected = PrintDirectly(
            jpeg, std::string("--orientation auto --paper ") + c.paper + (border ? " --fit" : ""));
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(Printed(c.title) == expected) << c.title << " is not paper " << c.paper;
    }
}

// An application printing a photo to a white-border paper draws it inside
// the page's margins; cups-filters makes the page into raster with those
// margins white. That page is the paper: its margins are the printer's own
// border, not a part of a picture to fit inside the border once more.
TEST_F(CupsQueueTest, APdfOnAWhiteBorderPaperHasTheBorderOfThePhotoAsJpeg) {
    // The 4x6 page's imageable area of the queue, in points, filled with one
    // colour, and the same colour as a photo of that shape.
    fs::path pdf = root_ / "photo.pdf", jpeg = root_ / "photo.jpg";
    ASSERT_EQ(Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=288 "
                  "-dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -sOutputFile=" +
                  Quote(pdf.string()) +
                  " -c '0.2 0.3 0.45 setrgbcolor 19.84 22.68 248.32 386.64 rectfill showpage'"),
              0)
        << output_;
    WriteJpeg(jpeg.string(),
              MakePicture(1034, 1611,
                          [](int, int) {
                              return std::tuple{51, 77, 115};
                          }),
              {});
    Lp(pdf, "pdf", "-o PageSize=4x6");
    Lp(jpeg, "jpeg", "-o PageSize=4x6");
    WaitForQueue();
    const Border photo = BorderOfFirstPrint(DeviceFile("jpeg"), root_ / "jpeg-prints");
    const Border page = BorderOfFirstPrint(DeviceFile("pdf"), root_ / "pdf-prints");
    // The paper's border is 71 and 94 dots; the shapes of photo and page
    // differ by a few dots.
    constexpr int kDots = 12;
    EXPECT_NEAR(page.left, photo.left, kDots);
    EXPECT_NEAR(page.top, photo.top, kDots);
    EXPECT_NEAR(page.right, photo.right, kDots);
    EXPECT_NEAR(page.bottom, photo.bottom, kDots);
    std::printf("border of the photo %d %d %d %d, of the page %d %d %d %d dots\n", photo.left,
                photo.top, photo.right, photo.bottom, page.left, page.top, page.right, page.bottom);
}

// What a print dialog sends through the queue prints as `svr47 print` does
// with the same choices: copies of a photo the queue passes through as it
// is, scaling, orientation, the finish as a finishing, the driver's own
// settings and its presets.
TEST_F(CupsQueueTest, TheChoicesOfADialogReachThePrint) {
    struct Case {
        const char* title;
        const char* options;
        const char* direct;  // `svr47 print`'s options for the same print
    } cases[] = {
        {"copies", "-n 2 -o PageSize=4x6.Borderless", "--paper 4x6 --copies 2"},
        {"copies-5x7", "-n 3 -o PageSize=5x7.Borderless", "--paper 5x7 --copies 3"},
        {"fit", "-o PageSize=5x7.Borderless -o print-scaling=fit", "--paper 5x7 --fit"},
        {"fill", "-o PageSize=5x7 -o print-scaling=fill", "--paper 5x7-border"},
        {"landscape", "-o PageSize=5x7.Borderless -o orientation-requested=4",
         "--paper 5x7 --orientation landscape"},
        {"landscape-option", "-o PageSize=5x7.Borderless -o landscape",
         "--paper 5x7 --orientation landscape"},
        {"coat", "-o PageSize=4x6.Borderless -o cupsFinishingTemplate=Coat",
         "--paper 4x6 --finish"},
        {"finishings", "-o PageSize=4x6.Borderless -o finishings=15", "--paper 4x6 --finish"},
        {"quality", "-o PageSize=6x6.Borderless -o cupsPrintQuality=Draft",
         "--paper 6x6 --speed fine"},
        {"vendor", "-o PageSize=4x6.Borderless -o svr47-finish=matte -o svr47-sharpness=6",
         "--paper 4x6 --finish --sharpness 6"},
        {"preset", "-o PageSize=4x6.Borderless -o svr47-preset=portrait-soft",
         "--paper 4x6 --sharpness 2 --correction 12,0,-12 --conversion table1"},
        {"preset-and-own",
         "-o PageSize=4x6.Borderless -o svr47-preset=booth-matte "
         "-o svr47-sharpness=1",
         "--paper 4x6 --finish --sharpness 1 --conversion table1"},
    };
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(600, 900), {});
    for (const Case& c : cases) Lp(jpeg, c.title, c.options);
    WaitForQueue();
    for (const Case& c : cases) {
        const std::string direct = c.direct;
        std::vector<uint8_t> expected = PrintDirectly(
            jpeg, (direct.find("--orientation") == std::string::npos ? "--orientation auto " : "") +
                      direct);
        EXPECT_FALSE(expected.empty());
        EXPECT_TRUE(Printed(c.title) == expected) << c.title << ": not as " << c.direct;
    }
}

// The number of prints a stream holds, as `svr47 decode` counts them.
int PrintsIn(const fs::path& stream) {
    const std::string command = kBin + "/svr47 decode " + Quote(stream.string());
    FILE* pipe = popen(command.c_str(), "r");
    char line[512] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    if (pipe) pclose(pipe);
    const char* at = read ? std::strstr(line, "document header, ") : nullptr;
    return at ? std::atoi(at + std::strlen("document header, ")) : -1;
}

// The queue's filters make a PDF's copies themselves and still ask the
// printer for them: the copies are printed once.
TEST_F(CupsQueueTest, CopiesOfAPdfArePrintedOnce) {
    fs::path pdf = root_ / "pages.pdf";
    ASSERT_EQ(Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dDEVICEWIDTHPOINTS=360 "
                  "-dDEVICEHEIGHTPOINTS=504 -dFIXEDMEDIA -sOutputFile=" +
                  Quote(pdf.string()) +
                  " -c '0.5 0.2 0.2 setrgbcolor 0 0 360 504 rectfill showpage "
                  "0.2 0.5 0.2 setrgbcolor 0 0 360 504 rectfill showpage'"),
              0)
        << output_;
    Lp(pdf, "pdf", "-n 2 -o PageSize=5x7.Borderless");
    WaitForQueue();
    EXPECT_EQ(PrintsIn(DeviceFile("pdf")), 4);  // two pages, two copies
}

// The stand-in printer's paper empty and a unit at 5 percent, seen through
// the queue while a job waits at the printer.
TEST_F(CupsQueueTest, ThePrintersMessageAndLowSupplyShowInTheQueue) {
    simulator_ = std::make_unique<Child>(
        std::vector<std::string>{kBin + "/svr47", "printer-sim", "svr47", "--upper", "700:35",
                                 "--lower", "none", "--step", "2003,0,1,0,60000"},
        env_, root_ / "sim.out");
    ASSERT_EQ(Operation("Pause-Printer"), 0) << output_;
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(300, 200), {});
    Lp(jpeg, "waiting", "");
    std::string queue;
    for (int i = 0; i < 300; ++i) {
        Run("lpstat " + cups_ + " -l -p photo");
        queue = output_;
        if (queue.find("Paper empty.") != std::string::npos &&
            queue.find("marker-supply-low") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(queue.find("\tPaper empty.\n"), std::string::npos) << queue;
    for (const char* reason : {"media-empty", "media-needed", "marker-supply-low", "media-low"}) {
        EXPECT_NE(queue.find(reason), std::string::npos) << reason << " in " << queue;
    }
    ASSERT_EQ(Operation("Resume-Printer"), 0) << output_;
    WaitForQueue();
}

}  // namespace
