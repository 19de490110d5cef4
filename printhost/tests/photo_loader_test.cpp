// Loading photo files: every format and layout the loader takes, the
// orientation tag, and damaged, truncated, unknown and oversized files.
#include "printhost/photo_loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <tuple>

#include "printhost/tests/photo_fixtures.h"

// The cases name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The JPEG library's header needs <cstdio> first.
#include <jpeglib.h>

namespace {
using Rgb = std::array<int, 3>;

// Tests the photo loader by writing files into a scratch folder, loading them and comparing
// pixels, page details or error messages. Lossless formats are mostly compared exactly, while JPEG
// gets a small tolerance. Refusal tests start from good files, cut or alter their bytes, and pass
// them to ExpectEachRefusedByName, which also checks the form of the message. Files that claim
// huge pictures are made by separate writers, and the last test loads such files in a child
// process so that the peak memory of one load can be measured.
Rgb PixelAt(const RgbPicture& picture, int x, int y) {
    const uint8_t* p = picture.Line(y) + x * 3;
    return {p[0], p[1], p[2]};
}

// Finds the largest difference of any single sample, so one bad pixel is not averaged away. The
// length comes from `a` alone: check that both pictures have the same size before calling.
int MaxDifference(const RgbPicture& a, const RgbPicture& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        worst = std::max(worst, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    }
    return worst;
}

// EXPECT is used because ASSERT cannot return from a function with a result. After a failed load
// the caller still gets a picture, so tests check its size before they read pixels.
RgbPicture Load(const std::string& path) {
    RgbPicture picture;
    std::string error;
    EXPECT_TRUE(LoadPhoto(path, picture, error)) << error;
    return picture;
}

// A gentle gradient that JPEG keeps well. Up to 64 x 52 pixels the values stay within 0 to 255 (63
// * 4 = 252, 51 * 5 = 255). In larger pictures they wrap when MakePicture narrows them to bytes,
// which does no harm to exact comparisons.
auto Smooth = [](int x, int y) { return std::tuple{x * 4, y * 5, 128 + x - y}; };

class PhotoLoader : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests can use the same file names
    // without meeting each other's files.
    ScratchFolder folder;
};

TEST_F(PhotoLoader, JpegRoundTripsCloselyAndGreyBecomesRgb) {
    RgbPicture original = MakePicture(48, 40, Smooth);
    WriteJpeg(folder.File("colour.jpg"), original, {.quality = 100});
    RgbPicture colour = Load(folder.File("colour.jpg"));
    ASSERT_EQ(colour.width, 48);
    ASSERT_EQ(colour.height, 40);
    // Even at quality 100 the colour conversion and the transform round their values, so an exact
    // match cannot be asked for.
    EXPECT_LE(MaxDifference(colour, original), 4);

    WriteJpeg(folder.File("grey.jpg"), original, {.quality = 100, .grey = true});
    RgbPicture grey = Load(folder.File("grey.jpg"));
    // Stops the test here if the size is wrong, since PixelAt below checks no bounds.
    ASSERT_EQ(grey.rgb.size(), original.rgb.size());
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            Rgb p = PixelAt(grey, x, y);
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
            // The writer stored the red samples, which are x * 4. Grey needs no colour conversion,
            // so the tolerance is tighter than for colour, and the three channels must agree
            // exactly.
            EXPECT_NEAR(p[0], x * 4, 2);
        }
    }
}

// Stored quadrants: red top left, green top right, blue bottom left, white
// bottom right. Each row: the tag and the quadrant colours as shown.
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// 32 x 16 stored pixels: red, green over blue, white.
RgbPicture FourQuarters() {
    return MakePicture(32, 16, [&](int x, int y) {
        // Each quadrant is 16 x 8 pixels, so its edges fall on the borders of JPEG's 8 x 8 blocks
        // and no block mixes two colours. Pixel (20, 3) is in the upper half and right of 16,
        // hence green.
        const Rgb& c = y < 8 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
        return std::tuple{c[0], c[1], c[2]};
    });
}

// The four colours are those expected after turning, read as the viewer sees them. Tag 0 makes the
// writers leave the tag out.
struct OrientationCase {
    int tag;
    bool bigEndian;
    Rgb topLeft, topRight, bottomLeft, bottomRight;
};

