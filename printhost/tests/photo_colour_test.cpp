// Colour-managed photos: the same colours saved in sRGB, Adobe RGB and a wide
// gamut space, each with its profile embedded, load as the same sRGB pixels
// in every file format; a camera's Adobe RGB named only by EXIF, CMYK and
// grey profiles, an assigned profile and no colour management at all; a
// damaged profile gives a warning and sRGB.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "printhost/host_job.h"
#include "printhost/photo_loader.h"
#include "printhost/print_proof.h"
#include "printhost/tests/photo_fixtures.h"

// The cases name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A cmsHPROFILE is a plain void pointer, which the default deleter can't handle. unique_ptr skips
// this call for a null pointer, so a profile that failed to open needs no special care.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// The first save has no buffer and only reports the size needed; the second fills a vector of that
// size.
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
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile holds its own copy of the curve, so it can be freed here. It is freed once,
    // though all three channels named it.
    cmsFreeToneCurve(gamma);
    return profile;
}

// Gives a null Profile when LittleCMS can't read the bytes. LittleCMS copies them on opening, so
// the vector need not outlive the profile.
Profile OpenProfile(const std::vector<uint8_t>& bytes) {
    return Profile(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

// Eight patches: saturated primaries and secondaries, skin, greys.
const uint8_t kPatches[8][3] = {{200, 30, 40},   {30, 160, 60},   {40, 60, 190}, {240, 220, 60},
                                {128, 128, 128}, {250, 250, 250}, {20, 20, 20},  {230, 150, 120}};

// The colour depends on x alone, so both rows show the same eight patches, 16 pixels in all.
RgbPicture SrgbPatches() {
    return MakePicture(8, 2, [](int x, int) {
        return std::tuple{kPatches[x][0], kPatches[x][1], kPatches[x][2]};
    });
}

enum class Format { Jpeg, Png8, Png16, Tiff, Tiff16 };

// The patches in the space of `profile`, in the format's samples: 8 bits,
// or 16 bits big-endian (PNG) or in the host's order (TIFF).
std::vector<uint8_t> PatchesIn(const std::vector<uint8_t>& profile, Format format) {
    Profile srgb(cmsCreate_sRGBProfile()), target = OpenProfile(profile);
    const bool sixteen = format == Format::Png16 || format == Format::Tiff16;
    // The _SE format swaps the two bytes of each sample, which on a little-endian host gives the
    // big-endian order that PNG stores.
    const cmsUInt32Number samples = format == Format::Png16 ? TYPE_RGB_16_SE
                                    : sixteen               ? TYPE_RGB_16
                                                            : TYPE_RGB_8;
    cmsHTRANSFORM transform = cmsCreateTransform(srgb.get(), TYPE_RGB_8, target.get(), samples,
                                                 INTENT_RELATIVE_COLORIMETRIC, 0);
    RgbPicture patches = SrgbPatches();
    // 16 pixels of 3 samples make 48 bytes, or 96 with two bytes a sample.
    std::vector<uint8_t> out(patches.rgb.size() * (sixteen ? 2 : 1));
    // The last argument counts pixels, not bytes: 8 columns times 2 rows.
    cmsDoTransform(transform, patches.rgb.data(), out.data(), 16);
    cmsDeleteTransform(transform);
    return out;
}

// The largest colour difference (CIE 1976) between two sRGB pictures.
double WorstDeltaE(const RgbPicture& a, const RgbPicture& b) {
    Profile srgb(cmsCreate_sRGBProfile()), lab(cmsCreateLab4Profile(nullptr));
    // Lab as doubles, so that the measurement adds no rounding of its own to the 8-bit values
    // compared.
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, 0);
    double worst = 0;
    // Steps through whole pixels by the size of `a`, so `b` must be at least as large.
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        cmsCIELab la{}, lb{};
        cmsDoTransform(toLab, &a.rgb[i], &la, 1);
        cmsDoTransform(toLab, &b.rgb[i], &lb, 1);
        worst = std::max(worst, cmsDeltaE(&la, &lb));
    }
    cmsDeleteTransform(toLab);
    return worst;
}

