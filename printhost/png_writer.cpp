// PNG writing with libpng. libpng's errors leave it by longjmp into Encode;
// no C++ object lives in the frames it jumps over.
#include "printhost/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files/output_file.h"

namespace {
// The state shared between Encode and libpng's error callback. The message is a plain array so
// that FailPng can fill it without creating a C++ object in a frame the jump discards. The
// destructor copes with a half-built encoder, where info or both pointers are still null.
struct PngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};

    ~PngEncoder() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// libpng requires that its error handler does not return. The text is copied before the jump, cut
// to 199 characters if longer, and control lands at the setjmp in Encode.
[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<PngEncoder*>(png_get_error_ptr(png));
    std::snprintf(encoder->message, sizeof encoder->message, "%s", message);
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

void WritePngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
    // png_error does not return: it goes through FailPng, so a failed write ends the encoding with
    // the system's reason as its message.
    if (!file->WriteAll(data, length)) png_error(png, std::strerror(errno));
}

// Given no flush function, libpng would use its own, which takes the I/O pointer for a stdio FILE;
// here it is an OutputFile.
void FlushNothing(png_structp) {}

bool Encode(PngEncoder& e, OutputFile& file, int width, int height, PngPixels pixels,
            const uint8_t* firstLine, std::ptrdiff_t stride) {
    // This has to come before the calls below, since each error in them jumps back here with a
    // nonzero value.
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_write_fn(e.png, &file, WritePngBytes, FlushNothing);
    png_set_IHDR(e.png, e.info, png_uint_32(width), png_uint_32(height), 8,
                 pixels == PngPixels::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The sRGB mark has to be set before png_write_info, which writes the header chunks.
    png_set_sRGB(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(e.png, e.info);
    for (int y = 0; y < height; ++y) png_write_row(e.png, firstLine + y * stride);
    png_write_end(e.png, nullptr);
    return true;
}
}  // namespace

std::unique_ptr<OutputFile> WritePendingPng(const std::string& path, int width, int height,
                                            PngPixels pixels, const uint8_t* firstLine,
                                            std::ptrdiff_t stride, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = path + ": cannot write an empty picture";
        return nullptr;
    }
    std::string why;
    auto file = OutputFile::Open(path, why);
    if (!file) {
        error = path + ": cannot create (" + why + ")";
        return nullptr;
    }
    auto encoder = std::make_unique<PngEncoder>();
    encoder->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, encoder.get(), FailPng, IgnorePngWarning);
    if (encoder->png) encoder->info = png_create_info_struct(encoder->png);
    bool written = encoder->png && encoder->info &&
                   Encode(*encoder, *file, width, height, pixels, firstLine, stride);
    // An empty message is what remains when libpng could not create one of its two structures,
    // hence the wording about memory.
    why = encoder->message[0] ? encoder->message : "not enough memory";
    if (written && !file->Finish(why)) written = false;
    if (!written) {
        error = path + ": cannot write PNG (" + why + ")";
        return nullptr;
    }
    return file;
}

bool WritePng(const std::string& path, int width, int height, PngPixels pixels,
              const uint8_t* firstLine, std::ptrdiff_t stride, std::string& error) {
    auto file = WritePendingPng(path, width, height, pixels, firstLine, stride, error);
    std::string why;
    if (file && !file->Commit(why)) {
        error = path + ": cannot write PNG (" + why + ")";
        return false;
    }
    return file != nullptr;
}