// Tag 6 turns the stored picture a quarter clockwise: the left column, red over blue, becomes the
// top row, blue then red. The big-endian rows catch a reader that ignores the byte order, as 6
// would then be read as 1536.
const OrientationCase kOrientationCases[] = {
    {1, false, kRed, kGreen, kBlue, kWhite}, {2, false, kGreen, kRed, kWhite, kBlue},
    {3, false, kWhite, kBlue, kGreen, kRed}, {4, false, kBlue, kWhite, kRed, kGreen},
    {5, false, kRed, kBlue, kGreen, kWhite}, {6, false, kBlue, kRed, kWhite, kGreen},
    {7, false, kWhite, kGreen, kBlue, kRed}, {8, false, kGreen, kWhite, kRed, kBlue},
    {6, true, kBlue, kRed, kWhite, kGreen},  {3, true, kWhite, kBlue, kGreen, kRed},
    {0, false, kRed, kGreen, kBlue, kWhite},  // no tag at all
};

// Tags 5 to 8 swap width and height, so the 32 x 16 picture must come out as 16 x 32. A wrong size
// returns from this helper before any pixel is read, and the caller goes on with its next case.
void ExpectShownAs(const RgbPicture& shown, const OrientationCase& c) {
    const bool turned = c.tag >= 5;
    ASSERT_EQ(shown.width, turned ? 16 : 32);
    ASSERT_EQ(shown.height, turned ? 32 : 16);
    const int w = shown.width, h = shown.height;
    // Points two pixels in from each corner, well away from the quadrant borders: (2, 2), (29, 2),
    // (2, 13) and (29, 13) when not turned. Their order must match `expected` below.
    const std::pair<int, int> corners[] = {{2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
    const Rgb expected[] = {c.topLeft, c.topRight, c.bottomLeft, c.bottomRight};
    for (int i = 0; i < 4; ++i) {
        Rgb got = PixelAt(shown, corners[i].first, corners[i].second);
        // The margin of 6 is there for JPEG; the TIFF and PNG tests share this helper.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[i][k], 6) << "corner " << i;
    }
}

TEST_F(PhotoLoader, JpegOrientationTagTurnsThePicture) {
    const RgbPicture stored = FourQuarters();
    for (const OrientationCase& c : kOrientationCases) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + (c.bigEndian ? " big-endian" : ""));
        // The same name serves all cases, as the writer replaces the file each time.
        std::string path = folder.File("turned.jpg");
        WriteJpeg(path, stored,
                  {.quality = 100, .exifOrientation = c.tag, .bigEndianExif = c.bigEndian});
        ExpectShownAs(Load(path), c);
    }
}

TEST_F(PhotoLoader, TiffOrientationTagTurnsThePictureLikeJpeg) {
    const RgbPicture stored = FourQuarters();
    for (const OrientationCase& c : kOrientationCases) {
        // A TIFF holds its orientation as a tag of the page and not in an EXIF block, so the
        // big-endian rows would only repeat the same file.
        if (c.bigEndian) continue;
        SCOPED_TRACE("tag " + std::to_string(c.tag));
        std::string path = folder.File("turned.tif");
        WriteTiffFile(
            path,
            {.width = 32, .height = 16, .samples = PlainBytes(stored.rgb), .orientation = c.tag});
        ExpectShownAs(Load(path), c);
    }
}

TEST_F(PhotoLoader, PngExifOrientationTurnsThePictureLikeJpeg) {
    const RgbPicture stored = FourQuarters();
    for (const OrientationCase& c : kOrientationCases) {
        SCOPED_TRACE("tag " + std::to_string(c.tag) + (c.bigEndian ? " big-endian" : ""));
        std::string path = folder.File("turned.png");
        WritePngFile(path, {.width = 32,
                            .height = 16,
                            .samples = PlainBytes(stored.rgb),
                            .exif = {.orientation = c.tag, .bigEndian = c.bigEndian}});
        ExpectShownAs(Load(path), c);
    }
}

TEST_F(PhotoLoader, EveryPageOfAMultiPageTiff) {
    // The pages differ in size as well as in colour, so a load of the wrong page cannot pass.
    RgbPicture first = MakePicture(5, 3, Smooth);
    RgbPicture second = MakePicture(4, 6, [](int x, int y) { return std::tuple{x * 9, 200, y}; });
    std::string path = folder.File("pages.tif");
    WriteTiffPages(path, {{.width = 5, .height = 3, .samples = PlainBytes(first.rgb)},
                          {.width = 4, .height = 6, .samples = PlainBytes(second.rgb)}});
    for (int page = 0; page < 2; ++page) {
        RgbPicture picture;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(path, page, RenderingIntent::Perceptual, picture, details, error))
            << error;
        EXPECT_EQ(details.pages, 2);
        EXPECT_EQ(picture.rgb, (page == 0 ? first : second).rgb);
    }
    RgbPicture picture;
    PhotoDetails details;
    std::string error;
    // Pages count from 0, so 2 is the first index past the end of a file of two pages.
    EXPECT_FALSE(LoadPhotoPage(path, 2, RenderingIntent::Perceptual, picture, details, error));
}