// A file that can't be opened gives an empty vector, so a test can tell a profile that isn't
// installed from a conversion that went wrong.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the 8 by 2 patches with the profile embedded. `samples` must already be in the layout
// PatchesIn makes for the same format, as nothing is converted here.
void WritePatches(const std::string& path, Format format, const std::vector<uint8_t>& profile,
                  const std::vector<uint8_t>& samples) {
    switch (format) {
        case Format::Jpeg: {
            RgbPicture picture;
            AllocatePicture(picture, 8, 2);
            // JPEG takes one byte a sample here, so the 48 bytes of the patches fit the picture as
            // they are.
            picture.rgb.assign(samples.begin(), samples.end());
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

// GoogleTest builds a new fixture for each test, so each one starts with a ScratchFolder of its
// own.
class PhotoColour : public ::testing::Test {
  protected:
    ScratchFolder folder;
};

// Each patch set is first converted from sRGB into the profile's space and then saved with that
// profile. Loading has to undo the conversion, so every pairing of profile and format is held
// against the same sRGB patches.
TEST_F(PhotoColour, PatchesWithTheirProfilesLoadAsTheSameSrgb) {
    Profile srgb(cmsCreate_sRGBProfile());
    Profile wide = WideGamutProfile();
    const std::pair<const char*, std::vector<uint8_t>> profiles[] = {
        {"sRGB", SavedProfile(srgb.get())},
        {"Adobe RGB", FileBytes("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc")},
        {"wide gamut", SavedProfile(wide.get())},
    };
    // The first part becomes the end of the file name: "16.png" gives patches.16.png, which keeps
    // it apart from the 8-bit patches.png and still ends in .png.
    const std::pair<const char*, Format> formats[] = {{"jpg", Format::Jpeg},
                                                      {"png", Format::Png8},
                                                      {"16.png", Format::Png16},
                                                      {"tif", Format::Tiff},
                                                      {"16.tif", Format::Tiff16}};
    const RgbPicture expected = SrgbPatches();
    for (const auto& [profileName, profile] : profiles) {
        // Stops here when the Adobe RGB file is not installed, before an empty profile is embedded
        // and the failure looks like one of the loader.
        ASSERT_FALSE(profile.empty()) << profileName;
        for (const auto& [extension, format] : formats) {
            SCOPED_TRACE(std::string(profileName) + " " + extension);
            std::string path = folder.File(std::string("patches.") + extension);
            std::vector<uint8_t> samples = PatchesIn(profile, format);
            WritePatches(path, format, profile, samples);
            RgbPicture loaded;
            PhotoDetails details;
            std::string error;
            ASSERT_TRUE(LoadPhotoPage(path, 0, RenderingIntent::Perceptual, loaded, details, error))
                << error;
            EXPECT_TRUE(details.warnings.empty());
            // The limit holds for the worst of the 16 pixels, so a single wrong patch fails the
            // test where a mean could hide it.
            EXPECT_LT(WorstDeltaE(loaded, expected), 2.5);
        }
    }
}

TEST_F(PhotoColour, DamagedOrForeignProfilesWarnAndKeepThePixels) {
    // 400 bytes of one value can't be a profile: an ICC header needs the signature "acsp" at byte
    // 36.
    std::vector<uint8_t> damaged(400, 0x5A);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // A sound profile, but for data with one channel, so it can't describe the three channels of
    // the JPEG it is embedded in.
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"damaged", damaged}, {"not for RGB", SavedProfile(grey.get())}};
    const RgbPicture patches = SrgbPatches();
    for (const auto& [name, profile] : cases) {
        SCOPED_TRACE(name);
        // (libpng itself drops such profiles; JPEG passes them on.)
        std::string path = folder.File("patches.jpg");
        WritePatches(path, Format::Jpeg, profile, PlainBytes(patches.rgb));
        RgbPicture loaded;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(path, 0, RenderingIntent::Perceptual, loaded, details, error));
        // The pixels must come back as they were stored, apart from JPEG loss; a profile that
        // can't be used must not change the colours.
        EXPECT_LT(WorstDeltaE(loaded, patches), 1.5);
        // Exactly one warning: the user is told of the profile, and told once.
        ASSERT_EQ(details.warnings.size(), 1u);
        EXPECT_NE(details.warnings[0].find("taken as sRGB"), std::string::npos);
    }
}

