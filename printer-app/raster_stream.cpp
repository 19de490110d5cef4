/*
 * Decodes PWG and Apple raster from a byte source into lines of 8-bit RGB, holding one read buffer
 * and one decoded line at a time. NextPage recognises the format on its first call, checks a page
 * header and sets up the line state; ReadLine must then be called for each line of the page before
 * NextPage is called again. The first failure is final: it sets failed_ and error_, and later
 * calls return false. A clean end of the document also returns false, but leaves error_ empty.
 */
#include "printer-app/raster_stream.h"

#include <algorithm>
#include <cstring>

#include "printhost/photo_picture.h"

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

constexpr char kPwgSync[] = "RaS2";
constexpr std::size_t kPwgSyncSize = 4;
constexpr char kAppleSync[] = "UNIRAST";
constexpr std::size_t kAppleSyncSize = 8;  // with its closing zero byte
// The sync word and a four-byte page count, 12 bytes in all.
constexpr std::size_t kAppleFileHeaderSize = kAppleSyncSize + 4;

// The PWG page header: 1796 bytes of big-endian fields; the offsets of the
// fields read here.
constexpr std::size_t kPwgHeaderSize = 1796;
constexpr std::size_t kPwgResolution = 276;
constexpr std::size_t kPwgWidth = 372;
constexpr std::size_t kPwgHeight = 376;
constexpr std::size_t kPwgBitsPerColour = 384;
constexpr std::size_t kPwgBitsPerPixel = 388;
constexpr std::size_t kPwgBytesPerLine = 392;
constexpr std::size_t kPwgColourOrder = 396;
constexpr std::size_t kPwgColourSpace = 400;
constexpr std::size_t kPwgNumColours = 420;
constexpr std::size_t kPwgTotalPageCount = 452;  // the first of the header's integers

// PWG colour spaces (as the CUPS raster format numbers them) and colour order.
enum PwgColourSpace : std::uint32_t {
    kPwgGreyDevice = 0,
    kPwgRgbDevice = 1,
    kPwgBlack = 3,
    kPwgCmyk = 6,
    kPwgSGrey = 18,
    kPwgSRgb = 19,
    kPwgAdobeRgb = 20,
};
constexpr std::uint32_t kPwgChunky = 0;

// The Apple raster page header: 32 bytes.
constexpr std::size_t kAppleHeaderSize = 32;
constexpr std::size_t kAppleBitsPerPixel = 0;
constexpr std::size_t kAppleColourSpace = 1;
constexpr std::size_t kAppleWidth = 12;
constexpr std::size_t kAppleHeight = 16;
constexpr std::size_t kAppleResolution = 20;
enum AppleColourSpace : std::uint8_t {
    kAppleSGrey = 0,
    kAppleSRgb = 1,
    kAppleCieLab = 2,
    kAppleAdobeRgb = 3,
    kAppleGreyDevice = 4,
    kAppleRgbDevice = 5,
    kAppleCmyk = 6,
};

// The run-length code of a line: a count byte below this repeats the next
// pixel count + 1 times, above it copies 257 - count pixels; this one fills
// the rest of the line with white.
constexpr std::uint8_t kFillToEnd = 128;

const char kSupported[] = "only sRGB, RGB, sGray and black pages of 8 or 16 bits a colour print";

