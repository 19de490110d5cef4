// TIFF decoding with libtiff's RGBA interface, which handles every sample
// layout and photometric it knows. Its raster carries alpha premultiplied, so
// composing onto white is adding the missing coverage. The picture is read in
// bands of lines in the order they are stored, and then turned as the
// orientation tag says, the same way as the JPEG orientation tag (libtiff
// itself only flips, and ignores the transposing values 5 to 8). Errors come
// to a handler of this file only (never to libtiff's global one).
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <new>
#include <span>

#include "printhost/photo_decoders.h"
#include "printhost/photo_orientation.h"

namespace {
// libtiff refuses a single allocation above this (its strip and tile buffers).
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPhotoPixels) * 4 + 4096;
// Lines read through the RGBA interface at a time.
constexpr uint32_t kBandLines = 64;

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

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

std::unique_ptr<TIFF, TiffClose> OpenTiff(std::FILE* file, TiffErrors& errors) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
    // "m": plain reads, no memory map, so a file cut short while it is read
    // gives an error rather than a bus fault.
    // libtiff closes the descriptor it is given; the caller keeps its file.
    int fd = dup(fileno(file));
    if (fd < 0) return nullptr;
    TIFF* tiff = TIFFFdOpenExt(fd, "photo", "rm", options.get());
    if (!tiff) close(fd);
    return std::unique_ptr<TIFF, TiffClose>(tiff);
}

// One band of the raster (bottom line first, as libtiff fills it) to lines
// of the picture.
void ComposeOnWhite(const uint32_t* raster, uint32_t lines, RgbPicture& picture,
                    const PhotoColour& colour) {
    const std::size_t width = std::size_t(picture.width);
    for (uint32_t line = lines; line-- > 0;) {
        const uint32_t* in = raster + line * width;
        uint8_t* start = AppendLine(picture);
        uint8_t* out = start;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            uint32_t abgr = in[x];
            unsigned missing = 255 - TIFFGetA(abgr);
            unsigned channels[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
            for (int c = 0; c < 3; ++c) {
                unsigned v = channels[c] + missing;
                out[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
        colour.ConvertLine(start, picture.width);
    }
}

void TakeProfile(TIFF* tiff, PhotoColour& colour) {
    uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) && profile) {
        colour.UseProfile(std::span<const uint8_t>(static_cast<const uint8_t*>(profile), length),
                          false);
    }
}

// The stored lines, top first, ignoring the orientation tag.
bool ReadStoredLines(TIFF* tiff, uint32_t width, uint32_t height, RgbPicture& picture,
                     const PhotoColour& colour, std::string& why) {
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message)) {
        why = std::string("unsupported TIFF layout (") + message + ")";
        return false;
    }
    std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_BOTLEFT;
    std::unique_ptr<uint32_t[]> band(new (std::nothrow) uint32_t[std::size_t(width) * kBandLines]);
    if (!band || !ReservePicture(picture, static_cast<int>(width), static_cast<int>(height))) {
        why = "not enough memory";
        return false;
    }
    for (uint32_t top = 0; top < height; top += kBandLines) {
        uint32_t lines = std::min(kBandLines, height - top);
        image.row_offset = static_cast<int>(top);
        if (!TIFFRGBAImageGet(&image, band.get(), width, lines)) return false;
        ComposeOnWhite(band.get(), lines, picture, colour);
    }
    return true;
}
}  // namespace

bool DecodeTiff(std::FILE* file, int page, RgbPicture& picture, PhotoColour& colour, int& pages,
                std::string& why) {
    TiffErrors errors;
    auto damaged = [&] {
        why = "damaged or truncated TIFF data" +
              (errors.first.empty() ? std::string() : " (" + errors.first + ")");
        return false;
    };
    auto tiff = OpenTiff(file, errors);
    if (!tiff) return damaged();
    pages = TIFFNumberOfDirectories(tiff.get());
    if (page > 0 && !TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(page))) return damaged();
    uint32_t width = 0, height = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return damaged();
    }
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    why = PhotoSizeProblem(width, height);
    if (!why.empty()) return false;
    TakeProfile(tiff.get(), colour);
    if (!ReadStoredLines(tiff.get(), width, height, picture, colour, why)) {
        return why.empty() ? damaged() : false;
    }
    if (!errors.first.empty()) return damaged();
    if (!ApplyExifOrientation(picture, orientation)) {
        why = "not enough memory";
        return false;
    }
    return true;
}