const char kAdobeRgbFile[] = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
const char kCmykFile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A photo-like picture with saturated colours, where colour spaces differ most.
RgbPicture Scene(int width, int height) {
    return MakePicture(width, height, [=](int x, int y) {
        // Cuts the height into six equal bands, numbered from 0: at height 900, rows 0 to 149 are
        // band 0 and row 899 gives 5394 / 900 = 5.
        const int band = 6 * y / height;
        // A ramp from left to right that stops just short of full: at width 1200 the last column
        // gives 255 * 1199 / 1200 = 254.
        const int v = 255 * x / width;
        // Ramps of red, green, blue and yellow, then a flat skin tone, then a grey ramp.
        const int hues[6][3] = {{v, 20, 30}, {20, v, 40},     {30, 40, v},
                                {v, v, 40},  {230, 150, 120}, {v, v, v}};
        return std::tuple{hues[band][0], hues[band][1], hues[band][2]};
    });
}

// The picture's samples converted between two profiles by LittleCMS itself.
std::vector<uint8_t> Converted(const std::vector<uint8_t>& samples, cmsHPROFILE from,
                               cmsUInt32Number fromFormat, cmsHPROFILE to, cmsUInt32Number toFormat,
                               std::size_t pixels) {
    // Channels plus extra channels equal the bytes of a pixel only for formats with 8-bit samples:
    // 3 for TYPE_RGB_8, 4 for TYPE_CMYK_8. A 16-bit format would need twice the room.
    const std::size_t outBytes = T_CHANNELS(toFormat) + T_EXTRA(toFormat);
    std::vector<uint8_t> out(pixels * outBytes);
    // The loaded photos are measured against this result, so another intent or flag here would
    // shift the expected values of the tests that use it.
    cmsHTRANSFORM transform = cmsCreateTransform(from, fromFormat, to, toFormat, INTENT_PERCEPTUAL,
                                                 cmsFLAGS_BLACKPOINTCOMPENSATION);
    EXPECT_NE(transform, nullptr);
    cmsDoTransform(transform, samples.data(), out.data(), cmsUInt32Number(pixels));
    cmsDeleteTransform(transform);
    return out;
}

// The mean absolute difference per sample, on the scale of 0 to 255. If `a` is empty the result is
// 0 / 0, not a number, and a comparison with any limit then fails.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    // Stops at the shorter vector, because a size mismatch is only recorded above and doesn't end
    // the function.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        sum += std::abs(int(a[i]) - int(b[i]));
    }
    return sum / double(a.size());
}

RgbPicture LoadWith(const std::string& path, const PhotoReading& reading,
                    std::vector<std::string>* warnings = nullptr) {
    RgbPicture picture;
    PhotoDetails details;
    std::string error;
    // Records a failed load without stopping, so the caller still gets a picture, and its own
    // comparisons run after that.
    EXPECT_TRUE(LoadPhotoPage(path, 0, reading, picture, details, error)) << error;
    if (warnings) *warnings = details.warnings;
    return picture;
}

// Takes the photo by value because it is moved into ProofOfPhoto; the caller's picture stays
// usable for later comparisons.
RgbPicture ProofOf(RgbPicture photo) {
    PrintOptions options;
    options.paper = "5x7";
    PDDevMode settings{};
    OrientationChoice orientation{};
    std::string error;
    EXPECT_TRUE(BuildJobSettings(options, DriverLibrary(""), settings, orientation, error));
    RgbPicture proof;
    std::vector<std::string> warnings;
    EXPECT_TRUE(ProofOfPhoto(std::move(photo), settings, DriverLibrary(""), orientation,
                             PageFit::Fill, proof, warnings, error))
        << error;
    return proof;
}