// A reduced-resolution page (a thumbnail) is no page of its own; a file of
// more pages than a job takes gives its first ones, and says so.
TEST_F(PhotoLoader, ThumbnailsAreNoPagesAndPagesStopAtTheLimit) {
    RgbPicture first = MakePicture(8, 6, Smooth), thumbnail = MakePicture(2, 2, Smooth);
    RgbPicture second = MakePicture(6, 8, [](int x, int y) { return std::tuple{x * 9, 200, y}; });
    std::string path = folder.File("thumbnail.tif");
    // Three directories with the thumbnail in the middle. Page 1 must therefore be the third
    // directory, which shows that the loader skips the thumbnail when it numbers the pages.
    WriteTiffPages(path, {{.width = 8, .height = 6, .samples = PlainBytes(first.rgb)},
                          {.width = 2,
                           .height = 2,
                           .samples = PlainBytes(thumbnail.rgb),
                           .subfileType = FILETYPE_REDUCEDIMAGE},
                          {.width = 6, .height = 8, .samples = PlainBytes(second.rgb)}});
    RgbPicture picture;
    PhotoDetails details;
    std::string error;
    ASSERT_TRUE(LoadPhotoPage(path, 0, RenderingIntent::Perceptual, picture, details, error));
    EXPECT_EQ(details.pages, 2);
    EXPECT_EQ(picture.rgb, first.rgb);
    EXPECT_EQ(details.warnings,
              std::vector<std::string>{"its reduced-resolution page (a thumbnail) is not printed"});
    ASSERT_TRUE(LoadPhotoPage(path, 1, RenderingIntent::Perceptual, picture, details, error));
    EXPECT_EQ(picture.rgb, second.rgb);
    // The warning comes with page 0 and not again with page 1. `details` still held it from the
    // load before, so this also shows that the loader clears old warnings.
    EXPECT_TRUE(details.warnings.empty());
    EXPECT_FALSE(LoadPhotoPage(path, 2, RenderingIntent::Perceptual, picture, details, error));
    // The message counts pages from 1 for the reader, so index 2 is named page 3.
    EXPECT_NE(error.find("has no page 3"), std::string::npos) << error;

    const RgbPicture dot = MakePicture(1, 1, Smooth);
    // One page more than the limit of 1000, the smallest file that must leave something out.
    std::vector<TiffLayout> many(1001, {.width = 1, .height = 1, .samples = PlainBytes(dot.rgb)});
    WriteTiffPages(folder.File("many.tif"), many);
    ASSERT_TRUE(LoadPhotoPage(folder.File("many.tif"), 0, RenderingIntent::Perceptual, picture,
                              details, error));
    EXPECT_EQ(details.pages, 1000);
    EXPECT_EQ(details.pagesLeftOut, 1);
    EXPECT_EQ(details.warnings,
              std::vector<std::string>{"has 1001 pages: only the first 1000 are printed"});
    // Index 999 is the last page within the limit. Index 1000 exists in the file but must be
    // refused like a page that is not there.
    EXPECT_TRUE(LoadPhotoPage(folder.File("many.tif"), 999, RenderingIntent::Perceptual, picture,
                              details, error));
    EXPECT_FALSE(LoadPhotoPage(folder.File("many.tif"), 1000, RenderingIntent::Perceptual, picture,
                               details, error));
}

// One row of samples per case; the expected 8-bit RGB of each pixel.
struct PngCase {
    const char* name;
    PngLayout layout;
    std::vector<Rgb> expected;
};

