// TIFF decoding with libtiff's RGBA interface, which handles every sample
// layout and photometric it knows (16-bit RGB and 8-bit CMYK in strips with
// a colour profile are read here instead, so that their colours go through
// the profile: 16-bit RGB in 16 bits, CMYK ink by ink). Its raster carries
// alpha premultiplied, so composing onto white is adding the missing
// coverage. The picture is read in bands of lines in the order they are
// stored, and then turned as the orientation tag says, the same way as the
// JPEG orientation tag (libtiff itself only flips, and ignores the
// transposing values 5 to 8). The pages are the file's directories without
// the reduced-resolution ones (thumbnails). Errors come to a handler of this
// file only (never to libtiff's global one), as one line each.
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

namespace {
// libtiff refuses a single allocation above this (its strip and tile buffers).
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPhotoPixels) * 4 + 4096;
// Lines read through the RGBA interface at a time, at least.
constexpr uint32_t kBandLines = 64;
// At most this many pages of one file are printed: a damaged or hostile
// file must not become thousands of prints.
constexpr int kMaxTiffPages = 1000;

// The orientation tag of the current directory.
int StoredOrientation(TIFF* tiff) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation;
}

// Lines read at a time: a whole row of tiles, so that no tile is decoded
// twice, but never more than a few hundred lines.
uint32_t BandLines(TIFF* tiff) {
    constexpr uint32_t kMostBandLines = 512;
    uint32_t tileLines = 0;
    if (!TIFFIsTiled(tiff) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLines)) {
        return kBandLines;
    }
    return std::clamp(tileLines, kBandLines, kMostBandLines);
}

struct TiffErrors {
    std::string first;
};

// libtiff's texts may run over several lines; a message here is one line.
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const bool space = c == '\n' || c == '\r' || c == '\t' || c == ' ';
        if (space && (line.empty() || line.back() == ' ')) continue;
        line += space ? ' ' : c;
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    return line;
}

int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args) {
    auto* errors = static_cast<TiffErrors*>(userData);
    if (errors->first.empty()) {
        char text[300];
        std::vsnprintf(text, sizeof text, format, args);
        errors->first = OneLine(module && *module ? std::string(module) + ": " + text : text);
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
void ComposeOnWhite(const uint32_t* raster, uint32_t lines, PhotoLines& picture,
                    const PhotoColour& colour) {
    const std::size_t width = std::size_t(picture.Width());
    for (uint32_t line = lines; line-- > 0;) {
        const uint32_t* in = raster + line * width;
        uint8_t* start = picture.Next();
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
        colour.ConvertLine(start, picture.Width());
    }
}

std::span<const uint8_t> EmbeddedProfile(TIFF* tiff) {
    uint32_t length = 0;
    void* profile = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) || !profile) return {};
    return std::span<const uint8_t>(static_cast<const uint8_t*>(profile), length);
}

PixelKind KindOf(TIFF* tiff) {
    uint16_t photometric = PHOTOMETRIC_RGB, inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
        return PixelKind::Grey;
    }
    if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK) return PixelKind::Cmyk;
    return PixelKind::Rgb;
}

// Whether a four-colour picture stores its inks the way they are read here
// line by line, so that its profile converts them: 8 bits, four samples
// side by side, in strips. libtiff's RGBA interface reads the other layouts
// with the inks' plain complement.
bool PlainCmykLines(TIFF* tiff) {
    uint16_t bits = 0, planar = 0, samples = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return bits == 8 && planar == PLANARCONFIG_CONTIG && samples == 4 && !TIFFIsTiled(tiff);
}

bool ReadCmykLines(TIFF* tiff, uint32_t width, uint32_t height, PhotoLines& picture,
                   const PhotoColour& colour, std::string& why) {
    if (TIFFScanlineSize(tiff) != tmsize_t(width) * 4) {
        why = "unsupported TIFF layout (unexpected line size)";
        return false;
    }
    std::vector<uint8_t> line(std::size_t(width) * 4);
    if (!picture.Start(static_cast<int>(width), static_cast<int>(height),
                       StoredOrientation(tiff))) {
        why = "not enough memory";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
        colour.ConvertCmykLine(line.data(), picture.Next(), static_cast<int>(width));
    }
    return true;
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
                         const SixteenBitLayout& layout, PhotoLines& picture,
                         const PhotoColour& colour, std::string& why) {
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes != tmsize_t(width) * layout.samples * 2) {
        why = "unsupported TIFF layout (unexpected line size)";
        return false;
    }
    std::vector<uint16_t> line(std::size_t(width) * layout.samples);
    if (!picture.Start(static_cast<int>(width), static_cast<int>(height),
                       StoredOrientation(tiff))) {
        why = "not enough memory";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
        ComposeOnWhite16(line.data(), width, layout);
        colour.ConvertLine(line.data(), static_cast<int>(width));
        uint8_t* out = picture.Next();
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
            out[i] = static_cast<uint8_t>((uint32_t{line[i]} * 255 + 32767) / 65535);
        }
    }
    return true;
}

