// PNG writing with libpng. libpng's errors leave it by longjmp into Encode;
// no C++ object lives in the frames it jumps over, and no C++ exception
// crosses libpng's frames.
#include "platform/png/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/files/output_file.h"

namespace {

// Where the encoded bytes go; false with `error` set stops the encoding.
class PngSink {
  public:
    virtual ~PngSink() = default;
    virtual bool Take(const png_byte* bytes, std::size_t count, const char*& error) = 0;
};

class FileSink : public PngSink {
  public:
    explicit FileSink(OutputFile& file) : file_(file) {}
    bool Take(const png_byte* bytes, std::size_t count, const char*& error) override {
        if (file_.WriteAll(bytes, count)) return true;
        // Read at once, before another library call can change errno.
        error = std::strerror(errno);
        return false;
    }

  private:
    OutputFile& file_;
};

class MemorySink : public PngSink {
  public:
    explicit MemorySink(std::string& out) : out_(out) {}
    bool Take(const png_byte* bytes, std::size_t count, const char*& error) override {
        // append can throw while libpng is still on the stack, so a failed allocation becomes an
        // ordinary false with a text.
        try {
            out_.append(reinterpret_cast<const char*>(bytes), count);
            return true;
        } catch (const std::bad_alloc&) {
            error = "not enough memory";
            return false;
        }
    }

  private:
    std::string& out_;
};

// Serves as both libpng's error pointer and its I/O pointer, so the callbacks find the sink and
// the message buffer through it. The message is a fixed array, so recording an error needs no
// allocation.
struct PngEncoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSink* sink = nullptr;
    char message[200] = {};

    // Also right for a half-built encoder: libpng ignores a null png, and info stays null when its
    // creation failed.
    ~PngEncoder() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Copies the message, cut to 199 characters, before the jump ends the frames that may own it.
// Control then goes on at the setjmp in Encode.
[[noreturn]] void FailPng(png_structp png, png_const_charp message) {
    auto* encoder = static_cast<PngEncoder*>(png_get_error_ptr(png));
    std::snprintf(encoder->message, sizeof encoder->message, "%s", message);
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// Turns a sink's false into a libpng error, once Take has returned.
void WritePngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* encoder = static_cast<PngEncoder*>(png_get_io_ptr(png));
    const char* error = nullptr;
    if (!encoder->sink->Take(data, length, error)) png_error(png, error);
}

// Given in place of null, for which libpng would use its own flush and treat the I/O pointer as a
// FILE.
void FlushNothing(png_structp) {}

bool Encode(PngEncoder& e, const PngImage& image) {
    // Gives 0 when called and 1 after FailPng, so it must come before the calls below that can
    // fail. Nothing changed after it is read on the way out.
    if (setjmp(png_jmpbuf(e.png))) return false;
    png_set_write_fn(e.png, &e, WritePngBytes, FlushNothing);
    png_set_IHDR(e.png, e.info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 image.pixels == PngPixels::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Must precede png_write_info, which writes the chunks that stand before the pixels.
    if (image.srgb) png_set_sRGB(e.png, e.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(e.png, e.info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(e.png, image.firstLine + y * image.stride);
    }
    png_write_end(e.png, nullptr);
    return true;
}

constexpr char kEmptyPicture[] = "cannot write an empty picture";

bool IsEmpty(const PngImage& image) {
    return image.width <= 0 || image.height <= 0 || !image.firstLine;
}

// False with `error` set to the reason.
bool EncodeInto(PngSink& sink, const PngImage& image, std::string& error) {
    if (IsEmpty(image)) {
        error = kEmptyPicture;
        return false;
    }
    // Created outside the frame that calls setjmp, so the jump leaves it intact and its destructor
    // runs normally on return.
    auto encoder = std::make_unique<PngEncoder>();
    encoder->sink = &sink;
    encoder->png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, encoder.get(), FailPng, IgnorePngWarning);
    if (encoder->png) encoder->info = png_create_info_struct(encoder->png);
    if (encoder->png && encoder->info && Encode(*encoder, image)) return true;
    // The message is still empty when a struct could not be created and no error was recorded.
    error = encoder->message[0] ? encoder->message : "not enough memory";
    return false;
}

}  // namespace

PngImage PackedPngImage(std::size_t width, std::size_t height, PngPixels pixels,
                        std::span<const uint8_t> bytes) {
    constexpr std::size_t kMaxSide = std::numeric_limits<int>::max();
    const auto channels = static_cast<std::size_t>(pixels);
    // The division comes first, so the product cannot overflow once it is reached. The product
    // then catches a remainder: 13 bytes for 2 x 2 RGB give 13 / 2 / 3 = 2, but 13 is not 12.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        bytes.size() / height / channels != width || bytes.size() != width * height * channels) {
        return {};
    }
    return {static_cast<int>(width), static_cast<int>(height), pixels, bytes.data(),
            static_cast<std::ptrdiff_t>(width * channels)};
}

// After a failure `png` may hold the bytes encoded so far.
bool EncodePng(const PngImage& image, std::string& png, std::string& error) {
    png.clear();
    MemorySink sink(png);
    return EncodeInto(sink, image, error);
}

std::unique_ptr<OutputFile> WritePendingPng(const std::string& path, const PngImage& image,
                                            std::string& error) {
    // Tested before Open, so an empty picture creates no output.
    if (IsEmpty(image)) {
        error = path + ": " + kEmptyPicture;
        return nullptr;
    }
    std::string why;
    auto file = OutputFile::Open(path, why);
    if (!file) {
        error = path + ": cannot create (" + why + ")";
        return nullptr;
    }
    FileSink sink(*file);
    // Finish runs only after a complete encoding; either step leaves its reason in `why`.
    if (!EncodeInto(sink, image, why) || !file->Finish(why)) {
        error = path + ": cannot write PNG (" + why + ")";
        return nullptr;
    }
    return file;
}

bool WritePng(const std::string& path, const PngImage& image, std::string& error) {
    auto file = WritePendingPng(path, image, error);
    std::string why;
    // With a null file, `error` is already set by WritePendingPng.
    if (file && !file->Commit(why)) {
        error = path + ": cannot write PNG (" + why + ")";
        return false;
    }
    return file != nullptr;
}
