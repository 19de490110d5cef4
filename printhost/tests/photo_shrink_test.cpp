// Shrink on load: by how much a photo may be shrunk for its page, and a JPEG
// decoded at that scale against the same JPEG decoded whole.
#include "printhost/photo_shrink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
#include "printhost/photo_page_stream.h"
#include "printhost/tests/photo_fixtures.h"

// The cases name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

constexpr auto kFill = PageFit::Fill, kFit = PageFit::Fit;

// The shrunk photo keeps at least one pixel for every page pixel it covers.
TEST(PhotoShrink, EveryPagePixelKeepsAPhotoPixel) {
    struct Case {
        int width, height;
        PageNeed need;
        int factor;
    };
    const Case cases[] = {
        {6000, 4000, {1864, 1228}, 2},                    // a 24 MP camera photo on 4x6
        {6000, 4000, {1228, 1864, kFill, 100, true}, 2},  // the page turned to suit it
        {6000, 4000, {1228, 1864}, 2},                    // cut to a portrait page
        {3700, 2450, {1864, 1228}, 1},                    // less than twice the page
        {3728, 2456, {1864, 1228}, 2},                    // exactly twice
        {16000, 12000, {1228, 1864, kFill, 100, true}, 8},
        {16000, 12000, {1228, 1864}, 4},            // the portrait crop needs more of its height
        {6000, 4000, {1864, 1228, kFill, 200}, 1},  // drawn at twice the size
        {12000, 8000, {1864, 1228, kFill, 50}, 8},  // drawn at half the size
        {6000, 2000, {1864, 1228, kFit}, 2},        // a panorama fitted
        {6000, 2000, {1864, 1228, kFill}, 1},       // and cropped to fill
        {6000, 4000, {}, 1},                        // no page: every pixel
        {100000, 100, {1864, 1228}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShrinkFactor(c.width, c.height, c.need), c.factor)
            << c.width << "x" << c.height << " on " << c.need.width << "x" << c.need.height;
    }
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        squares += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 * double(a.rgb.size()) / std::max(squares, 1e-9));
}

// A JPEG more than twice its page decodes at half its size, turned as its
// EXIF says, and makes the page picture of the whole decode.
TEST(PhotoShrink, AJpegDecodesAtItsPagesScale) {
    ScratchFolder folder;
    // Light falling off across the frame, soft shapes and some texture.
    const RgbPicture photo = MakePicture(2000, 2600, [](int x, int y) {
        const double shade = 200 - 0.05 * x - 0.03 * y;
        const double texture = 20 * std::sin(x / 9.0) * std::sin(y / 13.0);
        return std::tuple{int(shade + texture), int(128 + 100 * std::sin(x / 150.0 + y / 300.0)),
                          int(std::abs(shade - 40) + texture / 2)};
    });
    WriteJpeg(folder.File("photo.jpg"), photo, {.quality = 92, .exifOrientation = 6});
    PhotoReading whole, shrunk;
    shrunk.need = PageNeed{1228, 900};
    RgbPicture full, small;
    PhotoDetails details;
    std::string error;
    ASSERT_TRUE(LoadPhotoPage(folder.File("photo.jpg"), 0, whole, full, details, error));
    ASSERT_TRUE(LoadPhotoPage(folder.File("photo.jpg"), 0, shrunk, small, details, error));
    EXPECT_EQ(full.width, 2600);
    EXPECT_EQ(small.width, 1300);
    EXPECT_EQ(small.height, 1000);
    EXPECT_GT(
        Psnr(MakePagePicture(small, 1228, 900, kFill), MakePagePicture(full, 1228, 900, kFill)),
        40.0);
}

// The page a layout makes of a whole picture, line by line.
RgbPicture PageOfWhole(const RgbPicture& photo, const PageLayout& layout) {
    PageStream stream(layout);
    for (int y = 0; y < photo.height; ++y) stream.AddLine(photo.Line(y));
    return stream.Finish();
}

PageLayout LayoutFor(int width, int height, int pageWidth, int pageHeight, PageFit fit, int scale,
                     bool turn) {
    PageLayout layout;
    layout.photoWidth = width;
    layout.photoHeight = height;
    layout.turn = turn;
    layout.pageWidth = layout.pictureWidth = pageWidth;
    layout.pageHeight = layout.pictureHeight = pageHeight;
    layout.fit = fit;
    layout.scalePercent = scale;
    return layout;
}