// Splits each value into high and low byte, the order PNG and PPM use for 16-bit samples: 129
// becomes 00 81 and 65407 becomes FF 7F. Values must lie within 0 to 65535.
std::vector<uint8_t> Big16(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// Composition onto white and rounding to 8 bits, worked out in real numbers.
int OnWhite16(int v, int a) {
    // Black at alpha 32768 covers slightly more than half: 255 * 0.49999 is 127.498, which rounds
    // to 127. There is one rounding, at the very end.
    double coverage = a / 65535.0;
    return int(std::lround(255.0 * (v / 65535.0 * coverage + (1 - coverage))));
}

std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    cases.push_back({"rgb 8",
                     {.width = 2, .height = 1, .samples = {10, 20, 30, 250, 128, 0}},
                     {{10, 20, 30}, {250, 128, 0}}});
    // Alpha 0 shows the paper and 255 the colour itself. In the third pixel, 100 at alpha 128
    // gives (100 * 128 + 255 * 127) / 255 = 177.2, so 177.
    cases.push_back({"rgba 8 on white",
                     {.width = 3,
                      .height = 1,
                      .colorType = PNG_COLOR_TYPE_RGBA,
                      .samples = {0, 0, 0, 0, 0, 0, 0, 255, 100, 200, 50, 128}},
                     {{255, 255, 255}, {0, 0, 0}, {177, 227, 152}}});
    cases.push_back(
        {"grey 8",
         {.width = 2, .height = 1, .colorType = PNG_COLOR_TYPE_GRAY, .samples = {0, 77}},
         {{0, 0, 0}, {77, 77, 77}}});
    // Alpha 51 is a fifth of 255, so black leaves four fifths of the white: 204.
    cases.push_back({"grey and alpha 8",
                     {.width = 2,
                      .height = 1,
                      .colorType = PNG_COLOR_TYPE_GRAY_ALPHA,
                      .samples = {0, 51, 200, 255}},
                     {{204, 204, 204}, {200, 200, 200}}});
    // Pixels are packed from the highest bit down. The top three bits, 1 0 1, are the picture and
    // the other five pad the byte. A set bit must scale up to 255 and not stay 1.
    cases.push_back({"grey 1 bit",
                     {.width = 3,
                      .height = 1,
                      .colorType = PNG_COLOR_TYPE_GRAY,
                      .bitDepth = 1,
                      .samples = {0b10100000}},
                     {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}});
    // Alpha belongs to the palette entry: index 0 is red but fully clear, so it shows white. Index
    // 2 is green at alpha 128, where red and blue become 127 and green stays 255.
    cases.push_back({"palette with transparency",
                     {.width = 3,
                      .height = 1,
                      .colorType = PNG_COLOR_TYPE_PALETTE,
                      .samples = {0, 1, 2},
                      .palette = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}},
                      .paletteAlpha = {0, 255, 128}},
                     {{255, 255, 255}, {0, 0, 255}, {127, 255, 127}}});
    // 16-bit samples round to the nearest 8-bit value: 128 -> 0, 129 -> 1,
    // 255 -> 1 (cutting the low byte would give 0 for all three).
    cases.push_back({"rgb 16 rounded",
                     {.width = 2,
                      .height = 1,
                      .bitDepth = 16,
                      .samples = Big16({128, 129, 255, 65535, 32896, 65407})},
                     {{0, 1, 1}, {255, 128, 255}}});
    // Expected values come from OnWhite16. The first pixel, 0, 65535 and 32768 at alpha 32768,
    // gives 127, 255 and 191.
    cases.push_back({"rgba 16 on white",
                     {.width = 2,
                      .height = 1,
                      .colorType = PNG_COLOR_TYPE_RGBA,
                      .bitDepth = 16,
                      .samples = Big16({0, 65535, 32768, 32768, 1000, 20000, 50000, 9000})},
                     {{OnWhite16(0, 32768), OnWhite16(65535, 32768), OnWhite16(32768, 32768)},
                      {OnWhite16(1000, 9000), OnWhite16(20000, 9000), OnWhite16(50000, 9000)}}});
    // The single grey value must appear in all three channels: 12345 at alpha 40000 gives 128.7,
    // so 129.
    cases.push_back(
        {"grey and alpha 16",
         {.width = 1,
          .height = 1,
          .colorType = PNG_COLOR_TYPE_GRAY_ALPHA,
          .bitDepth = 16,
          .samples = Big16({12345, 40000})},
         {{OnWhite16(12345, 40000), OnWhite16(12345, 40000), OnWhite16(12345, 40000)}}});
    return cases;
}

TEST_F(PhotoLoader, PngLayoutsBecome8BitRgbOnWhite) {
    EXPECT_EQ(OnWhite16(0, 32768), 127);  // the reference itself: half cover of black on white
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        std::string path = folder.File("case.png");
        WritePngFile(path, c.layout);
        RgbPicture picture = Load(path);
        ASSERT_EQ(picture.width, c.layout.width);
        ASSERT_EQ(picture.height, 1);
        // PNG is lossless and the rounding is fixed, so the colours must match exactly. The height
        // is 1, and `expected` holds one colour for each x.
        for (int x = 0; x < picture.width; ++x) EXPECT_EQ(PixelAt(picture, x, 0), c.expected[x]);
    }
}

TEST_F(PhotoLoader, InterlacedPngMatchesTheOriginal) {
    // Neither 13 nor 11 is a multiple of 8, the size of the Adam7 pattern, so some passes end in
    // an incomplete group of pixels.
    RgbPicture original = MakePicture(13, 11, Smooth);
    WritePngFile(
        folder.File("interlaced.png"),
        {.width = 13, .height = 11, .interlaced = true, .samples = PlainBytes(original.rgb)});
    EXPECT_EQ(Load(folder.File("interlaced.png")).rgb, original.rgb);
}

