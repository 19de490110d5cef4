// Small photo files for the picture tests, written with the image libraries
// themselves, and a scratch folder that each test removes again.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "printhost/photo_picture.h"

class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A picture of width x height whose pixel (x, y) is colour(x, y).
template <typename Colour>
RgbPicture MakePicture(int width, int height, Colour colour) {
    RgbPicture picture;
    AllocatePicture(picture, width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto [r, g, b] = colour(x, y);
            uint8_t* p = picture.Line(y) + x * 3;
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
        }
    }
    return picture;
}

// A picture's samples as a plain byte vector, for the file writers above.
inline std::vector<uint8_t> PlainBytes(const PictureBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// What an EXIF block holds; an empty one is written as none.
struct ExifFields {
    int orientation = 0;                 // 0: no orientation tag
    int colourSpace = 0;                 // 0: no ColorSpace tag; 1 sRGB, 2, 0xFFFF "Uncalibrated"
    const char* interopIndex = nullptr;  // "R03" (Adobe RGB), "R98"; null: none
    bool bigEndian = false;              // Motorola byte order
    bool Empty() const { return orientation == 0 && colourSpace == 0 && !interopIndex; }
};
// The EXIF block as a JPEG's APP1 marker holds it (with its "Exif\0\0" header).
std::vector<uint8_t> ExifBlock(const ExifFields& fields);

struct JpegOptions {
    int quality = 95;
    bool grey = false;           // store the red samples as one grey component
    int exifOrientation = 0;     // 0: no EXIF block
    bool bigEndianExif = false;  // EXIF block in Motorola byte order
    std::vector<uint8_t> iccProfile;
    ExifFields exif;  // further EXIF fields (the two above take precedence)
    // Four-colour samples (width x height x 4, as Adobe's files store them:
    // 0 is full ink) written in place of the picture's.
    std::vector<uint8_t> cmyk;
};
void WriteJpeg(const std::string& path, const RgbPicture& picture, const JpegOptions& options);

struct PngLayout {
    int width = 0;
    int height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint8_t> samples;  // lines as libpng stores them (16-bit big-endian)
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette picture
    std::vector<uint8_t> iccProfile;    // iCCP
    ExifFields exif;                    // eXIf, before the pixels
};
void WritePngFile(const std::string& path, const PngLayout& layout);

struct TiffLayout {
    int width = 0;
    int height = 0;
    int samplesPerPixel = 3;  // 1 grey, 3 RGB, 4 RGB with unassociated alpha
    std::vector<uint8_t> samples;
    int orientation = 0;  // 0: no orientation tag
    std::vector<uint8_t> iccProfile;
    int bitsPerSample = 8;        // 16: `samples` holds two bytes each, in the host's order
    bool cmyk = false;            // four ink samples a pixel (0 no ink), separated photometric
    uint32_t subfileType = 0;     // FILETYPE_REDUCEDIMAGE for a thumbnail page
    std::string inkNames;         // NUL-separated InkNames of a CMYK page
    bool separatePlanes = false;  // each sample in a plane of its own (8 bits)
    int tileSide = 0;             // > 0: square tiles of this side (a multiple of 16), 8 bits
};
void WriteTiffFile(const std::string& path, const TiffLayout& layout);
// One page a layout, in order.
void WriteTiffPages(const std::string& path, const std::vector<TiffLayout>& pages);
