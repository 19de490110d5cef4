// Shrink on load: by how much a photo may be shrunk for its page, and a JPEG
// decoded at that scale against the same JPEG decoded whole.
#include "printhost/photo_shrink.h"

#include <gtest/gtest.h>

#include <cmath>

#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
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

}  // namespace