TEST_F(PhotoLoader, TiffRgbGreyAndAlphaOnWhite) {
    RgbPicture original = MakePicture(9, 7, Smooth);
    // Seven lines make one full strip of four and a short one of three.
    WriteTiffFile(folder.File("rgb.tif"),
                  {.width = 9, .height = 7, .samples = PlainBytes(original.rgb)});
    EXPECT_EQ(Load(folder.File("rgb.tif")).rgb, original.rgb);

    WriteTiffFile(folder.File("grey.tif"),
                  {.width = 2, .height = 1, .samplesPerPixel = 1, .samples = {30, 220}});
    RgbPicture grey = Load(folder.File("grey.tif"));
    EXPECT_EQ(PixelAt(grey, 0, 0), (Rgb{30, 30, 30}));
    EXPECT_EQ(PixelAt(grey, 1, 0), (Rgb{220, 220, 220}));

    WriteTiffFile(folder.File("alpha.tif"),
                  {.width = 3,
                   .height = 1,
                   .samplesPerPixel = 4,
                   .samples = {0, 0, 0, 0, 10, 20, 30, 255, 0, 100, 200, 102}});
    RgbPicture alpha = Load(folder.File("alpha.tif"));
    EXPECT_EQ(PixelAt(alpha, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(alpha, 1, 0), (Rgb{10, 20, 30}));
    // 40 % cover: 0.4 * v + 153, within libtiff's premultiplication rounding.
    Rgb composed = PixelAt(alpha, 2, 0);
    // Alpha 102 is 0.4 of 255, and the white paper adds 0.6 * 255 = 153. The samples 0, 100 and
    // 200 then give 153, 193 and 233.
    EXPECT_NEAR(composed[0], 153, 1);
    EXPECT_NEAR(composed[1], 193, 1);
    EXPECT_NEAR(composed[2], 233, 1);
}

void WriteText(const std::string& path, const std::string& header,
               const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    WriteBytes(path, bytes);
}

TEST_F(PhotoLoader, PpmWithCommentsAndEveryMaxval) {
    struct Case {
        const char* header;
        std::vector<uint8_t> samples;
        Rgb expected;
    };
    // Samples scale by 255 / maxval to the nearest value: 50 of 100 is 127.5 and becomes 128, 1 of
    // 100 is 2.55 and becomes 3, 998 of 1000 is 254.49 and becomes 254. Above a maxval of 255 a
    // sample takes two bytes, high byte first, hence Big16.
    const Case cases[] = {
        {"P6\n1 1\n255\n", {1, 128, 255}, {1, 128, 255}},
        {"P6 # made by hand\n# a comment line\n 1\t1 # size\n255\n", {9, 8, 7}, {9, 8, 7}},
        {"P6\n1 1\n1\n", {0, 1, 1}, {0, 255, 255}},
        {"P6\n1 1\n100\n", {50, 100, 1}, {128, 255, 3}},
        {"P6\n1 1\n65535\n", Big16({128, 129, 65535}), {0, 1, 255}},
        {"P6\n1 1\n1000\n", Big16({500, 2, 998}), {128, 1, 254}},
        // The white space after maxval is the last header byte; a sample
        // that looks like white space or '#' is a sample.
        {"P6\n1 1\n255\n", {'\n', '#', ' '}, {'\n', '#', ' '}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        WriteText(folder.File("case.ppm"), c.header, c.samples);
        RgbPicture picture = Load(folder.File("case.ppm"));
        ASSERT_EQ(picture.width, 1);
        EXPECT_EQ(PixelAt(picture, 0, 0), c.expected);
    }
    // The cases above have one pixel; this one shows that several lines follow each other in the
    // right order.
    RgbPicture original = MakePicture(5, 3, Smooth);
    WriteText(folder.File("big.ppm"), "P6\n5 3\n255\n", PlainBytes(original.rgb));
    EXPECT_EQ(Load(folder.File("big.ppm")).rgb, original.rgb);
    // A panorama far longer than wide is within the pixel budget.
    RgbPicture panorama = MakePicture(40000, 2, Smooth);
    WriteText(folder.File("panorama.ppm"), "P6\n40000 2\n255\n", PlainBytes(panorama.rgb));
    EXPECT_EQ(Load(folder.File("panorama.ppm")).rgb, panorama.rgb);
}

// Takes a copy, so the good file can be cut again for another case. The min keeps a length beyond
// the end from padding the file with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

// A PNG announcing a huge picture, cut off after its first line.
void WriteHugePngHeader(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    // At 900 million pixels, three bytes each, the picture would need 2.7 GB.
    png_set_IHDR(png, info, 30000, 30000, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Noise does not compress, so the line goes out as image data at once.
    std::vector<uint8_t> line(30000 * 3);
    uint32_t noise = 1;
    // Unsigned arithmetic wraps by definition, so the noise is the same in each run. The bits
    // above the lowest 16 are used because the low bits of such a generator repeat quickly.
    for (uint8_t& sample : line) sample = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
    png_write_row(png, line.data());
    // png_write_end is left out on purpose: the file gets no IEND chunk and stops in the middle of
    // its image data.
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A TIFF announcing 30000 x 30000 pixels of which one line was written.
void WriteHugeTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 30000u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 30000u);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // With one line to a strip, the line written below is a complete strip, and the other 29999
    // have no data.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 1u);
    std::vector<uint8_t> line(30000, 0);
    TIFFWriteScanline(tiff, line.data(), 0, 0);
    // Closing writes the directory with the tags, without which the file would announce nothing.
    TIFFClose(tiff);
}

// The JPEG's frame header (SOF0) set to 30000 x 30000.
std::vector<uint8_t> WithHugeJpegFrame(std::vector<uint8_t> jpeg) {
    // After the two marker bytes come the length (2 bytes) and the precision (1), so the height is
    // at i + 5 and the width at i + 7, high byte first. 30000 is 0x7530, stored as 75 30. The
    // bound keeps i + 8 inside the vector, and without a marker the bytes come back unchanged.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 30000 >> 8;
            jpeg[i + 6] = jpeg[i + 8] = 30000 & 0xFF;
            break;
        }
    }
    return jpeg;
}