// A camera set to Adobe RGB marks it in EXIF only: ColorSpace "Uncalibrated"
// with the interoperability index R03 (or, from some cameras, ColorSpace 2).
// Such a photo loads and proves as the same pixels with the profile embedded;
// sRGB marks and no marks leave the values as they are.
TEST_F(PhotoColour, CameraAdobeRgbNamedByExifIsTakenAsAdobeRgb) {
    const std::vector<uint8_t> adobe = FileBytes(kAdobeRgbFile);
    ASSERT_FALSE(adobe.empty());
    Profile srgb(cmsCreate_sRGBProfile()), adobeProfile = OpenProfile(adobe);
    const RgbPicture scene = Scene(1200, 900);
    RgbPicture inAdobe;
    AllocatePicture(inAdobe, scene.width, scene.height);
    const std::vector<uint8_t> samples =
        Converted(PlainBytes(scene.rgb), srgb.get(), TYPE_RGB_8, adobeProfile.get(), TYPE_RGB_8,
                  std::size_t(scene.width) * scene.height);
    // Copies into the buffer AllocatePicture made, so the picture keeps the scene's size and holds
    // Adobe RGB values with nothing in it to say so.
    std::copy(samples.begin(), samples.end(), inAdobe.rgb.begin());

    WriteJpeg(folder.File("embedded.jpg"), inAdobe, {.quality = 98, .iccProfile = adobe});
    const RgbPicture embedded = LoadWith(folder.File("embedded.jpg"), {});
    // Made once, as each Adobe RGB case below is compared with the same proof.
    const RgbPicture embeddedProof = ProofOf(embedded);
    struct Case {
        const char* name;
        ExifFields exif;
        bool adobe;
    };
    const Case cases[] = {
        {"Uncalibrated, R03", {.colourSpace = 0xFFFF, .interopIndex = "R03"}, true},
        {"ColorSpace 2", {.colourSpace = 2}, true},
        {"big-endian", {.colourSpace = 0xFFFF, .interopIndex = "R03", .bigEndian = true}, true},
        {"sRGB", {.colourSpace = 1, .interopIndex = "R98"}, false},
        {"Uncalibrated alone", {.colourSpace = 0xFFFF}, false},
        {"no ColorSpace", {.orientation = 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteJpeg(folder.File("camera.jpg"), inAdobe, {.quality = 98, .exif = c.exif});
        std::vector<std::string> warnings;
        const RgbPicture loaded = LoadWith(folder.File("camera.jpg"), {}, &warnings);
        EXPECT_TRUE(warnings.empty());
        if (c.adobe) {
            // Both files hold the same pixels at the same quality, so JPEG loss is alike in both
            // and the difference shows how the colours were read.
            EXPECT_LT(MeanDifference(PlainBytes(loaded.rgb), PlainBytes(embedded.rgb)), 1.0);
            EXPECT_LT(
                MeanDifference(PlainBytes(ProofOf(loaded).rgb), PlainBytes(embeddedProof.rgb)),
                1.0);
        } else {
            // Compared with the values as stored, not with the scene: no conversion may have
            // happened, and the limit leaves room for JPEG loss.
            EXPECT_LT(MeanDifference(PlainBytes(loaded.rgb), PlainBytes(inAdobe.rgb)), 1.0);
        }
    }
}

// Four-colour photos convert through their CMYK profile, as LittleCMS
// converts the same samples.
TEST_F(PhotoColour, CmykProfilesAreHonoured) {
    const std::vector<uint8_t> cmykProfile = FileBytes(kCmykFile);
    ASSERT_FALSE(cmykProfile.empty()) << kCmykFile;
    Profile srgb(cmsCreate_sRGBProfile()), cmyk = OpenProfile(cmykProfile);
    // The conversions below name TYPE_CMYK_8, which fits only a profile whose colour space is
    // CMYK.
    ASSERT_EQ(cmsGetColorSpace(cmyk.get()), cmsSigCmykData);
    const int width = 240, height = 120;
    const std::size_t pixels = std::size_t(width) * height;
    const RgbPicture scene = Scene(width, height);
    // The scene's inks, stored as the file keeps them.
    const std::vector<uint8_t> inks =
        Converted(PlainBytes(scene.rgb), srgb.get(), TYPE_RGB_8, cmyk.get(), TYPE_CMYK_8, pixels);
    std::vector<uint8_t> invertedInks(inks);
    // The JPEG gets its inks inverted, as Adobe programs store them, so no ink is 255 and full ink
    // is 0. The TIFF files below get the inks as they are.
    for (uint8_t& ink : invertedInks) ink = uint8_t(255 - ink);
    // Starts from the inks and not from the scene, since colours that the inks can't reach were
    // already changed on the way to CMYK.
    const std::vector<uint8_t> expected =
        Converted(inks, cmyk.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8, pixels);

    // Gives the writer only the width and height; the samples come from the `cmyk` field.
    RgbPicture shape;
    AllocatePicture(shape, width, height);
    WriteJpeg(folder.File("cmyk.jpg"), shape,
              {.quality = 100, .iccProfile = cmykProfile, .cmyk = invertedInks});
    WriteTiffFile(folder.File("cmyk.tif"), {.width = width,
                                            .height = height,
                                            .samplesPerPixel = 4,
                                            .samples = inks,
                                            .iccProfile = cmykProfile,
                                            .cmyk = true});
    WriteTiffFile(
        folder.File("plain.tif"),
        {.width = width, .height = height, .samplesPerPixel = 4, .samples = inks, .cmyk = true});
    // The same inks without a profile, as the yardstick for a load in which the profile had no
    // part.
    const std::vector<uint8_t> plain = PlainBytes(LoadWith(folder.File("plain.tif"), {}).rgb);
    for (const char* file : {"cmyk.jpg", "cmyk.tif"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> warnings;
        const RgbPicture loaded = LoadWith(folder.File(file), {}, &warnings);
        // The message is evaluated only when the check fails, and then there is at least one
        // warning to show.
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        EXPECT_LT(MeanDifference(PlainBytes(loaded.rgb), expected), 2.0);
        // What the inks' plain complement gives instead.
        EXPECT_GT(MeanDifference(plain, expected), 5.0);
    }

    // Inks in planes of their own are read by libtiff alone, without their
    // profile: said so.
    WriteTiffFile(folder.File("planes.tif"), {.width = width,
                                              .height = height,
                                              .samplesPerPixel = 4,
                                              .samples = inks,
                                              .iccProfile = cmykProfile,
                                              .cmyk = true,
                                              .separatePlanes = true});
    std::vector<std::string> warnings;
    // Equal to the last byte, because neither file is converted through a profile: the layout in
    // planes must not change the result.
    EXPECT_EQ(PlainBytes(LoadWith(folder.File("planes.tif"), {}, &warnings).rgb), plain);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("its inks are turned into RGB plainly"), std::string::npos);
}

// Grey photos convert through their grey profile, as LittleCMS converts the
// same samples: grey levels in a linear grey space are lighter in sRGB.
TEST_F(PhotoColour, GreyProfilesAreHonoured) {
    Profile srgb(cmsCreate_sRGBProfile());
    const int width = 240, height = 120;
    const std::size_t pixels = std::size_t(width) * height;
    // Gamma 1.0 puts the grey space far from sRGB: a level of 127 is about half the light, which
    // sRGB writes as about 187.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    const std::vector<uint8_t> greyProfile = SavedProfile(grey.get());
    std::vector<uint8_t> levels(pixels);
    // The same ramp in each row: column 120 of 240 gives 120 * 255 / 240 = 127.
    for (std::size_t i = 0; i < pixels; ++i) levels[i] = uint8_t(i % width * 255 / width);
    const std::vector<uint8_t> greyExpected =
        Converted(levels, grey.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, pixels);
    RgbPicture greyPicture;
    AllocatePicture(greyPicture, width, height);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Repeats each level in red, green and blue. The picture is the source of the JPEG and,
        // further down, stands for the levels left unconverted.
        std::fill_n(greyPicture.rgb.begin() + 3 * i, 3, levels[i]);
    }
    WriteJpeg(folder.File("grey.jpg"), greyPicture,
              {.quality = 100, .grey = true, .iccProfile = greyProfile});
    WritePngFile(folder.File("grey.png"), {.width = width,
                                           .height = height,
                                           .colorType = PNG_COLOR_TYPE_GRAY,
                                           .samples = levels,
                                           .iccProfile = greyProfile});
    WriteTiffFile(folder.File("grey.tif"), {.width = width,
                                            .height = height,
                                            .samplesPerPixel = 1,
                                            .samples = levels,
                                            .iccProfile = greyProfile});
    for (const char* file : {"grey.jpg", "grey.png", "grey.tif"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> warnings;
        const RgbPicture loaded = LoadWith(folder.File(file), {}, &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        EXPECT_LT(MeanDifference(PlainBytes(loaded.rgb), greyExpected), 1.0);
        // The other half of the check: levels merely copied into RGB would differ by nothing here,
        // so the profile must have been applied.
        EXPECT_GT(MeanDifference(PlainBytes(loaded.rgb), PlainBytes(greyPicture.rgb)), 10.0);
    }
}

// A profile assigned to the job replaces the photos' own; without colour
// management the values print as they are, whatever the file carries.
TEST_F(PhotoColour, AssignedProfileAndNoColourManagement) {
    const std::vector<uint8_t> adobe = FileBytes(kAdobeRgbFile);
    const RgbPicture scene = Scene(240, 120);
    const std::vector<uint8_t> samples = PlainBytes(scene.rgb);
    Profile srgb(cmsCreate_sRGBProfile()), adobeProfile = OpenProfile(adobe);
    // Reads the scene's values as if they were Adobe RGB; the numbers are the same as in the
    // files, only their meaning differs.
    const std::vector<uint8_t> asAdobe =
        Converted(samples, adobeProfile.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, 240 * 120);
    // The three files hold the same samples and differ only in the profile they carry, so a
    // difference in loading comes from the profile alone.
    WritePngFile(folder.File("untagged.png"), {.width = 240, .height = 120, .samples = samples});
    WritePngFile(
        folder.File("srgb.png"),
        {.width = 240, .height = 120, .samples = samples, .iccProfile = SavedProfile(srgb.get())});
    WritePngFile(folder.File("adobe.png"),
                 {.width = 240, .height = 120, .samples = samples, .iccProfile = adobe});

    PhotoReading assigned;
    std::string error;
    // Stops the test if the profile can't be read, since the comparisons with `asAdobe` need it.
    ASSERT_TRUE(ReadAssignedProfile(kAdobeRgbFile, assigned.colour.assignedProfile, error));
    PhotoReading unmanaged;
    unmanaged.colour.managed = false;
    // srgb.png shows that the assigned profile wins over an embedded one. adobe.png is left out,
    // as its own profile is the assigned one and would give the same colours either way.
    for (const char* file : {"untagged.png", "srgb.png"}) {
        SCOPED_TRACE(file);
        EXPECT_LT(MeanDifference(PlainBytes(LoadWith(folder.File(file), assigned).rgb), asAdobe),
                  0.6);
    }
    for (const char* file : {"untagged.png", "srgb.png", "adobe.png"}) {
        SCOPED_TRACE(file);
        // PNG is lossless, so without colour management the samples must come back exactly, even
        // from adobe.png.
        EXPECT_EQ(PlainBytes(LoadWith(folder.File(file), unmanaged).rgb), samples);
    }
    std::vector<uint8_t> profile;
    // Five bytes can't hold an ICC header, which takes 128, so the file can be read but is refused
    // as a profile.
    WriteBytes(folder.File("notes.icc"), {'n', 'o', 't', 'e', 's'});
    EXPECT_FALSE(ReadAssignedProfile(folder.File("notes.icc"), profile, error));
    EXPECT_EQ(error, "--input-profile " + folder.File("notes.icc") + " is not an ICC profile");
    // A file that isn't there must give another message than one that is no profile, so the user
    // knows whether to mend the path or the file.
    EXPECT_FALSE(ReadAssignedProfile(folder.File("missing.icc"), profile, error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

}  // namespace
