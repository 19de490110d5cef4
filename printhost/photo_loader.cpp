// Picks the decoder of a photo file by its magic bytes, never by its name.
#include "printhost/photo_loader.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "printhost/photo_decoders.h"

namespace {
enum class PhotoFormat { Unknown, Jpeg, Png, Tiff, Ppm };

PhotoFormat FormatOf(const unsigned char* head, std::size_t length) {
    auto startsWith = [&](const char* magic, std::size_t size) {
        return length >= size && std::memcmp(head, magic, size) == 0;
    };
    if (startsWith("\xFF\xD8\xFF", 3)) return PhotoFormat::Jpeg;
    if (startsWith("\x89PNG\r\n\x1A\n", 8)) return PhotoFormat::Png;
    // Classic and big TIFF, in both byte orders.
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4) || startsWith("II+\0", 4) ||
        startsWith("MM\0+", 4)) {
        return PhotoFormat::Tiff;
    }
    if (startsWith("P6", 2)) return PhotoFormat::Ppm;
    return PhotoFormat::Unknown;
}

bool Decode(PhotoFormat format, const std::string& path, std::FILE* file, RgbPicture& picture,
            std::string& why) {
    switch (format) {
        case PhotoFormat::Jpeg:
            return DecodeJpeg(file, picture, why);
        case PhotoFormat::Png:
            return DecodePng(file, picture, why);
        case PhotoFormat::Tiff:
            return DecodeTiff(path, picture, why);
        case PhotoFormat::Ppm:
            return DecodePpm(file, picture, why);
        case PhotoFormat::Unknown:
            break;
    }
    why = "not a JPEG, PNG, TIFF or binary PPM (P6) picture";
    return false;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
}  // namespace

bool LoadPhoto(const std::string& path, RgbPicture& picture, std::string& error) {
    picture = RgbPicture{};
    FileHandle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    unsigned char head[8] = {};
    std::size_t length = std::fread(head, 1, sizeof head, file.get());
    std::string why;
    bool decoded = false;
    PhotoFormat format = FormatOf(head, length);
    if (std::ferror(file.get()) ||
        (format != PhotoFormat::Unknown && std::fseek(file.get(), 0, SEEK_SET) != 0)) {
        why = std::string("cannot read (") + std::strerror(errno) + ")";
    } else if (length == 0) {
        why = "empty file";
    } else {
        try {
            decoded = Decode(format, path, file.get(), picture, why);
        } catch (const std::bad_alloc&) {
            why = "not enough memory";
        }
    }
    if (!decoded) {
        picture = RgbPicture{};
        error = path + ": " + why;
    }
    return decoded;
}