// A file the loader must refuse, and why.
struct RefusedFile {
    // Serves both as the file name in the folder and as the label in a failure report.
    const char* name;
    std::vector<uint8_t> bytes;  // empty: the file is already there (or missing)
    const char* reason;          // a part of the error message
};

// Each file is refused, with an error of one line that begins with its path
// and says why, and leaves no picture.
void ExpectEachRefusedByName(const ScratchFolder& folder,
                             std::initializer_list<RefusedFile> cases) {
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.File(c.name);
        // An empty vector means that nothing is written, so a case can name a file made beforehand
        // or one that does not exist.
        if (!c.bytes.empty()) WriteBytes(path, c.bytes);
        RgbPicture picture;
        std::string error;
        EXPECT_FALSE(LoadPhoto(path, picture, error));
        // rfind with position 0 can match at the start alone, which makes this a test for a
        // prefix.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // A load that fails halfway must not hand back the lines it had already decoded.
        EXPECT_TRUE(picture.rgb.empty());
    }
}

TEST_F(PhotoLoader, DamagedTruncatedAndHugeJpegAndPngFilesAreRefusedByName) {
    RgbPicture original = MakePicture(64, 64, Smooth);
    WriteJpeg(folder.File("good.jpg"), original, {});
    WritePngFile(folder.File("good.png"),
                 {.width = 64, .height = 64, .samples = PlainBytes(original.rgb)});
    const std::vector<uint8_t> jpeg = ReadBytes(folder.File("good.jpg"));
    const std::vector<uint8_t> png = ReadBytes(folder.File("good.png"));
    std::vector<uint8_t> pngBadData = png;
    pngBadData[png.size() / 2] ^= 0x55;  // inside the image data: its checksum fails
    // An eXIf chunk after the header that claims a gigabyte the file does not
    // hold: libpng would take the memory before reading a byte of it.
    const uint8_t claim[] = {0x40, 0, 0, 0, 'e', 'X', 'I', 'f', 'M', 'M', 0, 42};
    std::vector<uint8_t> pngClaim = png;
    // The signature takes 8 bytes. The IHDR chunk takes 25: length 4, type 4, data 13 and checksum
    // 4.
    constexpr std::ptrdiff_t kAfterHeader = 33;  // the signature and IHDR
    pngClaim.insert(pngClaim.begin() + kAfterHeader, std::begin(claim), std::end(claim));
    // The first three bytes stay so that the file is still taken for a JPEG; the rest, up to 200
    // bytes, is filler.
    std::vector<uint8_t> jpegGarbage = Cut(jpeg, 3);
    jpegGarbage.resize(200, 0x42);
    // Must be written before the cases run, since the huge.png case has no bytes of its own.
    WriteHugePngHeader(folder.File("huge.png"));
    ExpectEachRefusedByName(
        folder,
        {
            {"cut.jpg", Cut(jpeg, jpeg.size() * 6 / 10), "JPEG"},
            {"head.jpg", Cut(jpeg, 40), "JPEG"},
            {"garbage.jpg", jpegGarbage, "JPEG"},
            {"huge.jpg", WithHugeJpegFrame(jpeg), "too large"},
            {"cut.png", Cut(png, png.size() * 6 / 10), "PNG"},
            {"head.png", Cut(png, 20), "PNG"},
            {"bad.png", pngBadData, "PNG"},
            {"claim.png", pngClaim, "a chunk of 1073741824 bytes runs past the end of the file"},
            {"huge.png", {}, "too large"},
        });
}

