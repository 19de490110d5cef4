// A photo drawn onto its page as its lines are decoded gives the very page
// the whole decoded photo gives: every orientation tag, odd sizes, the page's
// own turn, colour profiles, 16-bit samples, strips and tiles.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <memory>
#include <tuple>

#include "printhost/photo_loader.h"
#include "printhost/photo_orientation.h"
#include "printhost/tests/photo_fixtures.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Smaller than every photo below once it stands upright (45 x 67 or 53 x 70), so each page is a
// shrunk picture. No photo side is a multiple of a page side.
constexpr int kPageWidth = 31, kPageHeight = 47;

// A portrait page; a photo of the other shape is turned onto it.
PageLayout LayoutFor(int width, int height) {
    // Fit, scale, margins and strips keep their defaults here; PageOfWholePhoto passes on the same
    // fit, so both ways scale alike.
    PageLayout layout;
    layout.photoWidth = width;
    layout.photoHeight = height;
    // Strictly wider: 67 x 45 is turned, 45 x 67 and a square photo are not.
    layout.turn = width > height;
    layout.pageWidth = layout.pictureWidth = kPageWidth;
    layout.pageHeight = layout.pictureHeight = kPageHeight;
    return layout;
}

// Works on its own copy, since Compare still holds the whole photo. The turn comes before the
// scaling, because the picture's sides are those of the upright page.
RgbPicture PageOfWholePhoto(RgbPicture photo) {
    const PageLayout layout = LayoutFor(photo.width, photo.height);
    if (layout.turn) ApplyExifOrientation(photo, 6);
    return MakePagePicture(photo, layout.pictureWidth, layout.pictureHeight, layout.fit);
}

// Each channel has its own formula, so a swapped channel or a misplaced pixel shows. Pixel (2, 3)
// gives 23, 46, 13 and pixel (3, 2) gives 27, 46, 9: green is symmetric in x and y, so it takes
// red and blue to reveal swapped sides.
auto Busy = [](int x, int y) {
    return std::tuple{(x * 7 + y * 3) & 0xFF, (x * y + 40) & 0xFF, (x ^ (y * 5)) & 0xFF};
};

std::vector<uint8_t> Samples16(const RgbPicture& picture, bool bigEndian) {
    std::vector<uint8_t> samples;
    for (uint8_t v : picture.rgb) {
        // Multiplying by 257 repeats the byte in both halves; the small addition makes the halves
        // differ, so that mixed-up byte order shows. 18 becomes 0x1212 and then 0x1214.
        const uint16_t wide = uint16_t(v * 257 + (v & 7));
        const uint8_t high = uint8_t(wide >> 8), low = uint8_t(wide & 0xFF);
        // PNG and PPM store the high byte first; the TIFF case asks for the low byte first.
        samples.push_back(bigEndian ? high : low);
        samples.push_back(bigEndian ? low : high);
    }
    return samples;
}

