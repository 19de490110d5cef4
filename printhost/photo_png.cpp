// PNG decoding with libpng. Every colour type and depth is widened by libpng
// to red-green-blue-alpha of 8 or 16 bits; the alpha is then composed onto
// white and 16-bit results rounded to 8 bits here, in one step, so no
// precision is lost in between. With an embedded profile (iCCP) the composed
// lines are converted to sRGB first, 16-bit lines in 16 bits. An eXIf chunk
// turns the picture as its orientation tag says, the way a JPEG's EXIF block
// does. libpng's errors leave it by longjmp into Decode; no C++ object lives
// in the frames it jumps over.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "printhost/photo_decoders.h"
#include "printhost/photo_exif.h"

namespace {
struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
    std::string sizeProblem;
    bool outOfMemory = false;
    int orientation = 1;
    // One line, or the whole image when interlaced: its passes fill every
    // pixel before the last one is read, so it is never cleared beforehand.
    std::unique_ptr<png_byte[]> rows;
    std::vector<uint16_t> line16;  // a composed 16-bit line on its way to sRGB

    ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<PngDecoder*>(png_get_error_ptr(png));
    std::snprintf(decoder->message, sizeof decoder->message, "%s", message);
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

std::uint32_t BigEndian32(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Whether every chunk lies within the file. libpng takes the memory a chunk
// claims before it reads the chunk (an eXIf or text chunk of a 100-byte file
// may claim a gigabyte), so the claims are checked against the file first:
// a photo then never costs more memory than its file's size in any chunk.
// `lateExif` tells whether an eXIf chunk follows the pixels: their
// orientation is then only known once they are all read.
bool ChunksFitTheFile(std::FILE* file, bool& lateExif, std::string& why) {
    struct stat status {};
    constexpr long kSignatureBytes = 8, kChunkFrameBytes = 12;
    if (fstat(fileno(file), &status) != 0 || std::fseek(file, kSignatureBytes, SEEK_SET) != 0) {
        why = "cannot read (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    long long at = kSignatureBytes;
    bool pixelsSeen = false;
    lateExif = false;
    unsigned char header[8];
    while (std::fread(header, 1, sizeof header, file) == sizeof header) {
        const std::uint32_t length = BigEndian32(header);
        if (length > PNG_UINT_31_MAX || at + kChunkFrameBytes + length > status.st_size) {
            why = "damaged or truncated PNG data (a chunk of " + std::to_string(length) +
                  " bytes runs past the end of the file)";
            return false;
        }
        if (std::memcmp(header + 4, "IEND", 4) == 0) break;
        pixelsSeen |= std::memcmp(header + 4, "IDAT", 4) == 0;
        lateExif |= pixelsSeen && std::memcmp(header + 4, "eXIf", 4) == 0;
        at += kChunkFrameBytes + length;
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) break;
    }
    std::rewind(file);
    return true;
}

void ReadPngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length) png_error(png, "the file ends early");
}

// One line of RGBA samples (8 or 16 bits, big-endian) to RGB composed on
// white: out = (v * a + max * (max - a)) / max, rounded once to 8 bits.
void ComposeOnWhite(const png_byte* rgba, uint8_t* rgb, int width, bool sixteen) {
    if (!sixteen) {
        for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
            uint32_t a = rgba[3];
            for (int c = 0; c < 3; ++c) {
                rgb[c] = static_cast<uint8_t>((rgba[c] * a + 255 * (255 - a) + 127) / 255);
            }
        }
        return;
    }
    constexpr uint64_t kMax = 65535;
    constexpr uint64_t kDivisor = kMax * kMax;
    for (int x = 0; x < width; ++x, rgba += 8, rgb += 3) {
        uint64_t a = (uint64_t{rgba[6]} << 8) | rgba[7];
        for (int c = 0; c < 3; ++c) {
            uint64_t v = (uint64_t{rgba[2 * c]} << 8) | rgba[2 * c + 1];
            uint64_t composed = v * a + kMax * (kMax - a);
            rgb[c] = static_cast<uint8_t>((composed * 255 + kDivisor / 2) / kDivisor);
        }
    }
}