TEST_F(PhotoLoader, DamagedTruncatedAndHugeTiffFilesAreRefusedByName) {
    RgbPicture original = MakePicture(64, 64, Smooth);
    WriteTiffFile(folder.File("good.tif"),
                  {.width = 64, .height = 64, .samples = PlainBytes(original.rgb)});
    const std::vector<uint8_t> tiff = ReadBytes(folder.File("good.tif"));
    WriteHugeTiff(folder.File("huge.tif"));
    // Four named inks, and the NumberOfInks entry changed to five: libtiff
    // reports the disagreement over several lines.
    const std::vector<uint8_t> inks(64 * 64 * 4, 100);
    // The explicit length of 8 keeps the NULs in the string; without it the names would end after
    // "C".
    WriteTiffFile(folder.File("inks.tif"), {.width = 64,
                                            .height = 64,
                                            .samplesPerPixel = 4,
                                            .samples = inks,
                                            .cmyk = true,
                                            .inkNames = std::string("C\0M\0Y\0K\0", 8)});
    std::vector<uint8_t> disagreeing = ReadBytes(folder.File("inks.tif"));
    const uint8_t numberOfInks[] = {0x4E, 0x01, 3, 0, 1, 0, 0, 0, 4, 0};
    // Finds the entry by its bytes, since its place depends on how libtiff lays out the file. The
    // pattern is a little-endian directory entry: tag and type of two bytes each, a count of four,
    // then the value 4.
    auto entry = std::search(disagreeing.begin(), disagreeing.end(), std::begin(numberOfInks),
                             std::end(numberOfInks));
    // Without this check the write below would go past the end of the vector if the entry were not
    // found.
    ASSERT_NE(entry, disagreeing.end());
    // Byte 8 is the low byte of the value, so the file now claims five inks but names four.
    entry[8] = 5;
    // The header of a classic TIFF is 8 bytes long, so head.tif keeps the offset of its directory
    // but not the directory.
    ExpectEachRefusedByName(folder, {
                                        {"cut.tif", Cut(tiff, tiff.size() / 2), "TIFF"},
                                        {"head.tif", Cut(tiff, 8), "TIFF"},
                                        {"huge.tif", {}, "too large"},
                                        {"inks.tif", disagreeing, "NumberOfInks"},
                                    });
}

TEST_F(PhotoLoader, DamagedPpmUnknownEmptyAndMissingFilesAreRefusedByName) {
    std::vector<uint8_t> ppm = {'P', '6', '\n', '4', ' ', '4', '\n', '2', '5', '5', '\n'};
    // An 11-byte header and 48 samples for 4 x 4 pixels. Dropping the last byte leaves 47 samples,
    // the smallest possible shortage.
    ppm.resize(ppm.size() + 4 * 4 * 3, 7);
    // Written here because an empty vector in the list below means that no file is written.
    // missing.jpg relies on that and is never created.
    WriteBytes(folder.File("empty.png"), {});
    // Cut to 6 bytes, the PPM ends after its height and has no maxval. In over.ppm the sample 10
    // is above the maxval 9. huge.ppm claims 270 million pixels and holds no samples.
    ExpectEachRefusedByName(
        folder,
        {
            {"cut.ppm", Cut(ppm, ppm.size() - 1), "truncated PPM"},
            {"nosize.ppm", Cut(ppm, 6), "damaged PPM header"},
            {"maxval0.ppm", {'P', '6', ' ', '1', ' ', '1', ' ', '0', '\n', 0, 0, 0}, "maximum"},
            {"maxval70000.ppm",
             {'P', '6', ' ', '1', ' ', '1', ' ', '7', '0', '0', '0', '0', '\n'},
             "maximum"},
            {"over.ppm", {'P', '6', ' ', '1', ' ', '1', ' ', '9', '\n', 1, 10, 1}, "exceeds"},
            {"huge.ppm",
             {'P', '6', ' ', '3', '0', '0', '0', '0', ' ', '9', '0', '0', '0', ' ', '9', '\n'},
             "too large"},
            {"letter.txt", {'h', 'e', 'l', 'l', 'o'}, "not a JPEG, PNG, TIFF"},
            {"empty.png", {}, "empty"},
            {"missing.jpg", {}, "cannot open"},
        });
}
}  // namespace