std::uint32_t BigEndian32(const uint8_t* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::string PageName(int number) {
    return "page " + std::to_string(number);
}

// The PWG raster type name ("srgb_8", "black_1") of a colour space and depth.
std::string PwgTypeName(std::uint32_t space, std::uint32_t bits) {
    const char* name = nullptr;
    switch (space) {
        case kPwgSRgb:
            name = "srgb";
            break;
        case kPwgRgbDevice:
            name = "rgb";
            break;
        case kPwgSGrey:
            name = "sgray";
            break;
        case kPwgBlack:
            name = "black";
            break;
        case kPwgCmyk:
            name = "cmyk";
            break;
        case kPwgAdobeRgb:
            name = "adobe-rgb";
            break;
        case kPwgGreyDevice:
            name = "device grey";
            break;
        default:
            return "colour space " + std::to_string(space) + ", " + std::to_string(bits) +
                   " bits a colour,";
    }
    return std::string(name) + "_" + std::to_string(bits);
}

std::string AppleTypeName(std::uint8_t space, std::uint8_t bitsPerPixel) {
    // Indexed by the colour space number, so the order must match AppleColourSpace.
    static const char* const names[] = {"sGray",       "sRGB",       "CIELab", "Adobe RGB",
                                        "device grey", "device RGB", "CMYK"};
    std::string name =
        space < std::size(names) ? names[space] : "colour space " + std::to_string(space);
    return name + " of " + std::to_string(bitsPerPixel) + " bits a pixel";
}

int ColoursOf(RasterColour colour) {
    return colour == RasterColour::Rgb ? 3 : 1;
}

// Scales 16 bits to 8 with rounding: 0x8000 is 32768, and (32768 * 255 + 32767) / 65535 gives 128.
// Full scale, 65535, gives 255.
uint8_t EightBits(const uint8_t* sample, int bitsPerColour) {
    if (bitsPerColour == 8) return sample[0];
    const unsigned value = unsigned(sample[0]) << 8 | sample[1];  // big-endian
    return static_cast<uint8_t>((value * 255u + 32767u) / 65535u);
}

}  // namespace

RasterStream::RasterStream(Source source) : source_(std::move(source)), buffer_(kReadChunk) {}

// Overwrites the buffer from its start, so it may be called only when all buffered bytes are used
// up. False means either the end, noted in sourceEnded_ so that the source is not asked again, or
// a failure, noted in failed_.
bool RasterStream::Fill() {
    if (sourceEnded_) return false;
    long got = source_(buffer_.data(), buffer_.size(), error_);
    if (got < 0) {
        failed_ = true;
        if (error_.empty()) error_ = "the document could not be read";
        return false;
    }
    if (got == 0) {
        sourceEnded_ = true;
        return false;
    }
    bufferAt_ = 0;
    bufferEnd_ = static_cast<std::size_t>(got);
    return true;
}

// On false, `ended` tells a document that ran out from a source that failed. It is also true when
// some of the bytes had already been copied, so a caller that needs a clean boundary must check
// for one before it reads.
bool RasterStream::ReadExactly(uint8_t* out, std::size_t size, bool& ended) {
    std::size_t done = 0;
    ended = false;
    while (done < size) {
        if (bufferAt_ == bufferEnd_ && !Fill()) {
            ended = !failed_;
            return false;
        }
        std::size_t take = std::min(size - done, bufferEnd_ - bufferAt_);
        std::memcpy(out + done, buffer_.data() + bufferAt_, take);
        bufferAt_ += take;
        done += take;
    }
    return true;
}

bool RasterStream::ReadByte(uint8_t& byte) {
    if (bufferAt_ == bufferEnd_ && !Fill()) return false;
    byte = buffer_[bufferAt_++];
    return true;
}

// Returns false so that a caller can refuse and return in one statement.
bool RasterStream::Refuse(const std::string& why) {
    failed_ = true;
    error_ = why;
    return false;
}

bool RasterStream::StartDocument() {
    started_ = true;
    uint8_t sync[kAppleFileHeaderSize];
    bool ended = false;
    // Only four bytes are read at first, because in a PWG document the first page header follows
    // right after them. The Apple file header is completed below once the PWG sync word is ruled
    // out.
    if (!ReadExactly(sync, kPwgSyncSize, ended)) {
        // When the source itself failed, its message is kept and not replaced by one about the
        // format.
        return failed_ ? false : Refuse("the document is empty or not raster data");
    }
    if (std::memcmp(sync, kPwgSync, kPwgSyncSize) == 0) {
        format_ = RasterFormat::Pwg;
        return true;
    }
    if (!ReadExactly(sync + kPwgSyncSize, kAppleFileHeaderSize - kPwgSyncSize, ended) ||
        std::memcmp(sync, kAppleSync, kAppleSyncSize) != 0) {
        return failed_ && !ended ? false
                                 : Refuse("the document is neither PWG raster nor Apple raster");
    }
    format_ = RasterFormat::Apple;
    declaredPages_ = BigEndian32(sync + kAppleSyncSize);
    return true;
}