// 16-bit RGBA (big-endian) to 16-bit RGB composed on white, for conversion.
void ComposeOnWhite16(const png_byte* rgba, uint16_t* rgb, int width) {
    constexpr uint32_t kMax = 65535;
    for (int x = 0; x < width; ++x, rgba += 8, rgb += 3) {
        uint64_t a = (uint64_t{rgba[6]} << 8) | rgba[7];
        for (int c = 0; c < 3; ++c) {
            uint64_t v = (uint64_t{rgba[2 * c]} << 8) | rgba[2 * c + 1];
            rgb[c] = static_cast<uint16_t>((v * a + kMax * (kMax - a) + kMax / 2) / kMax);
        }
    }
}

void EmitLine(PngDecoder& d, const png_byte* row, int width, bool sixteen, bool opaque,
              const PhotoColour& colour, PhotoLines& lines) {
    uint8_t* out = lines.Next();
    if (opaque) {  // already the picture's line, held until the last pass
        std::memcpy(out, row, std::size_t(width) * 3);
        colour.ConvertLine(out, width);
        return;
    }
    if (!sixteen || !colour.Converts()) {
        ComposeOnWhite(row, out, width, sixteen);
        colour.ConvertLine(out, width);
        return;
    }
    ComposeOnWhite16(row, d.line16.data(), width);
    colour.ConvertLine(d.line16.data(), width);
    for (std::size_t i = 0; i < d.line16.size(); ++i) {
        out[i] = static_cast<uint8_t>((uint32_t{d.line16[i]} * 255 + 32767) / 65535);
    }
}

// The facts of the eXIf chunk, when libpng has read one.
std::optional<ExifFacts> ExifOf(png_structp png, png_infop info) {
    png_bytep exif = nullptr;
    png_uint_32 length = 0;
    if (png_get_eXIf_1(png, info, &length, &exif) == 0 || !exif) return std::nullopt;
    return ReadExif(std::span<const uint8_t>(exif, length));
}

void TakeProfile(png_structp png, png_infop info, PixelKind kind, bool sixteen, bool adobeRgb,
                 PhotoColour& colour) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) == 0 || !profile) {
        length = 0;
    }
    colour.Prepare(kind, sixteen, std::span<const uint8_t>(profile, profile ? length : 0),
                   adobeRgb);
}

// Whether the image is 8-bit without any transparency: its lines, widened
// to RGB, are already the picture's (composing on white would change no
// sample), so they are read without an alpha channel and straight in.
bool OpaqueEightBit(png_structp png, png_infop info) {
    const int colorType = png_get_color_type(png, info);
    return png_get_bit_depth(png, info) <= 8 && !(colorType & PNG_COLOR_MASK_ALPHA) &&
           !png_get_valid(png, info, PNG_INFO_tRNS);
}

void RequestRgba(png_structp png, png_infop info, bool opaque) {
    int colorType = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (!opaque && !(colorType & PNG_COLOR_MASK_ALPHA) &&
        !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    }
}

// The shape of the rows libpng gives.
struct RowShape {
    png_uint_32 width;
    png_uint_32 height;
    std::size_t lineBytes;
    int passes;
    bool sixteen;
    bool opaque;
};

// Every pass's rows; the last pass's lines go to `lines`. Called inside
// Decode's setjmp frame, and holds no object a jump would skip.
void ReadRows(PngDecoder& d, const RowShape& shape, PhotoLines& lines, PhotoColour& colour) {
    const int width = static_cast<int>(shape.width);
    for (int pass = 0; pass < shape.passes; ++pass) {
        for (png_uint_32 y = 0; y < shape.height; ++y) {
            if (shape.opaque && shape.passes == 1) {
                uint8_t* line = lines.Next();
                png_read_row(d.png, line, nullptr);
                colour.ConvertLine(line, width);
                continue;
            }
            png_bytep row = d.rows.get() + (shape.passes > 1 ? y * shape.lineBytes : 0);
            png_read_row(d.png, row, nullptr);
            if (pass == shape.passes - 1) {
                EmitLine(d, row, width, shape.sixteen, shape.opaque, colour, lines);
            }
        }
    }
}