namespace {

// Computes the checksum that PNG puts after each chunk, bit by bit and without a table, which is
// fast enough for a few bytes.
uint32_t Crc32(const uint8_t* bytes, std::size_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // The mask replaces a branch: 0 - 1 wraps to all ones and lets the constant through, while
        // 0 - 0 stays zero.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers type and data. That is why `start`
// is taken after the length has been written. Numbers go high byte first, so 13 becomes 00 00 00
// 0D. Empty data is valid and gives a chunk of 12 bytes, as for IEND.
void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    const uint32_t length = uint32_t(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(length >> shift));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = Crc32(png.data() + start, png.size() - start);
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
}

// A PNG of a few dozen bytes that announces a picture and whose image data
// stops after the start of its compressed stream.
void WritePngHeaderOnly(const std::string& path, uint32_t side, uint8_t depth, uint8_t colorType,
                        bool interlaced) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    // Width and height both take `side`, so the picture is square.
    for (int i = 0; i < 2; ++i)
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(side >> shift));
    // These five bytes and the two sizes make up the 13 of an IHDR. The two zeros are PNG's
    // standard compression and filter methods.
    header.insert(header.end(), {depth, colorType, 0, 0, uint8_t(interlaced ? 1 : 0)});
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", {0x78, 0x01});
    AppendChunk(png, "IEND", {});
    WriteBytes(path, png);
}

// Loads the file in a child process; its peak memory in megabytes, and
// whether the load failed with `reason` in the message.
long PeakMegabytesOfLoad(const std::string& path, const std::string& reason, bool& refused) {
    // The kernel records the highest memory use over a process's whole life. In the test process,
    // earlier and larger tests would hide the cost of this load, so a child does it.
    pid_t child = fork();
    if (child == 0) {
        RgbPicture picture;
        std::string error;
        bool loaded = LoadPhoto(path, picture, error);
        bool expected = !loaded && error.find(reason) != std::string::npos;
        if (!expected) std::fprintf(stderr, "loaded: %d, message: %s\n", loaded, error.c_str());
        // _exit skips exit handlers and the flushing of buffers copied from the parent, which
        // could otherwise print test output twice. The exit status carries the verdict back.
        _exit(expected ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child and not a maximum over all children so far.
    wait4(child, &status, 0, &usage);
    // A child that crashes or is killed, for example for lack of memory, does not count as a
    // refusal.
    refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Linux gives ru_maxrss in kilobytes.
    return usage.ru_maxrss / 1024;
}

}  // namespace

// A few bytes of header must not cost the memory of the picture they claim:
// the decoder's own buffers count against the budget, and pixel memory is
// only taken as image data arrives.
TEST_F(PhotoLoader, HeadersOfHugePhotosCostNoMemory) {
    struct Case {
        const char* name;
        uint32_t side;
        uint8_t depth;
        uint8_t colorType;
        bool interlaced;
        const char* reason;
    };
    // The reason shows where each load must stop. The first picture would need 1.6 GB and is
    // refused for its decoding cost. The others, 243 MB and 588 MB of RGB, get past that check and
    // fail when their image data runs out.
    const Case cases[] = {
        // 200 megapixels held whole at 8 bytes a pixel by the decoder.
        {"interlaced16.png", 14142, 16, PNG_COLOR_TYPE_RGBA, true, "MB to decode"},
        {"interlaced8.png", 9000, 8, PNG_COLOR_TYPE_RGB, true, "damaged or truncated"},
        {"plain.png", 14000, 8, PNG_COLOR_TYPE_RGB, false, "damaged or truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder.File(c.name);
        WritePngHeaderOnly(path, c.side, c.depth, c.colorType, c.interlaced);
        bool refused = false;
        // The limit lies below the full pixel size of every case, so a loader that takes all pixel
        // memory from the header's claim fails here.
        EXPECT_LT(PeakMegabytesOfLoad(path, c.reason, refused), 150);
        EXPECT_TRUE(refused);
    }
    // 100 megapixels claimed by a few bytes of PPM header.
    std::string ppm = folder.File("huge.ppm");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child reads it. Its 30 sample bytes are 10 pixels, where the header claims about 300 MB.
    std::ofstream(ppm, std::ios::binary) << "P6\n999 99996\n255\n" << std::string(30, '\x7f');
    bool refused = false;
    EXPECT_LT(PeakMegabytesOfLoad(ppm, "truncated PPM data", refused), 150);
    EXPECT_TRUE(refused);
}
