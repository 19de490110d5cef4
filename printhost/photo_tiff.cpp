// TIFF decoding with libtiff's RGBA interface, which handles every sample
// layout, photometric and orientation it knows. Its raster carries alpha
// premultiplied, so composing onto white is adding the missing coverage.
// Errors come to a handler of this file only (never to libtiff's global one).
#include <tiffio.h>

#include <cstdarg>
#include <memory>
#include <new>

#include "printhost/photo_decoders.h"

namespace {
// libtiff refuses a single allocation above this; the RGBA raster of the
// largest picture allowed is 4 bytes a pixel.
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPhotoPixels) * 4 + 4096;

struct TiffErrors {
    std::string first;
};

int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    auto* errors = static_cast<TiffErrors*>(userData);
    if (errors->first.empty()) {
        char text[300];
        std::vsnprintf(text, sizeof text, format, args);
        errors->first = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;
}

int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

std::unique_ptr<TIFF, TiffClose> OpenTiff(const std::string& path, TiffErrors& errors) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    // "m": plain reads, no memory map, so a file cut short while it is read
    // gives an error rather than a bus fault.
    return std::unique_ptr<TIFF, TiffClose>(TIFFOpenExt(path.c_str(), "rm", options.get()));
}

void ComposeOnWhite(const uint32_t* raster, RgbPicture& picture) {
    uint8_t* out = picture.rgb.data();
    const std::size_t pixels = std::size_t(picture.width) * picture.height;
    for (std::size_t i = 0; i < pixels; ++i, out += 3) {
        uint32_t abgr = raster[i];
        unsigned missing = 255 - TIFFGetA(abgr);
        unsigned channels[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        for (int c = 0; c < 3; ++c) {
            unsigned v = channels[c] + missing;
            out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}
}  // namespace

bool DecodeTiff(const std::string& path, RgbPicture& picture, std::string& why) {
    TiffErrors errors;
    auto damaged = [&] {
        why = "damaged or truncated TIFF data" +
              (errors.first.empty() ? std::string() : " (" + errors.first + ")");
        return false;
    };
    auto tiff = OpenTiff(path, errors);
    if (!tiff) return damaged();
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return damaged();
    }
    why = PhotoSizeProblem(width, height);
    if (!why.empty()) return false;
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[std::size_t(width) * height]);
    if (!raster || !AllocatePicture(picture, static_cast<int>(width), static_cast<int>(height))) {
        why = "not enough memory";
        return false;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message)) {
        why = std::string("unsupported TIFF layout (") + message + ")";
        return false;
    }
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.get(), ORIENTATION_TOPLEFT,
                                   1) ||
        !errors.first.empty()) {
        return damaged();
    }
    ComposeOnWhite(raster.get(), picture);
    return true;
}
