// PNG output through libpng's simplified writing interface.
#include "tools/png_file.h"

#include <png.h>

#include <limits>
#include <system_error>

// pixels holds 8-bit samples, row after row without padding, with 1 channel for grey or 3 for RGB.
// Its length must match exactly: 1228 x 1864 in RGB needs 6866976 bytes.
bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error) {
    constexpr std::size_t kMaxSide = std::numeric_limits<png_uint_32>::max();
    if ((channels != 1 && channels != 3) || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide || pixels.size() != width * height * channels) {
        error = "cannot write " + path.string() + ": bad image size";
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;

    // The picture goes to "<path>.part" and is renamed once complete, so a failed write does not
    // leave a half-written file under the final name.
    std::filesystem::path partial = path;
    partial += ".part";
    const png_int_32 stride = static_cast<png_int_32>(width * channels);
    if (!png_image_write_to_file(&image, partial.c_str(), 0, pixels.data(), stride, nullptr)) {
        error = "cannot write " + path.string() + ": " + image.message;
        png_image_free(&image);
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        // The message is built before this line because remove overwrites ec.
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}
