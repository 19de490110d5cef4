// TIFF decoding with libtiff's RGBA interface, which handles every sample
// layout and photometric it knows (16-bit RGB with a colour profile is read
// here instead, so that its colours are converted in 16 bits). Its raster carries alpha
// premultiplied, so composing onto white is adding the missing coverage. The picture is read in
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
#include <optional>
#include <span>
#include <vector>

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

void TakeProfile(TIFF* tiff, bool sixteen, PhotoColour& colour) {
    uint32_t length = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) && profile) {
        colour.UseProfile(std::span<const uint8_t>(static_cast<const uint8_t*>(profile), length),
                          sixteen);
    }
}

// How a 16-bit RGB picture stores its pixels, when it is one that is read
// here line by line (so that its colours are converted in 16 bits); libtiff's
// RGBA interface reads every other layout, in 8 bits.
struct SixteenBitLayout {
    uint16_t samples = 3;
    bool alpha = false;
    bool premultiplied = false;
};

std::optional<SixteenBitLayout> SixteenBitRgb(TIFF* tiff) {
    uint16_t bits = 0, photometric = 0, planar = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    SixteenBitLayout layout;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || bits != 16 ||
        photometric != PHOTOMETRIC_RGB || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff) ||
        layout.samples < 3 || layout.samples > 4 || extraCount != layout.samples - 3) {
        return std::nullopt;
    }
    layout.alpha = layout.samples == 4 && extra[0] != EXTRASAMPLE_UNSPECIFIED;
    layout.premultiplied = layout.alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    return layout;
}

// One line of 16-bit samples composed on white (in place, to RGB).
void ComposeOnWhite16(uint16_t* samples, uint32_t width, const SixteenBitLayout& layout) {
    constexpr uint32_t kMax = 65535;
    uint16_t* out = samples;
    for (uint32_t x = 0; x < width; ++x, samples += layout.samples, out += 3) {
        uint32_t a = layout.alpha ? samples[3] : kMax;
        for (int c = 0; c < 3; ++c) {
            uint64_t v = samples[c];
            uint64_t composed = layout.premultiplied
                                    ? std::min<uint64_t>(v + (kMax - a), kMax)
                                    : (v * a + kMax * (kMax - a) + kMax / 2) / kMax;
            out[c] = static_cast<uint16_t>(composed);
        }
    }
}

bool ReadSixteenBitLines(TIFF* tiff, uint32_t width, uint32_t height,
                         const SixteenBitLayout& layout, RgbPicture& picture,
                         const PhotoColour& colour, std::string& why) {
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes != tmsize_t(width) * layout.samples * 2) {
        why = "unsupported TIFF layout (unexpected line size)";
        return false;
    }
    std::vector<uint16_t> line(std::size_t(width) * layout.samples);
    if (!ReservePicture(picture, static_cast<int>(width), static_cast<int>(height))) {
        why = "not enough memory";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
        ComposeOnWhite16(line.data(), width, layout);
        colour.ConvertLine(line.data(), static_cast<int>(width));
        uint8_t* out = AppendLine(picture);
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
            out[i] = static_cast<uint8_t>((uint32_t{line[i]} * 255 + 32767) / 65535);
        }
    }
    return true;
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
    auto sixteen = SixteenBitRgb(tiff.get());
    TakeProfile(tiff.get(), sixteen.has_value(), colour);
    bool read = sixteen && colour.Converts()
                    ? ReadSixteenBitLines(tiff.get(), width, height, *sixteen, picture, colour, why)
                    : ReadStoredLines(tiff.get(), width, height, picture, colour, why);
    if (!read) return why.empty() ? damaged() : false;
    if (!errors.first.empty()) return damaged();
    if (!ApplyExifOrientation(picture, orientation)) {
        why = "not enough memory";
        return false;
    }
    return true;
}
