/*
 * Paints the four message box icons in code rather than loading them. Each starts as a transparent
 * picture, gets a disc or a triangle, and then a cross or an enlarged text glyph on top. The first
 * call to SystemIconPixels builds all four as local statics; later calls return pointers into the
 * same arrays, which the caller must not free and which stay valid while the program runs.
 */
#include "platform/window/system_icons.h"

#include <array>
#include <cmath>
#include <string_view>

namespace {

constexpr int kSize = 32;
constexpr int kGlyphScale = 2;
using Picture = std::array<std::uint32_t, kSize * kSize>;

// Red goes in the low byte and alpha in the high one: Opaque(208, 32, 32) gives 0xFF2020D0.
constexpr std::uint32_t Opaque(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | r;
}

constexpr std::uint32_t kWhite = Opaque(255, 255, 255);
constexpr std::uint32_t kBlack = Opaque(0, 0, 0);

// Glyphs drawn on the signs, a row a string ('X' set), at twice their size.
constexpr std::string_view kQuestionMark[] = {
    ".XXXXX.", "XX...XX", "XX...XX", ".....XX", "....XX.",
    "...XX..", "...XX..", ".......", "...XX..", "...XX..",
};
constexpr std::string_view kExclamationMark[] = {
    "XX", "XX", "XX", "XX", "XX", "XX", "XX", "..", "XX", "XX",
};
constexpr std::string_view kInformation[] = {
    ".XX.", ".XX.", "....", "XXX.", ".XX.", ".XX.", ".XX.", ".XX.", ".XX.", "XXXX",
};

// Centres the glyph by the width of its first row, so the rows must be equally long. Nothing is
// clipped: the question mark's 7 columns take 14 pixels from x = 9, and its 10 rows, from top 6,
// end at y = 25.
template <std::size_t N>
void DrawGlyph(Picture& picture, const std::string_view (&rows)[N], int top, std::uint32_t colour) {
    int width = static_cast<int>(rows[0].size()) * kGlyphScale;
    int left = (kSize - width) / 2;
    for (std::size_t row = 0; row < N; ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            if (rows[row][column] != 'X') continue;
            for (int dy = 0; dy < kGlyphScale; ++dy)
                for (int dx = 0; dx < kGlyphScale; ++dx)
                    picture[(top + static_cast<int>(row) * kGlyphScale + dy) * kSize + left +
                            static_cast<int>(column) * kGlyphScale + dx] = colour;
        }
    }
}

// A round sign with a darker rim.
Picture Disc(std::uint32_t fill, std::uint32_t rim) {
    Picture picture{};
    constexpr double kCentre = (kSize - 1) / 2.0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double distance = std::hypot(x - kCentre, y - kCentre);
            // Pixels farther out than 15.5 stay zero, hence transparent; the rim is the ring from
            // 14 to 15.5.
            if (distance <= 15.5) picture[y * kSize + x] = distance >= 14 ? rim : fill;
        }
    }
    return picture;
}

Picture Stop() {
    Picture picture = Disc(Opaque(208, 32, 32), Opaque(128, 0, 0));
    for (int y = 9; y <= 22; ++y) {
        for (int x = 9; x <= 22; ++x) {
            // The second diagonal is x + y = 31, twice the centre 15.5.
            if (std::abs(x - y) <= 1 || std::abs(x + y - 31) <= 1) picture[y * kSize + x] = kWhite;
        }
    }
    return picture;
}

Picture Question() {
    Picture picture = Disc(Opaque(32, 96, 208), Opaque(16, 48, 128));
    DrawGlyph(picture, kQuestionMark, 6, kWhite);
    return picture;
}

Picture Information() {
    Picture picture = Disc(Opaque(32, 96, 208), Opaque(16, 48, 128));
    DrawGlyph(picture, kInformation, 6, kWhite);
    return picture;
}

// A warning triangle, its point up, with a dark edge.
Picture Warning() {
    Picture picture{};
    constexpr int kTop = 2, kBottom = 29;
    for (int y = kTop; y <= kBottom; ++y) {
        // The half width grows from 0 at row 2 to 15 at row 29, so the point is 2 pixels wide (15
        // and 16) and the base fills all 32.
        double half = (y - kTop) * 15.0 / (kBottom - kTop);
        for (int x = 0; x < kSize; ++x) {
            double from = std::abs(x - 15.5);
            if (from > half + 0.5) continue;
            bool edge = y >= kBottom - 1 || from > half - 1.5;
            picture[y * kSize + x] = edge ? Opaque(96, 64, 0) : Opaque(248, 200, 32);
        }
    }
    DrawGlyph(picture, kExclamationMark, 9, kBlack);
    return picture;
}

}  // namespace

const std::uint32_t* SystemIconPixels(DWORD id) {
    static const Picture stop = Stop(), question = Question(), warning = Warning(),
                         information = Information();
    switch (id) {
        case IDI_HAND:
            return stop.data();
        case IDI_QUESTION:
            return question.data();
        case IDI_EXCLAMATION:
            return warning.data();
        case IDI_ASTERISK:
            return information.data();
        default:
            return nullptr;
    }
}
