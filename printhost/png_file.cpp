// PNG files from whole pictures in memory.
#include "printhost/png_file.h"

#include "printhost/png_writer.h"

bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error) {
    constexpr std::size_t kMaxSide = 0x7FFFFFFF;
    // Both sides are bounded before the product is taken: with a 64-bit std::size_t even the two
    // largest sides times 3 cannot wrap, and the casts to int below lose nothing.
    if ((channels != 1 && channels != 3) || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide || pixels.size() != width * height * channels) {
        error = "cannot write " + path.string() + ": bad image size";
        return false;
    }
    // Lines are packed without padding, so 640 RGB pixels give a stride of 1920 bytes.
    return WritePng(path.string(), static_cast<int>(width), static_cast<int>(height),
                    channels == 3 ? PngPixels::Rgb : PngPixels::Grey, pixels.data(),
                    static_cast<std::ptrdiff_t>(width * channels), error);
}
