// Conversions to sRGB with LittleCMS.
#include "printhost/photo_colour.h"

#include <lcms2.h>

#include <cstdio>
#include <memory>

namespace {

// Turns decoded photo lines into sRGB through one LittleCMS transform per photo. Prepare records
// the pixel kind and depth, picks the source profile (assigned, then embedded, then Adobe RGB by
// EXIF) and lets UseProfile build the transform; the ConvertLine overloads and ConvertCmykLine
// then apply it line by line, so Prepare has to come first. When no transform could be built, RGB
// and grey lines stay as they are and four-colour lines get a plain ink calculation.
// ReadAssignedProfile checks a profile file beforehand, so an unreadable one is reported before it
// is used on photos.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

// The largest profile file taken: far above any real one (a few MB at most).
constexpr long kMaxProfileBytes = 64L << 20;

cmsUInt32Number IntentCode(RenderingIntent intent) {
    switch (intent) {
        case RenderingIntent::RelativeColorimetric:
            return INTENT_RELATIVE_COLORIMETRIC;
        case RenderingIntent::Saturation:
            return INTENT_SATURATION;
        case RenderingIntent::AbsoluteColorimetric:
            return INTENT_ABSOLUTE_COLORIMETRIC;
        case RenderingIntent::Perceptual:
            break;
    }
    return INTENT_PERCEPTUAL;
}

// LittleCMS reports damaged profiles through a process-wide handler; the
// return values already say everything this file needs.
void QuietLittleCms(cmsContext, cmsUInt32Number, const char*) {}

// Runs before a profile is opened, in both ReadAssignedProfile and UseProfile. The initialisation
// of a function-local static is thread-safe, so the handler is set exactly once.
void QuietOnce() {
    // Once for the process: photos may be read on two threads at a time.
    static const bool quiet = (cmsSetLogErrorHandler(QuietLittleCms), true);
    (void)quiet;
}

// Adobe RGB (1998): its primaries, the D65 white and a gamma of 563/256.
Profile AdobeRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    if (!gamma) return nullptr;
    // All three channels share one curve, so it is freed once; the profile holds its own copy.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    Profile profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);
    return profile;
}

const char* KindName(PixelKind kind) {
    switch (kind) {
        case PixelKind::Grey:
            return "grey";
        case PixelKind::Cmyk:
        case PixelKind::CmykInverted:
            return "CMYK";
        case PixelKind::Rgb:
            break;
    }
    return "RGB";
}

const char* SpaceName(cmsColorSpaceSignature space) {
    switch (space) {
        case cmsSigRgbData:
            return "RGB";
        case cmsSigGrayData:
            return "grey";
        case cmsSigCmykData:
            return "CMYK";
        case cmsSigLabData:
            return "Lab";
        default:
            return "other";
    }
}

bool IsCmyk(PixelKind kind) {
    return kind == PixelKind::Cmyk || kind == PixelKind::CmykInverted;
}

// Grey pixels arrive as three equal samples: the profile reads the first
// and skips the other two.
constexpr cmsUInt32Number GreyOfThree(int bytes) {
    // One grey channel plus two skipped samples makes three per pixel, the same stride as the RGB
    // output, which lets ConvertLine work in place.
    return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(bytes) | EXTRA_SH(2);
}

// The LittleCMS layout of the decoder's pixels for a profile of `space`;
// 0 when the profile is not for such pixels.
cmsUInt32Number InputFormat(cmsColorSpaceSignature space, PixelKind kind, bool sixteen) {
    // Grey pixels may use an RGB profile too, because they arrive as three equal samples.
    if (space == cmsSigRgbData && !IsCmyk(kind)) return sixteen ? TYPE_RGB_16 : TYPE_RGB_8;
    if (space == cmsSigGrayData && kind == PixelKind::Grey) return GreyOfThree(sixteen ? 2 : 1);
    if (space == cmsSigCmykData && kind == PixelKind::Cmyk) return TYPE_CMYK_8;
    if (space == cmsSigCmykData && kind == PixelKind::CmykInverted) return TYPE_CMYK_8_REV;
    return 0;
}

// Four-colour pixels without a profile: each channel is its ink's
// complement, darkened by the black.
void PlainCmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted) {
    // Inverted samples already are the complements, so only the others are subtracted from 255.
    // Adding 127 rounds to nearest: cyan 55 and black 127, not inverted, give ink 200 and k 128,
    // and (25600 + 127) / 255 stores red 100.
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
    }
}

}  // namespace

// Names must match exactly, case included; `intent` is left untouched when none does.
bool ParseRenderingIntent(const std::string& name, RenderingIntent& intent) {
    static constexpr std::pair<const char*, RenderingIntent> kNames[] = {
        {"perceptual", RenderingIntent::Perceptual},
        {"relative", RenderingIntent::RelativeColorimetric},
        {"saturation", RenderingIntent::Saturation},
        {"absolute", RenderingIntent::AbsoluteColorimetric},
    };
    for (auto [text, value] : kNames) {
        if (name == text) {
            intent = value;
            return true;
        }
    }
    return false;
}

