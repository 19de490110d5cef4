// Colour-managed photos: the same colours saved in sRGB, Adobe RGB and a wide
// gamut space, each with its profile embedded, load as the same sRGB pixels
// in every file format; a damaged profile gives a warning and sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "printhost/photo_loader.h"
#include "printhost/tests/photo_fixtures.h"

// The cases name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// lcms2 profile handles are plain void pointers, so a unique_ptr to void with this deleter can own
// them.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// Saves in two passes: with no buffer lcms2 only reports the size, then the second call fills a
// vector of that size.
std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    return bytes;
}

// The wide-gamut space of raw converters: ROMM primaries, D50, gamma 1.8.
Profile WideGamutProfile() {
    cmsCIExyY white{0.3457, 0.3585, 1.0};
    cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    // One curve serves all three channels, so it is freed once. The profile keeps its own copy,
    // which lets the curve go before the profile is used.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return profile;
}

Profile OpenProfile(const std::vector<uint8_t>& bytes) {
    return Profile(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

// Eight patches: saturated primaries and secondaries, skin, greys.
const uint8_t kPatches[8][3] = {{200, 30, 40},   {30, 160, 60},   {40, 60, 190}, {240, 220, 60},
                                {128, 128, 128}, {250, 250, 250}, {20, 20, 20},  {230, 150, 120}};

// The row is ignored, so both lines show the same eight patches: 16 pixels, 48 samples.
RgbPicture SrgbPatches() {
    return MakePicture(8, 2, [](int x, int) {
        return std::tuple{kPatches[x][0], kPatches[x][1], kPatches[x][2]};
    });
}

enum class Format { Jpeg, Png8, Png16, Tiff, Tiff16 };

// The patches in the space of `profile`, in the format's samples: 8 bits,
// or 16 bits big-endian (PNG) or in the host's order (TIFF).
std::vector<uint8_t> PatchesIn(const std::vector<uint8_t>& profile, Format format) {
    // The patches start as sRGB and are converted into the target space, so a loader that honours
    // the embedded profile must arrive back at SrgbPatches.
    Profile srgb(cmsCreate_sRGBProfile()), target = OpenProfile(profile);
    const bool sixteen = format == Format::Png16 || format == Format::Tiff16;
    // The _SE type swaps the two bytes of each sample, which gives PNG its big-endian order on a
    // little-endian host. TIFF takes the host's order unswapped.
    const cmsUInt32Number samples = format == Format::Png16 ? TYPE_RGB_16_SE
                                    : sixteen               ? TYPE_RGB_16
                                                            : TYPE_RGB_8;
    cmsHTRANSFORM transform = cmsCreateTransform(srgb.get(), TYPE_RGB_8, target.get(), samples,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    RgbPicture patches = SrgbPatches();
    // 48 samples take 48 bytes at 8 bits and 96 at 16 bits.
    std::vector<uint8_t> out(patches.rgb.size() * (sixteen ? 2 : 1));
    // The count is in pixels, not bytes: 8 x 2 = 16.
    cmsDoTransform(transform, patches.rgb.data(), out.data(), 16);
    cmsDeleteTransform(transform);
    return out;
}

// The largest colour difference (CIE 1976) between two sRGB pictures.
double WorstDeltaE(const RgbPicture& a, const RgbPicture& b) {
    Profile srgb(cmsCreate_sRGBProfile()), lab(cmsCreateLab4Profile(nullptr));
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
    double worst = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        cmsCIELab la{}, lb{};
        cmsDoTransform(toLab, &a.rgb[i], &la, 1);
        cmsDoTransform(toLab, &b.rgb[i], &lb, 1);
        worst = std::max(worst, cmsDeltaE(&la, &lb));
    }
    cmsDeleteTransform(toLab);
    return worst;
}

// A file that cannot be opened gives an empty vector, which the test's check for an empty profile
// turns into a failure.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Only stores and tags: `samples` must already be in the space of `profile` and have the depth of
// `format`, as PatchesIn returns them. A profile that does not match the samples is embedded all
// the same, which the damaged-profile test uses.
void WritePatches(const std::string& path, Format format, const std::vector<uint8_t>& profile,
                  const std::vector<uint8_t>& samples) {
    switch (format) {
        case Format::Jpeg: {
            RgbPicture picture;
            AllocatePicture(picture, 8, 2);
            picture.rgb.assign(samples.begin(), samples.end());
            // JPEG is lossy even at quality 100, so the tests compare with a tolerance and not
            // byte for byte.
            WriteJpeg(path, picture, {.quality = 100, .iccProfile = profile});
            break;
        }
        case Format::Png8:
        case Format::Png16:
            WritePngFile(path, {.width = 8,
                                .height = 2,
                                .bitDepth = format == Format::Png16 ? 16 : 8,
                                .samples = samples,
                                .iccProfile = profile});
            break;
        case Format::Tiff:
        case Format::Tiff16:
            WriteTiffFile(path, {.width = 8,
                                 .height = 2,
                                 .samples = samples,
                                 .iccProfile = profile,
                                 .bitsPerSample = format == Format::Tiff16 ? 16 : 8});
            break;
    }
}

class PhotoColour : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so the two tests do not share a folder.
    ScratchFolder folder;
};

// Runs every profile with every format, 3 x 5 = 15 files, against one expected picture. The trace
// names the pair, since the checks themselves are the same for all of them.
TEST_F(PhotoColour, PatchesWithTheirProfilesLoadAsTheSameSrgb) {
    Profile srgb(cmsCreate_sRGBProfile());
    Profile wide = WideGamutProfile();
    // Two profiles are built in memory, but Adobe RGB is read from the system's colour folder and
    // has to be installed there for the test to pass.
    const std::pair<const char*, std::vector<uint8_t>> profiles[] = {
        {"sRGB", SavedProfile(srgb.get())},
        {"Adobe RGB", FileBytes("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")},
        {"wide gamut", SavedProfile(wide.get())},
    };
    const std::pair<const char*, Format> formats[] = {{"jpg", Format::Jpeg},
                                                      {"png", Format::Png8},
                                                      {"16.png", Format::Png16},
                                                      {"tif", Format::Tiff},
                                                      {"16.tif", Format::Tiff16}};
    const RgbPicture expected = SrgbPatches();
    for (const auto& [profileName, profile] : profiles) {
        ASSERT_FALSE(profile.empty()) << profileName;
        for (const auto& [extension, format] : formats) {
            SCOPED_TRACE(std::string(profileName) + " " + extension);
            // The name depends on the format alone, so each profile's round writes over the files
            // of the round before.
            std::string path = folder.File(std::string("patches.") + extension);
            std::vector<uint8_t> samples = PatchesIn(profile, format);
            WritePatches(path, format, profile, samples);
            RgbPicture loaded;
            PhotoDetails details;
            std::string error;
            ASSERT_TRUE(LoadPhotoPage(path, 0, RenderingIntent::Perceptual, loaded, details, error))
                << error;
            // No warning may appear: with one, the loader could have set the profile aside and
            // taken the pixels as sRGB.
            EXPECT_TRUE(details.warnings.empty());
            // The limit holds for the worst patch and leaves room for 8-bit rounding and the JPEG
            // loss.
            EXPECT_LT(WorstDeltaE(loaded, expected), 2.5);
        }
    }
}

TEST_F(PhotoColour, DamagedOrForeignProfilesWarnAndKeepThePixels) {
    // 400 equal bytes are longer than the 128-byte ICC header but lack its "acsp" signature, so
    // they cannot be read as a profile.
    std::vector<uint8_t> damaged(400, 0x5A);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // This one is a well-formed profile, but for a single grey channel, so it cannot describe RGB
    // pixels. It covers a different refusal from the damaged bytes.
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"damaged", damaged}, {"not for RGB", SavedProfile(grey.get())}};
    const RgbPicture patches = SrgbPatches();
    for (const auto& [name, profile] : cases) {
        SCOPED_TRACE(name);
        // (libpng itself drops such profiles; JPEG passes them on.)
        std::string path = folder.File("patches.jpg");
        // The patches go in as plain sRGB without conversion, so a loader that sets the profile
        // aside returns them almost unchanged; only the JPEG loss remains.
        WritePatches(path, Format::Jpeg, profile, PlainBytes(patches.rgb));
        RgbPicture loaded;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(path, 0, RenderingIntent::Perceptual, loaded, details, error));
        EXPECT_LT(WorstDeltaE(loaded, patches), 1.5);
        // An ASSERT and not an EXPECT, because the next line reads the first warning and must not
        // run on an empty list. Exactly one is wanted, so a repeated warning fails too.
        ASSERT_EQ(details.warnings.size(), 1u);
        EXPECT_NE(details.warnings[0].find("taken as sRGB"), std::string::npos);
    }
}

}  // namespace