bool RasterStream::NextPage(RasterPage& page) {
    if (failed_) return false;
    if (!started_ && !StartDocument()) return false;
    // Lines are not skipped: a page whose lines were not all read makes the next call fail.
    if (pageNumber_ > 0 && linesRead_ < page_.height) {
        return Refuse("the document ends inside " + PageName(pageNumber_));
    }
    bool ended = false;
    bool read =
        format_ == RasterFormat::Pwg ? ReadPwgHeader(page, ended) : ReadAppleHeader(page, ended);
    if (!read) {
        // Without `ended` the header reader has already recorded why it failed.
        if (!ended) return false;
        if (pageNumber_ == 0) return Refuse("the document holds no page");
        // A document that announces 3 pages and stops after 2 is refused. An announced count of 0
        // passes, and pages beyond the count are still read.
        if (declaredPages_ > std::uint32_t(pageNumber_)) {
            return Refuse("the document ends after " + PageName(pageNumber_) + " of the " +
                          std::to_string(declaredPages_) + " it announces");
        }
        return false;  // the end of the document
    }
    page_ = page;
    // 16-bit RGB takes 3 * 16 / 8 = 6 bytes a pixel, 8-bit grey takes 1. DecodeLine relies on
    // line_ being exactly one line long.
    bytesPerPixel_ = ColoursOf(page.colour) * page.bitsPerColour / 8;
    line_.assign(std::size_t(page.width) * bytesPerPixel_, 0);
    repeatsLeft_ = 0;
    linesRead_ = 0;
    return true;
}

bool RasterStream::ReadPwgHeader(RasterPage& page, bool& ended) {
    uint8_t header[kPwgHeaderSize];
    // Looks for a first byte before the header is read, which is what tells a document ending
    // between pages from one cut off inside a header.
    if (bufferAt_ == bufferEnd_) Fill();
    if (bufferAt_ == bufferEnd_) {  // nothing more: the end, unless the source failed
        ended = !failed_;
        return false;
    }
    const std::string name = PageName(pageNumber_ + 1);
    if (!ReadExactly(header, sizeof header, ended)) {
        if (failed_) return false;
        // Cleared so that NextPage does not take a partial header for the regular end.
        ended = false;
        return Refuse("the document ends inside the header of " + name);
    }
    // Counted once the header is complete but before it is checked, so a refused page is included
    // in the page number.
    ++pageNumber_;
    auto field = [&](std::size_t offset) { return BigEndian32(header + offset); };
    const std::uint32_t space = field(kPwgColourSpace), bits = field(kPwgBitsPerColour);
    switch (space) {
        case kPwgSRgb:
        case kPwgRgbDevice:
            page.colour = RasterColour::Rgb;
            break;
        case kPwgSGrey:
        case kPwgGreyDevice:
            page.colour = RasterColour::Grey;
            break;
        case kPwgBlack:
            page.colour = RasterColour::Black;
            break;
        default:
            return Refuse(name + " is " + PwgTypeName(space, bits) + " raster: " + kSupported);
    }
    if (bits != 8 && bits != 16) {
        return Refuse(name + " is " + PwgTypeName(space, bits) + " raster: " + kSupported);
    }
    // The remaining colour fields must agree with the colour space: 8-bit sRGB needs 3 colours in
    // 24-bit pixels, 16-bit black needs 1 colour in 16-bit pixels.
    const std::uint32_t colours = ColoursOf(page.colour);
    if (field(kPwgColourOrder) != kPwgChunky || field(kPwgNumColours) != colours ||
        field(kPwgBitsPerPixel) != colours * bits) {
        return Refuse(name + " has a header whose colours do not add up (" +
                      std::to_string(field(kPwgNumColours)) + " colours of " +
                      std::to_string(bits) + " bits in " + std::to_string(field(kPwgBitsPerPixel)) +
                      "-bit pixels, order " + std::to_string(field(kPwgColourOrder)) + ")");
    }
    // Held in 64 bits so that the line length below cannot overflow, whatever the 32-bit fields
    // claim. The size is checked before it is narrowed to int and before NextPage allocates a line
    // from it.
    const std::int64_t width = field(kPwgWidth), height = field(kPwgHeight);
    std::string problem = PhotoSizeProblem(width, height);
    if (!problem.empty()) return Refuse(name + ": " + problem);
    // A line of 1200 pixels in 8-bit sRGB must declare 1200 * 3 * 8 / 8 = 3600 bytes.
    const std::int64_t bytesPerLine = width * colours * bits / 8;
    if (field(kPwgBytesPerLine) != bytesPerLine) {
        return Refuse(name + " declares " + std::to_string(field(kPwgBytesPerLine)) +
                      " bytes a line where its " + std::to_string(width) + " pixels take " +
                      std::to_string(bytesPerLine));
    }
    page.width = static_cast<int>(width);
    page.height = static_cast<int>(height);
    page.bitsPerColour = static_cast<int>(bits);
    // Capped at 1048576, so that a huge field still fits an int.
    page.resolution = static_cast<int>(std::min<std::uint32_t>(field(kPwgResolution), 1 << 20));
    // The page count is taken from the first header only; later headers do not change it.
    if (pageNumber_ == 1) declaredPages_ = field(kPwgTotalPageCount);
    return true;
}