bool ReadAssignedProfile(const std::string& path, std::vector<std::uint8_t>& profile,
                         std::string& error) {
    QuietOnce();
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                            &std::fclose);
    // Stays -1 when opening or seeking fails, and ftell also gives -1 on failure, so the one test
    // below covers all of these.
    long size = -1;
    if (file && std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
    if (!file || size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        error = "--input-profile " + path + " cannot be read";
        return false;
    }
    // Checked before the resize, so the file's size cannot force a huge allocation, and the later
    // cast to 32 bits cannot lose anything.
    if (size > kMaxProfileBytes) {
        error = "--input-profile " + path + " is too large for an ICC profile";
        return false;
    }
    profile.resize(static_cast<std::size_t>(size));
    if (std::fread(profile.data(), 1, profile.size(), file.get()) != profile.size()) {
        error = "--input-profile " + path + " cannot be read";
        return false;
    }
    // Opened only to prove that LittleCMS accepts the bytes, then closed on return. Whether the
    // profile suits a photo's pixels is decided per photo in UseProfile. On failure here `profile`
    // already holds the rejected bytes.
    Profile opened(
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    if (!opened) {
        error = "--input-profile " + path + " is not an ICC profile";
        return false;
    }
    return true;
}

PhotoColour::PhotoColour(RenderingIntent intent) : intent_(intent) {}

// The intent is copied now, but the other settings are read through the pointer when Prepare runs.
PhotoColour::PhotoColour(const ColourChoice& choice) : intent_(choice.intent), choice_(&choice) {}

PhotoColour::~PhotoColour() {
    if (transform_) cmsDeleteTransform(transform_);
}

void PhotoColour::Prepare(PixelKind kind, bool sixteen, std::span<const std::uint8_t> embedded,
                          bool exifAdobeRgb) {
    kind_ = kind;
    // Four-colour lines are handled in 8 bits only. Both fields are set before the early return
    // because ConvertCmykLine needs the kind even without a transform.
    sixteen_ = sixteen && !IsCmyk(kind);
    if (choice_ && !choice_->managed) return;
    // An assigned profile that does not fit the pixels only brings a warning; the embedded one is
    // not tried in its place.
    if (choice_ && !choice_->assignedProfile.empty()) {
        UseProfile(choice_->assignedProfile, "the --input-profile");
    } else if (!embedded.empty()) {
        UseProfile(embedded, "its colour profile");
    } else if (exifAdobeRgb && kind != PixelKind::Grey && !IsCmyk(kind)) {
        // Empty bytes tell UseProfile to build Adobe RGB; the two calls above pass only non-empty
        // profiles.
        UseProfile({}, "");
    }
}

void PhotoColour::UseProfile(std::span<const std::uint8_t> bytes, const std::string& whose) {
    QuietOnce();
    const bool adobeRgb = bytes.empty();
    Profile source = adobeRgb ? AdobeRgbProfile()
                              : Profile(cmsOpenProfileFromMem(
                                    bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    const std::string consequence =
        IsCmyk(kind_) ? "its inks are turned into RGB plainly" : "the photo is taken as sRGB";
    if (!source) {
        warnings_.push_back(adobeRgb ? "the Adobe RGB profile cannot be made: " + consequence
                                     : whose + " is damaged: " + consequence);
        return;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    const cmsUInt32Number input = InputFormat(space, kind_, sixteen_);
    if (input == 0) {
        warnings_.push_back(whose + " is for " + SpaceName(space) + " pixels, the photo's are " +
                            KindName(kind_) + ": " + consequence);
        return;
    }
    // Both profiles close when this method returns; a LittleCMS transform stays usable after that.
    Profile srgb(cmsCreate_sRGBProfile());
    // The output depth matches the input's, as RGB and grey lines are overwritten in place.
    const cmsUInt32Number output = sixteen_ ? TYPE_RGB_16 : TYPE_RGB_8;
    // An intent the profile lacks falls back the way LittleCMS chooses.
    transform_ = srgb ? cmsCreateTransform(source.get(), input, srgb.get(), output,
                                           IntentCode(intent_), cmsFLAGS_BLACKPOINTCOMPENSATION)
                      : nullptr;
    if (!transform_) warnings_.push_back(whose + " cannot be used: " + consequence);
}

void PhotoColour::ConvertLine(std::uint8_t* rgb, int width) const {
    // A line whose sample size or kind differs from what Prepare was told is left unchanged, since
    // the transform would misread its layout.
    if (transform_ && !sixteen_ && !IsCmyk(kind_)) {
        cmsDoTransform(transform_, rgb, rgb, cmsUInt32Number(width));
    }
}

void PhotoColour::ConvertLine(std::uint16_t* rgb, int width) const {
    if (transform_ && sixteen_) cmsDoTransform(transform_, rgb, rgb, cmsUInt32Number(width));
}

void PhotoColour::ConvertCmykLine(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const {
    if (transform_ && IsCmyk(kind_)) {
        cmsDoTransform(transform_, cmyk, rgb, cmsUInt32Number(width));
        return;
    }
    PlainCmykToRgb(cmyk, rgb, width, kind_ == PixelKind::CmykInverted);
}
