// Binary PPM (P6) decoding: a text header of width, height and maximum sample
// value (comments allowed between the fields), then big-endian samples of one
// byte (maxval below 256) or two bytes.
#include <cctype>
#include <cstdint>
#include <vector>

#include "printhost/photo_decoders.h"

namespace {
// Skips white space and '#' comments (which run to the end of the line).
void SkipSeparators(std::FILE* file) {
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
        } else if (!std::isspace(c)) {
            std::ungetc(c, file);
            return;
        }
    }
}

// A decimal header field and the character that ends it; false when there is
// no number or it exceeds `limit`.
bool ReadField(std::FILE* file, std::int64_t limit, std::int64_t& value, int& end) {
    SkipSeparators(file);
    value = 0;
    int digits = 0;
    for (end = std::fgetc(file); end != EOF && std::isdigit(end); end = std::fgetc(file)) {
        value = value * 10 + (end - '0');
        if (value > limit) return false;
        ++digits;
    }
    return digits > 0;
}

bool ReadHeader(std::FILE* file, std::int64_t& width, std::int64_t& height, std::int64_t& maxval,
                std::string& why) {
    char magic[2] = {};
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P' || magic[1] != '6') {
        why = "not a binary PPM (P6) file";
        return false;
    }
    // The samples start right after the one white-space character that ends
    // the maximum value; the other fields may be followed by a comment.
    constexpr std::int64_t kFieldLimit = 1'000'000'000;
    int end = 0;
    bool fieldsRead = ReadField(file, kFieldLimit, width, end) && end != EOF &&
                      std::ungetc(end, file) != EOF && ReadField(file, kFieldLimit, height, end) &&
                      end != EOF && std::ungetc(end, file) != EOF &&
                      ReadField(file, kFieldLimit, maxval, end);
    if (!fieldsRead || !std::isspace(end)) {
        why = "damaged PPM header";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        why = "PPM maximum sample value " + std::to_string(maxval) + " is outside 1..65535";
        return false;
    }
    return true;
}
}  // namespace

bool DecodePpm(std::FILE* file, PhotoLines& lines, std::string& why) {
    std::int64_t width = 0, height = 0, maxval = 0;
    if (!ReadHeader(file, width, height, maxval, why)) return false;
    why = PhotoSizeProblem(width, height);
    if (!why.empty()) return false;
    // Memory is taken as lines arrive: a header alone costs nothing.
    if (!lines.Start(static_cast<int>(width), static_cast<int>(height), 1)) {
        why = "not enough memory";
        return false;
    }
    const int sampleBytes = maxval < 256 ? 1 : 2;
    const std::size_t samplesPerLine = static_cast<std::size_t>(width) * 3;
    std::vector<uint8_t> line(samplesPerLine * sampleBytes);
    const uint32_t max = static_cast<uint32_t>(maxval);
    for (std::int64_t y = 0; y < height; ++y) {
        if (std::fread(line.data(), 1, line.size(), file) != line.size()) {
            why = "truncated PPM data (line " + std::to_string(y + 1) + " of " +
                  std::to_string(height) + " is missing)";
            return false;
        }
        uint8_t* out = lines.Next();
        for (std::size_t i = 0; i < samplesPerLine; ++i) {
            uint32_t v =
                sampleBytes == 1 ? line[i] : (uint32_t{line[2 * i]} << 8) | line[2 * i + 1];
            if (v > max) {
                why = "damaged PPM data (a sample exceeds the maximum value " +
                      std::to_string(max) + ")";
                return false;
            }
            out[i] = static_cast<uint8_t>((v * 255 + max / 2) / max);
        }
    }
    if (lines.Finish()) return true;
    why = "not enough memory";
    return false;
}