// A JPEG that shrinks on load is drawn onto its page while it decodes, and
// that page is the one its whole (shrunk) decode makes; a photo its EXIF
// turns is decoded whole, as its lines do not come in the page's order.
TEST(PhotoShrink, AnUprightJpegIsDrawnOntoItsPageAsItDecodes) {
    ScratchFolder folder;
    const RgbPicture photo = MakePicture(2400, 1700, [](int x, int y) {
        return std::tuple{int(128 + 90 * std::sin(x / 40.0)), int(40 + (x + y) % 170),
                          int(200 - 0.05 * y)};
    });
    struct Case {
        const char* name;
        int orientation;
        int pageWidth, pageHeight;
        PageFit fit;
        int scale;
        bool turn;
        bool drawnOnPage;
    };
    const Case cases[] = {
        {"filled", 0, 1000, 700, kFill, 100, false, true},
        {"fitted", 0, 1000, 1000, kFit, 100, false, true},
        {"scaled", 0, 800, 600, kFill, 60, false, true},
        {"turned for a portrait page", 1, 600, 900, kFill, 100, true, true},
        {"turned by its EXIF", 6, 600, 900, kFill, 100, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(std::string(c.name) + ".jpg");
        WriteJpeg(path, photo, {.quality = 90, .exifOrientation = c.orientation});
        PhotoReading reading;
        reading.need = PageNeed{c.pageWidth, c.pageHeight, c.fit, c.scale, c.turn};
        RgbPicture whole, streamed;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(path, 0, reading, whole, details, error)) << error;
        EXPECT_FALSE(details.drawnOnPage);
        std::unique_ptr<PageStream> page;
        reading.pageFor = [&](int width, int height) {
            page = std::make_unique<PageStream>(
                LayoutFor(width, height, c.pageWidth, c.pageHeight, c.fit, c.scale, c.turn));
            return page.get();
        };
        ASSERT_TRUE(LoadPhotoPage(path, 0, reading, streamed, details, error)) << error;
        ASSERT_EQ(details.drawnOnPage, c.drawnOnPage);
        if (!c.drawnOnPage) {
            EXPECT_EQ(streamed.rgb, whole.rgb);
            continue;
        }
        EXPECT_TRUE(streamed.rgb.empty());
        ASSERT_EQ(page->LinesTaken(), whole.height);
        const RgbPicture expected =
            PageOfWhole(whole, LayoutFor(whole.width, whole.height, c.pageWidth, c.pageHeight,
                                         c.fit, c.scale, c.turn));
        EXPECT_EQ(page->Finish().rgb, expected.rgb);
    }
}

// A file cut short while its lines go onto the page fails as a cut file
// does, with the drawing thread stopped.
TEST(PhotoShrink, ACutJpegFailsWhileItIsDrawnOntoItsPage) {
    ScratchFolder folder;
    const RgbPicture photo = MakePicture(2400, 1700, [](int x, int y) {
        return std::tuple{(x * 7) % 256, (y * 3) % 256, (x + y) % 256};
    });
    WriteJpeg(folder.File("whole.jpg"), photo, {.quality = 90});
    std::ifstream in(folder.File("whole.jpg"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(folder.File("cut.jpg"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    PhotoReading reading;
    reading.need = PageNeed{1000, 700};
    std::unique_ptr<PageStream> page;
    reading.pageFor = [&](int width, int height) {
        page = std::make_unique<PageStream>(LayoutFor(width, height, 1000, 700, kFill, 100, false));
        return page.get();
    };
    RgbPicture picture;
    PhotoDetails details;
    std::string error;
    EXPECT_FALSE(LoadPhotoPage(folder.File("cut.jpg"), 0, reading, picture, details, error));
    EXPECT_NE(error.find("damaged or truncated JPEG data"), std::string::npos) << error;
    ASSERT_TRUE(page);
    EXPECT_GT(page->LinesTaken(), 0);
    EXPECT_LT(page->LinesTaken(), 850);
}

}  // namespace