// Works as ReadPwgHeader does at the end of the data, but has fewer fields to compare: the depth
// follows from the bits per pixel, and the page count was already read with the file header.
bool RasterStream::ReadAppleHeader(RasterPage& page, bool& ended) {
    uint8_t header[kAppleHeaderSize];
    if (bufferAt_ == bufferEnd_) Fill();
    if (bufferAt_ == bufferEnd_) {
        ended = !failed_;
        return false;
    }
    const std::string name = PageName(pageNumber_ + 1);
    if (!ReadExactly(header, sizeof header, ended)) {
        if (failed_) return false;
        ended = false;
        return Refuse("the document ends inside the header of " + name);
    }
    ++pageNumber_;
    const std::uint8_t space = header[kAppleColourSpace];
    const std::uint8_t bitsPerPixel = header[kAppleBitsPerPixel];
    switch (space) {
        case kAppleSRgb:
        case kAppleRgbDevice:
            page.colour = RasterColour::Rgb;
            break;
        case kAppleSGrey:
        case kAppleGreyDevice:
            page.colour = RasterColour::Grey;
            break;
        default:
            return Refuse(name + " is " + AppleTypeName(space, bitsPerPixel) + ": " + kSupported);
    }
    const int colours = ColoursOf(page.colour);
    // Allows 24 or 48 bits for RGB and 8 or 16 for grey; the division below then gives exactly 8
    // or 16 bits a colour.
    if (bitsPerPixel != colours * 8 && bitsPerPixel != colours * 16) {
        return Refuse(name + " is " + AppleTypeName(space, bitsPerPixel) + ": " + kSupported);
    }
    const std::int64_t width = BigEndian32(header + kAppleWidth);
    const std::int64_t height = BigEndian32(header + kAppleHeight);
    std::string problem = PhotoSizeProblem(width, height);
    if (!problem.empty()) return Refuse(name + ": " + problem);
    page.width = static_cast<int>(width);
    page.height = static_cast<int>(height);
    page.bitsPerColour = bitsPerPixel / colours;
    page.resolution =
        static_cast<int>(std::min<std::uint32_t>(BigEndian32(header + kAppleResolution), 1 << 20));
    return true;
}