// The stored lines, top first, ignoring the orientation tag.
bool ReadStoredLines(TIFF* tiff, uint32_t width, uint32_t height, PhotoLines& picture,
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
    const uint32_t bandLines = BandLines(tiff);
    std::unique_ptr<uint32_t[]> band(new (std::nothrow) uint32_t[std::size_t(width) * bandLines]);
    if (!band || !picture.Start(static_cast<int>(width), static_cast<int>(height),
                                StoredOrientation(tiff))) {
        why = "not enough memory";
        return false;
    }
    for (uint32_t top = 0; top < height; top += bandLines) {
        uint32_t lines = std::min(bandLines, height - top);
        image.row_offset = static_cast<int>(top);
        if (!TIFFRGBAImageGet(&image, band.get(), width, lines)) return false;
        ComposeOnWhite(band.get(), lines, picture, colour);
    }
    return true;
}

// The directories of the file that are pages: every one but the
// reduced-resolution copies of another (thumbnails), and at most
// kMaxTiffPages of them. A directory that cannot be read counts as a page,
// whose decoding then names the fault.
struct TiffPages {
    std::vector<tdir_t> directories;
    int reduced = 0;
    int beyondLimit = 0;

    void Add(tdir_t directory) {
        if (directories.size() < std::size_t(kMaxTiffPages)) {
            directories.push_back(directory);
        } else {
            ++beyondLimit;
        }
    }
};

TiffPages FindPages(TIFF* tiff) {
    TiffPages pages;
    const tdir_t count = TIFFNumberOfDirectories(tiff);
    if (!TIFFSetDirectory(tiff, 0)) {
        for (tdir_t d = 0; d < count; ++d) pages.Add(d);
        return pages;
    }
    for (tdir_t d = 0; d < count; ++d) {
        if (d > 0 && !TIFFReadDirectory(tiff)) {
            for (; d < count; ++d) pages.Add(d);
            break;
        }
        uint32_t type = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &type);
        if (type & FILETYPE_REDUCEDIMAGE) {
            ++pages.reduced;
        } else {
            pages.Add(d);
        }
    }
    return pages;
}

void NotePages(const TiffPages& pages, PhotoDetails& details) {
    if (pages.reduced == 1) {
        details.warnings.push_back("its reduced-resolution page (a thumbnail) is not printed");
    } else if (pages.reduced > 1) {
        details.warnings.push_back("its " + std::to_string(pages.reduced) +
                                   " reduced-resolution pages (thumbnails) are not printed");
    }
    if (pages.beyondLimit > 0) {
        details.warnings.push_back(
            "has " + std::to_string(pages.directories.size() + pages.beyondLimit) +
            " pages: only the first " + std::to_string(kMaxTiffPages) + " are printed");
        details.pagesLeftOut = pages.beyondLimit;
    }
}

// Reads the current directory's picture, with its colours converted.
bool ReadPicture(TIFF* tiff, uint32_t width, uint32_t height, PhotoLines& picture,
                 PhotoColour& colour, std::string& why) {
    const PixelKind kind = KindOf(tiff);
    const std::span<const uint8_t> profile = EmbeddedProfile(tiff);
    if (kind == PixelKind::Cmyk) {
        const bool plain = PlainCmykLines(tiff);
        colour.Prepare(kind, false, plain ? profile : std::span<const uint8_t>());
        if (!plain && !profile.empty()) {
            colour.Warn(
                "its CMYK colour profile is used only for 8-bit inks stored side by side in "
                "strips: its inks are turned into RGB plainly");
        }
        if (plain && colour.Converts()) {
            return ReadCmykLines(tiff, width, height, picture, colour, why);
        }
        return ReadStoredLines(tiff, width, height, picture, colour, why);
    }
    auto sixteen = SixteenBitRgb(tiff);
    colour.Prepare(kind, sixteen.has_value(), profile);
    return sixteen && colour.Converts()
               ? ReadSixteenBitLines(tiff, width, height, *sixteen, picture, colour, why)
               : ReadStoredLines(tiff, width, height, picture, colour, why);
}
}  // namespace

bool DecodeTiff(std::FILE* file, int page, PhotoLines& lines, PhotoColour& colour,
                PhotoDetails& details, std::string& why) {
    TiffErrors errors;
    auto damaged = [&] {
        why = "damaged or truncated TIFF data" +
              (errors.first.empty() ? std::string() : " (" + errors.first + ")");
        return false;
    };
    auto tiff = OpenTiff(file, errors);
    if (!tiff) return damaged();
    const TiffPages pages = FindPages(tiff.get());
    details.pages = std::max<int>(1, static_cast<int>(pages.directories.size()));
    if (page == 0) NotePages(pages, details);
    if (page >= static_cast<int>(pages.directories.size())) {
        why = "has no page " + std::to_string(page + 1);
        return false;
    }
    errors.first.clear();
    if (!TIFFSetDirectory(tiff.get(), pages.directories[std::size_t(page)])) return damaged();
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height)) {
        return damaged();
    }
    why = PhotoSizeProblem(width, height);
    if (!why.empty()) return false;
    if (!ReadPicture(tiff.get(), width, height, lines, colour, why)) {
        return why.empty() ? damaged() : false;
    }
    if (!errors.first.empty()) return damaged();
    if (!lines.Finish()) {
        why = "not enough memory";
        return false;
    }
    return true;
}