bool Decode(PngDecoder& d, std::FILE* file, bool lateExif, PhotoLines& lines, PhotoColour& colour) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, file, ReadPngBytes);
    png_read_info(d.png, d.info);
    const png_uint_32 width = png_get_image_width(d.png, d.info);
    const png_uint_32 height = png_get_image_height(d.png, d.info);
    const bool interlaced = png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE;
    const bool sixteen = png_get_bit_depth(d.png, d.info) == 16;
    // An interlaced image is held whole in RGBA of its depth until the last pass.
    d.sizeProblem = PhotoSizeProblem(width, height, interlaced ? (sixteen ? 8 : 4) : 0);
    if (!d.sizeProblem.empty()) return false;
    const bool opaque = OpaqueEightBit(d.png, d.info);
    const int colorType = png_get_color_type(d.png, d.info);
    const PixelKind kind =
        colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? PixelKind::Grey
                                                                                   : PixelKind::Rgb;
    // An eXIf chunk before the pixels can name their colour space.
    const std::optional<ExifFacts> exifFirst = ExifOf(d.png, d.info);
    RequestRgba(d.png, d.info, opaque);
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const std::size_t lineBytes = png_get_rowbytes(d.png, d.info);
    if (lineBytes != std::size_t{width} * (opaque ? 3 : sixteen ? 8 : 4)) {
        std::snprintf(d.message, sizeof d.message, "unexpected line layout");
        return false;
    }
    TakeProfile(d.png, d.info, kind, sixteen, exifFirst && exifFirst->adobeRgb, colour);
    // A single-pass opaque image needs no buffer: its lines go straight in.
    const std::size_t bufferedLines = passes > 1 ? height : opaque ? 0 : 1;
    d.rows.reset(new (std::nothrow) png_byte[std::max<std::size_t>(1, lineBytes * bufferedLines)]);
    // The interlaced image's last pass gives its lines in order too.
    const int firstOrientation = exifFirst ? exifFirst->orientation : 1;
    if (!d.rows || !lines.Start(static_cast<int>(width), static_cast<int>(height), firstOrientation,
                                !lateExif)) {
        d.outOfMemory = true;
        return false;
    }
    if (sixteen && colour.Converts()) d.line16.resize(std::size_t{width} * 3);
    ReadRows(d, {width, height, lineBytes, passes, sixteen, opaque}, lines, colour);
    // The chunks after the pixels go into the same record: an eXIf chunk
    // may come there too.
    png_read_end(d.png, d.info);
    const std::optional<ExifFacts> exif = exifFirst ? exifFirst : ExifOf(d.png, d.info);
    d.orientation = exif ? exif->orientation : 1;
    lines.TurnWholeBy(d.orientation);
    return true;
}
}  // namespace

bool DecodePng(std::FILE* file, PhotoLines& lines, PhotoColour& colour, std::string& why) {
    bool lateExif = false;
    if (!ChunksFitTheFile(file, lateExif, why)) return false;
    auto decoder = std::make_unique<PngDecoder>();
    decoder->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, decoder.get(), FailPng, IgnorePngWarning);
    if (decoder->png) decoder->info = png_create_info_struct(decoder->png);
    if (!decoder->png || !decoder->info) {
        why = "not enough memory";
        return false;
    }
    if (Decode(*decoder, file, lateExif, lines, colour)) {
        if (lines.Finish()) return true;
        why = "not enough memory";
        return false;
    }
    if (!decoder->sizeProblem.empty()) {
        why = decoder->sizeProblem;
    } else if (decoder->outOfMemory) {
        why = "not enough memory";
    } else {
        why = std::string("damaged or truncated PNG data (") + decoder->message + ")";
    }
    return false;
}
