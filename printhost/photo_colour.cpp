// Conversions to sRGB with LittleCMS.
#include "printhost/photo_colour.h"

#include <lcms2.h>

#include <cstring>
#include <memory>

namespace {

// Holds one LittleCMS transform from a photo's embedded profile to sRGB. UseProfile opens the
// profile, checks that it is for RGB and builds the transform; the ConvertLine overloads then run
// it over lines in place. Without a transform they leave the samples alone, so a profile that
// fails costs a warning and not the photo. UseProfile has to come before the first line, as lines
// already passed are not converted afterwards.
struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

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

}  // namespace

// The match is exact, capitals included; when it fails, `intent` keeps the value it had.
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

PhotoColour::PhotoColour(RenderingIntent intent) : intent_(intent) {}

PhotoColour::~PhotoColour() {
    // The raw handle has this one owner. A copied object would delete the same transform twice,
    // hence the deleted copy operations.
    if (transform_) cmsDeleteTransform(transform_);
}

void PhotoColour::UseProfile(std::span<const uint8_t> bytes, bool sixteen) {
    if (bytes.empty()) return;
    // Once for the process: photos may be read on two threads at a time.
    static const bool quiet = (cmsSetLogErrorHandler(QuietLittleCms), true);
    (void)quiet;
    Profile source(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!source) {
        warnings_.push_back("its colour profile is damaged: the photo is taken as sRGB");
        return;
    }
    // Profiles for grey or four-colour data expect another number of channels than the three
    // samples packed here.
    if (cmsGetColorSpace(source.get()) != cmsSigRgbData) {
        warnings_.push_back("its colour profile is not for RGB pixels: the photo is taken as sRGB");
        return;
    }
    Profile srgb(cmsCreate_sRGBProfile());
    // Using one format for input and output keeps a pixel's size the same, which lets ConvertLine
    // write over what it reads.
    cmsUInt32Number format = sixteen ? TYPE_RGB_16 : TYPE_RGB_8;
    // An intent the profile lacks falls back the way LittleCMS chooses.
    transform_ = srgb ? cmsCreateTransform(source.get(), format, srgb.get(), format,
                                           IntentCode(intent_), cmsFLAGS_BLACKPOINTCOMPENSATION)
                      : nullptr;
    if (!transform_) {
        warnings_.push_back("its colour profile cannot be used: the photo is taken as sRGB");
    }
    sixteen_ = sixteen;
}

void PhotoColour::ConvertLine(uint8_t* rgb, int width) const {
    // LittleCMS counts pixels here, not samples. The depth test matters because a 16-bit transform
    // would read and write twice the bytes this line has.
    if (transform_ && !sixteen_) cmsDoTransform(transform_, rgb, rgb, cmsUInt32Number(width));
}

void PhotoColour::ConvertLine(uint16_t* rgb, int width) const {
    if (transform_ && sixteen_) cmsDoTransform(transform_, rgb, rgb, cmsUInt32Number(width));
}