// Primaries far wider than those of sRGB and a 1.8 curve make the conversion change the pixels
// clearly, so a profile applied on only one of the two ways would show.
std::vector<uint8_t> WideProfile() {
    const cmsCIExyY white{0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    // One curve serves all three channels, hence the single free; the profile has its own copies
    // by then.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    // With a null buffer the call only reports the size needed; the second call fills the buffer.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

class PhotoOnPage : public ::testing::Test {
  protected:
    // The page picture both ways; `drawn` tells whether the lines went
    // straight onto the page.
    void Compare(const std::string& name, const std::string& path, bool drawn) {
        RgbPicture whole, onPage;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(path, 0, PhotoReading{}, whole, details, error)) << error;
        // Without an onPage callback the photo must come back whole. The same details object goes
        // into the second load, which has to set the flag itself.
        EXPECT_FALSE(details.onPage);
        PhotoReading reading;
        // Gets the photo's sides and fills in the layout to draw by. Offering it does not force
        // drawing: a photo may still come back whole, which `drawn` checks.
        reading.onPage = [](int width, int height, PageLayout& layout) {
            layout = LayoutFor(width, height);
            return true;
        };
        ASSERT_TRUE(LoadPhotoPage(path, 0, reading, onPage, details, error)) << error;
        // A failed ASSERT leaves only Compare, not the calling test, so the remaining tags and
        // cases still run.
        ASSERT_EQ(details.onPage, drawn) << name;
        if (!drawn) return;
        // LayoutFor decides the turn from the sides it is given, so they must be those of the
        // whole decoded photo, not the stored ones where a tag swaps them.
        EXPECT_EQ(details.layout.photoWidth, whole.width) << name;
        EXPECT_EQ(details.layout.photoHeight, whole.height) << name;
        RgbPicture expected = PageOfWholePhoto(whole);
        ASSERT_EQ(onPage.width, expected.width) << name;
        ASSERT_EQ(onPage.height, expected.height) << name;
        EXPECT_TRUE(onPage.rgb == expected.rgb) << name;
    }

    ScratchFolder folder;
};

TEST_F(PhotoOnPage, EveryOrientationTagOfPngAndTiff) {
    const RgbPicture stored = MakePicture(67, 45, Busy);
    // Tags 5 to 8 swap the sides: 67 x 45 becomes 45 x 67, which needs no turn onto the page. Tags
    // 1 to 4 leave it wide, so the page's turn is added to the tag's.
    for (int tag = 1; tag <= 8; ++tag) {
        const std::string png = folder.File("tag" + std::to_string(tag) + ".png");
        WritePngFile(png, {.width = stored.width,
                           .height = stored.height,
                           .samples = PlainBytes(stored.rgb),
                           .exif = {.orientation = tag}});
        Compare("PNG, tag " + std::to_string(tag), png, true);
        // 0 writes strips. Tiles of 16 fit neither side evenly: 67 leaves a last column 3 pixels
        // wide, 45 a last row 13 lines high. Both rounds use the same file name.
        for (int tileSide : {0, 16}) {
            const std::string tiff = folder.File("tag" + std::to_string(tag) + ".tif");
            WriteTiffFile(tiff, {.width = stored.width,
                                 .height = stored.height,
                                 .samples = PlainBytes(stored.rgb),
                                 .orientation = tag,
                                 .tileSide = tileSide});
            Compare("TIFF, tag " + std::to_string(tag) + (tileSide ? ", tiles" : ", strips"), tiff,
                    true);
        }
    }
}

TEST_F(PhotoOnPage, PngAndTiffOfEveryKindOfSamples) {
    const RgbPicture stored = MakePicture(53, 70, Busy);
    const std::vector<uint8_t> profile = WideProfile();
    std::vector<uint8_t> withAlpha;
    for (std::size_t i = 0; i < stored.rgb.size(); i += 3) {
        withAlpha.insert(withAlpha.end(), stored.rgb.begin() + i, stored.rgb.begin() + i + 3);
        // i steps by 3, so pixel n gets alpha 5n modulo 256: pixel 52 gets 260 - 256 = 4.
        withAlpha.push_back(uint8_t(i * 5 / 3));
    }
    struct Case {
        const char* name;
        PngLayout png;  // empty: the TIFF is written
        TiffLayout tiff;
        // No case below overrides this, so even the interlaced PNG has to be drawn onto the page.
        bool drawn = true;
    } cases[] = {
        {"PNG of 16 bits with a profile",
         {.width = 53,
          .height = 70,
          .bitDepth = 16,
          .samples = Samples16(stored, true),
          .iccProfile = profile,
          .exif = {.orientation = 8}}},
        {"PNG with alpha",
         {.width = 53,
          .height = 70,
          .colorType = PNG_COLOR_TYPE_RGBA,
          .samples = withAlpha,
          .exif = {.orientation = 6}}},
        {"interlaced PNG",
         {.width = 53,
          .height = 70,
          .interlaced = true,
          .samples = PlainBytes(stored.rgb),
          .exif = {.orientation = 3}}},
        {"TIFF of 16 bits with a profile",
         {},
         {.width = 53,
          .height = 70,
          .samples = Samples16(stored, false),
          .orientation = 5,
          .iccProfile = profile,
          .bitsPerSample = 16}},
        {"TIFF with a profile, in tiles",
         {},
         {.width = 53,
          .height = 70,
          .samples = PlainBytes(stored.rgb),
          .orientation = 7,
          .iccProfile = profile,
          .tileSide = 32}},
    };
    for (const Case& c : cases) {
        // A width of 0 marks the empty PNG layout, which selects the TIFF.
        const std::string path = folder.File(c.png.width ? "photo.png" : "photo.tif");
        if (c.png.width) {
            WritePngFile(path, c.png);
        } else {
            WriteTiffFile(path, c.tiff);
        }
        Compare(c.name, path, c.drawn);
    }
}

TEST_F(PhotoOnPage, PpmOfEightAndSixteenBits) {
    const RgbPicture stored = MakePicture(53, 70, Busy);
    for (bool sixteen : {false, true}) {
        const std::string path = folder.File("photo.ppm");
        std::vector<uint8_t> bytes;
        // The largest value sets the sample size: 255 means one byte, 65535 two. The pixels start
        // right after the single newline that ends the header.
        const std::string header = "P6\n53 70\n" + std::string(sixteen ? "65535" : "255") + "\n";
        bytes.assign(header.begin(), header.end());
        const std::vector<uint8_t> samples =
            sixteen ? Samples16(stored, true) : PlainBytes(stored.rgb);
        bytes.insert(bytes.end(), samples.begin(), samples.end());
        WriteBytes(path, bytes);
        Compare(sixteen ? "PPM of 16 bits" : "PPM", path, true);
    }
}

// An eXIf chunk after the pixels tells their orientation only once they are
// all read: such a photo is read whole, and turned all the same.
TEST_F(PhotoOnPage, APngWhoseOrientationFollowsItsPixelsIsReadWhole) {
    const RgbPicture stored = MakePicture(67, 45, Busy);
    const std::string path = folder.File("late.png");
    WritePngFile(
        path, {.width = stored.width, .height = stored.height, .samples = PlainBytes(stored.rgb)});
    std::vector<uint8_t> bytes = ReadBytes(path);
    const std::vector<uint8_t> block = ExifBlock({.orientation = 6});
    std::vector<uint8_t> chunk = {'e', 'X', 'I', 'f'};
    chunk.insert(chunk.end(), block.begin() + 6, block.end());  // without "Exif\0\0"
    // A PNG chunk's length counts its data only, without the four bytes of the type.
    const uint32_t length = uint32_t(chunk.size() - 4);
    // The checksum covers type and data but not the length, so it is taken before the length is
    // put in front.
    const uint32_t crc = uint32_t(crc32(0, chunk.data(), uInt(chunk.size())));
    std::vector<uint8_t> framed = {uint8_t(length >> 24), uint8_t(length >> 16),
                                   uint8_t(length >> 8), uint8_t(length)};
    framed.insert(framed.end(), chunk.begin(), chunk.end());
    for (int shift : {24, 16, 8, 0}) framed.push_back(uint8_t(crc >> shift));
    // The closing IEND chunk has no data: 4 bytes of length, 4 of type, 4 of checksum. Inserting
    // in front of it puts the eXIf chunk behind the pixels and keeps IEND last.
    constexpr std::size_t kEndChunkBytes = 12;
    bytes.insert(bytes.end() - kEndChunkBytes, framed.begin(), framed.end());
    WriteBytes(path, bytes);
    Compare("eXIf after the pixels", path, false);
    // Compare stops once it sees that nothing was drawn, so the turn itself is checked here: tag 6
    // makes the 67 x 45 photo 45 wide.
    RgbPicture whole;
    std::string error;
    ASSERT_TRUE(LoadPhoto(path, whole, error)) << error;
    EXPECT_EQ(whole.width, stored.height);  // turned by the late tag
}

}  // namespace
