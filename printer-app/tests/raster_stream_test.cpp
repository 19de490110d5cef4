// The application's raster reader on documents made byte by byte: what its
// header gate refuses and why, and how it decodes the lines' runs.
#include "printer-app/raster_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// PWG raster header integers are big-endian, so the highest byte goes to the lowest offset: 100000
// is stored as 00 01 86 A0.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The defaults make a page that adds up: 4 x 2 pixels of 24 bits, 12 bytes a line. A test changes
// just the fields it is about. A literal zero in bitsPerPixel or bytesPerLine cannot be asked for,
// since it selects the derived value.
struct PwgFields {
    std::uint32_t width = 4, height = 2, space = 19, bits = 8, colours = 3;
    std::uint32_t bitsPerPixel = 0, bytesPerLine = 0, order = 0;  // 0: as the others say
};

Bytes PwgHeader(const PwgFields& f) {
    Bytes header(1796, 0);
    Put32(header, 372, f.width);
    Put32(header, 376, f.height);
    Put32(header, 384, f.bits);
    Put32(header, 388, f.bitsPerPixel ? f.bitsPerPixel : f.bits * f.colours);
    // The product is 32-bit and wraps: a width of 0x80000000 declares 0 bytes a line, so that case
    // must be refused by its size, not by this field.
    Put32(header, 392, f.bytesPerLine ? f.bytesPerLine : f.width * f.bits * f.colours / 8);
    Put32(header, 396, f.order);
    Put32(header, 400, f.space);
    Put32(header, 420, f.colours);
    return header;
}

Bytes Document(const std::vector<Bytes>& parts) {
    // The sync word comes once, before the first page, so an empty list of parts still gives these
    // four bytes.
    Bytes bytes = {'R', 'a', 'S', '2'};
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

RasterStream StreamOf(const Bytes& bytes) {
    // The lambda holds its own copy of the bytes and its position, so the stream does not depend
    // on the caller's vector.
    return RasterStream([bytes, at = std::size_t(0)](uint8_t* buffer, std::size_t size,
                                                     std::string&) mutable -> long {
        // Near the end the piece is shorter than asked for, then 0, which tells the reader that
        // the document is over.
        std::size_t piece = std::min(size, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, piece);
        at += piece;
        return static_cast<long>(piece);
    });
}

// The document's lines as sRGB, or the reader's error.
std::string Read(const Bytes& bytes, std::vector<Bytes>* lines = nullptr) {
    RasterStream stream = StreamOf(bytes);
    RasterPage page;
    // A failed ReadLine leaves just the inner loop; NextPage must then return false and the first
    // error must still be there for Error().
    while (stream.NextPage(page)) {
        Bytes line(std::size_t(page.width) * 3);
        for (int y = 0; y < page.height && stream.ReadLine(line.data()); ++y) {
            if (lines) lines->push_back(line);
        }
    }
    return stream.Error();
}

TEST(RasterStream, TheHeaderGateRefusesWhatDoesNotAddUp) {
    // The first byte counts further copies of the line and the second further pixels of the run: 1
    // gives two lines, 3 gives four pixels.
    const Bytes line = {1, 3, 9, 9, 9};  // two lines of four equal pixels
    struct Case {
        const char* name;
        PwgFields fields;
        const char* error;
    } cases[] = {
        {"cmyk", {.space = 6, .colours = 4}, "page 1 is cmyk_8 raster"},
        {"one bit", {.space = 3, .bits = 1, .colours = 1}, "page 1 is black_1 raster"},
        {"adobe rgb", {.space = 20}, "page 1 is adobe-rgb_8 raster"},
        {"banded", {.order = 1}, "colours do not add up"},
        {"pixel size", {.bitsPerPixel = 32}, "colours do not add up"},
        {"line size", {.bytesPerLine = 13}, "declares 13 bytes a line where its 4 pixels take 12"},
        {"no width", {.width = 0}, "invalid picture size 0 x 2"},
        {"huge", {.width = 100000, .height = 100000}, "is too large"},
        {"line size overflow", {.width = 0x80000000u, .height = 1}, "is too large"},
    };
    for (const Case& c : cases) {
        // Were a header let through with its lines intact, the error would be empty and the search
        // below would fail.
        std::string error = Read(Document({PwgHeader(c.fields), line}));
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(RasterStream, DecodesRunsRepeatsAndWhiteFills) {
    std::vector<Bytes> lines;
    // Line 1 twice: a run of two red pixels, then two literal pixels. Line 3:
    // one blue pixel, then white to the end.
    Bytes data = {1, 1, 255, 0, 0,   255, 1, 2, 3, 4, 5, 6,  // line set of two lines
                  0, 0, 0,   0, 255, 128};                   // one line
    // A code above 128 announces 257 minus itself literal pixels, so 255 is followed by two. The
    // two line sets cover 2 + 1 lines, hence the height of 3.
    EXPECT_EQ(Read(Document({PwgHeader({.height = 3}), data}), &lines), "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Bytes{255, 0, 0, 255, 0, 0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], (Bytes{0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
    // Black is ink: its white is 0, and 0x20 of ink is grey 0xDF.
    lines.clear();
    // One byte a pixel here: a single pixel of ink, then code 128 fills the other three with ink
    // 0, which must come out as 255.
    Bytes ink = {0, 0, 0x20, 128};
    EXPECT_EQ(Read(Document({PwgHeader({.height = 1, .space = 3, .colours = 1}), ink}), &lines),
              "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Bytes{0xDF, 0xDF, 0xDF, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(RasterStream, DamagedLinesAndEndsAreNamed) {
    // Each document breaks one rule: code 4 is five pixels on a line of four; repeat byte 2 is
    // three lines on a page of two; the cut line has one of its pixel's three bytes.
    struct Case {
        const char* name;
        Bytes document;
        const char* error;
    } cases[] = {
        {"run past the line", Document({PwgHeader({}), {0, 4, 1, 2, 3}}),
         "line 1 of page 1 has a run past its end"},
        {"repeat past the page", Document({PwgHeader({}), {2, 3, 1, 2, 3}}),
         "line 1 of page 1 repeats past the end of the page"},
        {"cut in a line", Document({PwgHeader({}), {1, 3, 9}}),
         "the document ends inside page 1 (at line 1 of 2)"},
        {"cut in a header", Document({PwgHeader({}), {1, 3, 9, 9, 9}, Bytes(100, 0)}),
         "the document ends inside the header of page 2"},
        {"no page", Document({}), "the document holds no page"},
        {"not raster", Bytes(40, 'x'), "the document is neither PWG raster nor Apple raster"},
    };
    for (const Case& c : cases) {
        // The whole message is compared, so the page and line numbers count too.
        EXPECT_EQ(Read(c.document), c.error) << c.name;
    }
}

}  // namespace
