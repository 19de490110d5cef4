// PNG files from whole pictures in memory.
#include "printhost/png_file.h"

#include "printhost/png_writer.h"

namespace {

// The byte count must match exactly, so a 2 x 2 RGB picture needs 12 bytes. Limiting both sides to
// kMaxSide first keeps the product from wrapping in a 64-bit size_t, and makes the casts to int in
// WritePendingPng lossless.
bool SizeFits(std::size_t width, std::size_t height, int channels, std::size_t bytes) {
    constexpr std::size_t kMaxSide = 0x7FFFFFFF;
    return (channels == 1 || channels == 3) && width > 0 && height > 0 && width <= kMaxSide &&
           height <= kMaxSide && bytes == width * height * channels;
}

}  // namespace

std::unique_ptr<OutputFile> WritePendingPng(const std::filesystem::path& path, std::size_t width,
                                            std::size_t height, int channels,
                                            std::span<const BYTE> pixels, std::string& error) {
    if (!SizeFits(width, height, channels, pixels.size())) {
        error = "cannot write " + path.string() + ": bad image size";
        return nullptr;
    }
    // The string path selects the overload of png_writer.h. Lines are packed without padding, so
    // the stride is simply width x channels.
    return WritePendingPng(path.string(), static_cast<int>(width), static_cast<int>(height),
                           channels == 3 ? PngPixels::Rgb : PngPixels::Grey, pixels.data(),
                           static_cast<std::ptrdiff_t>(width * channels), error);
}

bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error) {
    auto file = WritePendingPng(path, width, height, channels, pixels, error);
    std::string why;
    // A null file means that WritePendingPng has already set the error, so only a failed commit is
    // described here.
    if (file && !file->Commit(why)) {
        error = path.string() + ": cannot write PNG (" + why + ")";
        return false;
    }
    return file != nullptr;
}
