// Whole-or-nothing PNG files: the picture is encoded into a temporary file
// beside the target, which is renamed into place once complete.
#include "printhost/png_file.h"

#include <system_error>

#include "printhost/png_writer.h"

bool WritePng(const std::filesystem::path& path, std::size_t width, std::size_t height,
              int channels, std::span<const BYTE> pixels, std::string& error) {
    constexpr std::size_t kMaxSide = 0x7FFFFFFF;
    if ((channels != 1 && channels != 3) || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide || pixels.size() != width * height * channels) {
        error = "cannot write " + path.string() + ": bad image size";
        return false;
    }
    std::filesystem::path partial = path;
    partial += ".part";
    if (!WritePng(partial.string(), static_cast<int>(width), static_cast<int>(height),
                  channels == 3 ? PngPixels::Rgb : PngPixels::Grey, pixels.data(),
                  static_cast<std::ptrdiff_t>(width * channels), error)) {
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        error = "cannot write " + path.string() + ": " + ec.message();
        std::filesystem::remove(partial, ec);
        return false;
    }
    return true;
}
