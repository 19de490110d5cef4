// Picks the decoder of a photo file by its magic bytes, never by its name.
#include "printhost/photo_loader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "printhost/photo_decoders.h"

namespace {
enum class PhotoFormat { Unknown, Jpeg, Png, Tiff, Ppm };

PhotoFormat FormatOf(const unsigned char* head, std::size_t length) {
    // The length is checked because head is padded with zeros: a file holding just "II*" would
    // otherwise pass for a TIFF. Sizes are given by hand since some magics contain zero bytes.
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

bool Decode(PhotoFormat format, std::FILE* file, int page, const PhotoReading& reading,
            PhotoColour& colour, RgbPicture& picture, PhotoDetails& details, std::string& why) {
    // Pages count from 0 here and from 1 in the message, so asking a PNG for page 1 reports "has
    // no page 2".
    if (page > 0 && format != PhotoFormat::Tiff) {
        why = "has no page " + std::to_string(page + 1);
        return false;
    }
    // Its destructor ends the drawing thread, so by the time this function returns or throws,
    // nothing draws from the lines any more. The JPEG decoder does not use it and fills the
    // picture or a page stream itself.
    PhotoLines lines(picture, reading.onPage, details);
    switch (format) {
        case PhotoFormat::Jpeg:
            return DecodeJpeg(file, reading, picture, colour, details.drawnOnPage, why);
        case PhotoFormat::Png:
            return DecodePng(file, lines, colour, why);
        case PhotoFormat::Tiff:
            return DecodeTiff(file, page, lines, colour, details, why);
        case PhotoFormat::Ppm:
            return DecodePpm(file, lines, why);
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

// Standard input copied into an unnamed temporary file, once, so that it can
// be read from the start again (decoders seek, and a multi-page file is
// opened once a page).
std::FILE* StandardInputCopy() {
    // A static is initialised once, so standard input is read on the first call only. A failed
    // copy is remembered too: every later call then returns null.
    static FileHandle copy = [] {
        FileHandle file(std::tmpfile());
        char buffer[1 << 16];
        std::size_t n = 0;
        while (file && (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            // A short write drops the file, which also ends the loop, so a partial copy is never
            // handed out.
            if (std::fwrite(buffer, 1, n, file.get()) != n) file.reset();
        }
        // The flush matters because OpenPhoto reads through another descriptor, which would miss
        // bytes still in this stream's buffer.
        if (file && (std::ferror(stdin) || std::fflush(file.get()) != 0)) file.reset();
        return file;
    }();
    return copy.get();
}

FileHandle OpenPhoto(const std::string& path) {
    if (path != kStandardInput) return FileHandle(std::fopen(path.c_str(), "rb"));
    std::FILE* copy = StandardInputCopy();
    if (!copy) return nullptr;
    // A descriptor of its own, so the copy stays open for the next page.
    int fd = dup(fileno(copy));
    FileHandle file(fd >= 0 ? fdopen(fd, "rb") : nullptr);
    // A failed fdopen leaves the descriptor open, so it is closed here; on success the stream owns
    // it.
    if (!file && fd >= 0) close(fd);
    // Duplicated descriptors share one file position, which the page read before has moved, so
    // each opening rewinds. For the same reason two such handles must not be read in turns.
    if (file) std::fseek(file.get(), 0, SEEK_SET);
    return file;
}
}  // namespace

// Loads the first page and drops its details, so the caller does not see any warnings.
bool LoadPhoto(const std::string& path, RgbPicture& picture, std::string& error) {
    PhotoDetails details;
    return LoadPhotoPage(path, 0, RenderingIntent::Perceptual, picture, details, error);
}

// Neither onPage nor pageFor is set in this reading, so the photo always comes back whole in the
// picture.
bool LoadPhotoPage(const std::string& path, int page, RenderingIntent intent, RgbPicture& picture,
                   PhotoDetails& details, std::string& error) {
    PhotoReading reading;
    reading.colour.intent = intent;
    return LoadPhotoPage(path, page, reading, picture, details, error);
}

// The other two overloads end here. Both outputs are reset first, so nothing from an earlier photo
// remains, even when the file cannot be opened.
bool LoadPhotoPage(const std::string& path, int page, const PhotoReading& reading,
                   RgbPicture& picture, PhotoDetails& details, std::string& error) {
    picture = RgbPicture{};
    details = PhotoDetails{};
    FileHandle file = OpenPhoto(path);
    if (!file) {
        error = path + ": cannot open (" + std::strerror(errno) + ")";
        return false;
    }
    unsigned char head[8] = {};
    std::size_t length = std::fread(head, 1, sizeof head, file.get());
    std::string why;
    bool decoded = false;
    PhotoFormat format = FormatOf(head, length);
    // The eight bytes read for the format are given back by seeking to the start, as the decoders
    // expect the whole file. An unknown format has no decoder and needs no seek, so it still gets
    // its own message.
    if (std::ferror(file.get()) ||
        (format != PhotoFormat::Unknown && std::fseek(file.get(), 0, SEEK_SET) != 0)) {
        why = std::string("cannot read (") + std::strerror(errno) + ")";
    } else if (length == 0) {
        why = "empty file";
    } else {
        try {
            PhotoColour colour(reading.colour);
            decoded = Decode(format, file.get(), page, reading, colour, picture, details, why);
            // Added after the decoder's own warnings, and also when decoding returned false;
            // running out of memory by exception skips this.
            details.warnings.insert(details.warnings.end(), colour.Warnings().begin(),
                                    colour.Warnings().end());
        } catch (const std::bad_alloc&) {
            why = "not enough memory";
        }
    }
    // A decoder may fail halfway through, so the lines gathered so far are dropped and the picture
    // is empty on every failure.
    if (!decoded) {
        picture = RgbPicture{};
        details.onPage = false;
        error = path + ": " + why;
    }
    return decoded;
}