// Decodes one coded line into line_: a repeat byte for the whole line, then runs until the line is
// full. Nothing is written past line_, since each run is checked against the space left before its
// pixels are read.
bool RasterStream::DecodeLine() {
    auto where = [&] {
        return "line " + std::to_string(linesRead_ + 1) + " of " + PageName(pageNumber_);
    };
    auto truncated = [&] {
        // A failed source keeps its own message; only a real end of the data is reported as
        // truncation.
        return failed_ ? false
                       : Refuse("the document ends inside " + PageName(pageNumber_) + " (at line " +
                                std::to_string(linesRead_ + 1) + " of " +
                                std::to_string(page_.height) + ")");
    };
    uint8_t repeat = 0;
    if (!ReadByte(repeat)) return truncated();
    // The byte counts extra copies. With 3 lines left on the page, 2 is the largest value allowed,
    // as it stands for 3 lines.
    if (repeat >= page_.height - linesRead_) {
        return Refuse(where() + " repeats past the end of the page");
    }
    // Includes the line being decoded, since ReadLine takes one off for each line it hands out.
    repeatsLeft_ = repeat + 1;
    const std::size_t pixel = std::size_t(bytesPerPixel_);
    const std::size_t size = line_.size();
    std::size_t at = 0;
    bool ended = false;
    while (at < size) {
        uint8_t count = 0;
        if (!ReadByte(count)) return truncated();
        if (count == kFillToEnd) {
            // Black samples measure ink, so white is 0 there and 0xFF in the other colour spaces.
            const uint8_t white = page_.colour == RasterColour::Black ? 0x00 : 0xFF;
            std::memset(line_.data() + at, white, size - at);
            break;
        }
        const bool copies = count > kFillToEnd;
        // A count of 2 repeats one pixel 3 times; a count of 255 copies 257 - 255 = 2 separate
        // pixels.
        const std::size_t pixels = copies ? 257u - count : count + 1u;
        if (pixels * pixel > size - at) return Refuse(where() + " has a run past its end");
        // A repeated run carries a single pixel in the data, which the loop below spreads over the
        // rest of the run.
        if (!ReadExactly(line_.data() + at, copies ? pixels * pixel : pixel, ended)) {
            return truncated();
        }
        if (!copies) {
            for (std::size_t i = 1; i < pixels; ++i) {
                std::memcpy(line_.data() + at + i * pixel, line_.data() + at, pixel);
            }
        }
        at += pixels * pixel;
    }
    return true;
}

// Writes page width * 3 bytes to `rgb`. It leaves line_ unchanged, because a repeated line is
// converted from it again.
void RasterStream::ConvertLine(uint8_t* rgb) const {
    const int bits = page_.bitsPerColour, step = bits / 8;
    const uint8_t* in = line_.data();
    if (page_.colour == RasterColour::Rgb) {
        if (bits == 8) {
            std::memcpy(rgb, in, std::size_t(page_.width) * 3);
            return;
        }
        for (int i = 0; i < page_.width * 3; ++i, in += step) rgb[i] = EightBits(in, bits);
        return;
    }
    const bool ink = page_.colour == RasterColour::Black;
    for (int x = 0; x < page_.width; ++x, in += step, rgb += 3) {
        uint8_t grey = EightBits(in, bits);
        // Turns ink into brightness: full ink, 255, becomes 0.
        if (ink) grey = static_cast<uint8_t>(255 - grey);
        rgb[0] = rgb[1] = rgb[2] = grey;
    }
}

bool RasterStream::ReadLine(uint8_t* rgb) {
    if (failed_ || pageNumber_ == 0 || linesRead_ >= page_.height) return false;
    // Data is read only when the previous coded line has been handed out as often as it repeats. A
    // decode that fails partway may leave repeatsLeft_ set, but failed_ then stops any further
    // line.
    if (repeatsLeft_ == 0 && !DecodeLine()) return false;
    ConvertLine(rgb);
    --repeatsLeft_;
    ++linesRead_;
    return true;
}
