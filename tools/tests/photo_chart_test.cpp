// The PNG writer and the colour test chart, including the shipped sample and
// the svr47 chart command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "platform/png/png_writer.h"
#include "printhost/chart_picture.h"
#include "printhost/photo_loader.h"
#include "printhost/tests/photo_fixtures.h"

namespace {
using Rgb = std::array<int, 3>;

Rgb PixelAt(const RgbPicture& picture, int x, int y) {
    // Three bytes a pixel; x is not checked here, so callers must stay within the picture.
    const uint8_t* p = picture.Line(y) + x * 3;
    return {p[0], p[1], p[2]};
}

RgbPicture Load(const std::string& path) {
    RgbPicture picture;
    std::string error;
    // A failed load is reported but does not stop the test; the caller's comparison then runs on
    // whatever the picture holds.
    EXPECT_TRUE(LoadPhoto(path, picture, error)) << error;
    return picture;
}

TEST(PngWriter, WritesRgbAndGreyFromPaddedLines) {
    ScratchFolder folder;
    RgbPicture picture = MakePicture(5, 4, [](int x, int y) {
        return std::tuple{x * 50, y * 60, 255 - x * y};
    });
    // Lines 16 bytes apart, bottom-up in memory: the top line is the last.
    std::vector<uint8_t> memory(16 * 4, 0xEE);
    for (int y = 0; y < 4; ++y) std::copy_n(picture.Line(y), 15, memory.begin() + (3 - y) * 16);
    std::string error;
    // The pointer names the top line and the negative stride steps back through memory. A filler
    // byte taken for a pixel would break the comparison below.
    ASSERT_TRUE(WritePng(folder.File("rgb.png"),
                         {5, 4, PngPixels::Rgb, memory.data() + 3 * 16, -16}, error))
        << error;
    EXPECT_EQ(Load(folder.File("rgb.png")).rgb, picture.rgb);

    const uint8_t grey[] = {0, 100, 200, 0xEE, 7, 8, 9, 0xEE};
    ASSERT_TRUE(WritePng(folder.File("grey.png"), {3, 2, PngPixels::Grey, grey, 4}, error))
        << error;
    RgbPicture loaded = Load(folder.File("grey.png"));
    EXPECT_EQ(PixelAt(loaded, 1, 0), (Rgb{100, 100, 100}));
    EXPECT_EQ(PixelAt(loaded, 2, 1), (Rgb{9, 9, 9}));
}

TEST(PngWriter, FailureNamesTheFile) {
    ScratchFolder folder;
    const uint8_t pixel[3] = {1, 2, 3};
    std::string error;
    std::string missingFolder = folder.File("no/such/folder.png");
    EXPECT_FALSE(WritePng(missingFolder, {1, 1, PngPixels::Rgb, pixel, 3}, error));
    // rfind from position 0 matches only at the start, so the message must begin with the path.
    EXPECT_EQ(error.rfind(missingFolder + ": ", 0), 0u) << error;
}

TEST(ColourChart, IsDeterministicAndMatchesTheShippedSample) {
    RgbPicture chart = MakeColourChart(kChartDefaultWidth, kChartDefaultHeight);
    EXPECT_EQ(MakeColourChart(kChartDefaultWidth, kChartDefaultHeight).rgb, chart.rgb);
    // Compares decoded pixels, so a differently compressed PNG of the same chart still passes.
    EXPECT_EQ(Load(SVR47_SOURCE_DIR "/samples/chart-4x6.png").rgb, chart.rgb)
        << "samples/chart-4x6.png is out of date: run svr47 chart -o samples/chart-4x6.png";
}

TEST(ColourChart, HoldsFrameRampsAndSteps) {
    for (auto [w, h] : {std::pair{kChartDefaultWidth, kChartDefaultHeight}, std::pair{240, 240},
                        std::pair{1864, 1228}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        RgbPicture chart = MakeColourChart(w, h);
        ASSERT_EQ(chart.width, w);
        ASSERT_EQ(chart.height, h);
        const Rgb black{0, 0, 0}, white{255, 255, 255};
        EXPECT_EQ(PixelAt(chart, 0, h / 2), black);
        EXPECT_EQ(PixelAt(chart, w - 1, h / 3), black);
        EXPECT_EQ(PixelAt(chart, w / 2, 0), black);
        EXPECT_EQ(PixelAt(chart, w / 3, h - 1), black);
        // The grey ramp runs from black to white across the first section.
        const int margin = std::max(6, std::min(w, h) / 50);
        // The margin is a fiftieth of the shorter side, but at least 6: 240 x 240 gives 6 (240 /
        // 50 is 4), and 1864 x 1228 gives 24.
        EXPECT_EQ(PixelAt(chart, margin, margin + 1), black);
        EXPECT_EQ(PixelAt(chart, w - margin - 1, margin + 1), white);
        // Every grey level of the ramp is there.
        std::vector<bool> seen(256);
        for (int x = margin; x < w - margin; ++x) seen[PixelAt(chart, x, margin + 1)[0]] = true;
        // All 256 levels need at least 256 columns. The 240-wide chart has 240 - 12 = 228 and
        // skips this check; the 1864-wide one has 1816.
        if (w - 2 * margin >= 256) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
        }
    }
    // One below the 240 accepted above, and one beyond the largest side; the other side is 1000
    // both times.
    EXPECT_THROW(MakeColourChart(239, 1000), std::invalid_argument);
    EXPECT_THROW(MakeColourChart(1000, kMaxPhotoSide + 1), std::invalid_argument);
}

TEST(ChartCommand, WritesTheChartAndReportsErrors) {
    ScratchFolder folder;
    const std::string svr47 = SVR47_BIN_DIR "/svr47";
    std::string out = folder.File("chart.png");
    // The shell's status is 0 only if the command succeeded; the file's pixels must then equal a
    // chart made in this process.
    ASSERT_EQ(std::system((svr47 + " chart --width 300 --height 420 -o " + out).c_str()), 0);
    EXPECT_EQ(Load(out).rgb, MakeColourChart(300, 420).rgb);

    std::string bad = folder.File("missing/chart.png");
    EXPECT_NE(std::system((svr47 + " chart -o " + bad + " 2>/dev/null").c_str()), 0);
    // A width of 10 is below the smallest chart side, so the command must fail although the output
    // path is writable.
    EXPECT_NE(std::system((svr47 + " chart --width 10 -o " + out + " 2>/dev/null").c_str()), 0);
}
}  // namespace
