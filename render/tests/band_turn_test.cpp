#include "render/band_turn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// The turn as its definition reads, pixel by pixel: canvas pixel
// (placed.left + i, placed.top + j) is the band's column j, line height - 1 - i.
void LiteralTurnInto(const PDImage& band, const RECTL& placed, PDImage& canvas) {
    for (LONG j = 0; j < band.Width(); ++j) {
        for (LONG i = 0; i < band.Height(); ++i) {
            const LONG x = placed.left + i, y = placed.top + j;
            if (x < canvas.rect.left || x >= canvas.rect.right || y < canvas.rect.top ||
                y >= canvas.rect.bottom) {
                continue;
            }
            std::memcpy(canvas.Line(y - canvas.rect.top) + 3 * (x - canvas.rect.left),
                        band.Line(band.Height() - 1 - i) + 3 * j, 3);
        }
    }
}

// Tiles and the two threads' halves give the literal turn's bytes, whole or
// cut off at any side of the canvas, with lines stored either way.
TEST(BandTurn, TurnIntoACanvasIsTheLiteralTurn) {
    struct Case {
        LONG width, height, strideSign;
        LONG left, top;  // where the turned band lands on a 700 x 900 canvas
    };
    const Case cases[] = {
        {1, 1, 1, 0, 0},           {65, 130, -1, 3, 5},     {900, 700, 1, 0, 0},
        {1000, 400, -1, 500, -30}, {613, 777, 1, -77, 290}, {2, 3, -1, 699, 899},
    };
    std::mt19937 random(47);
    for (const Case& c : cases) {
        PDImage band, canvas, expected;
        ASSERT_TRUE(AllocateImage(band, {0, 0, c.width, c.height}, 3, c.strideSign, 0));
        for (std::size_t i = 0; i < std::size_t(3) * c.width * c.height; ++i) {
            band.bits[i] = static_cast<BYTE>(random());
        }
        ASSERT_TRUE(AllocateImage(canvas, {0, 0, 700, 900}, 3, c.strideSign, 0xFF));
        ASSERT_TRUE(AllocateImage(expected, canvas.rect, 3, c.strideSign, 0xFF));
        RECTL placed = TurnedRect(band);
        placed = RECTL{placed.left + c.left, placed.top + c.top, placed.right + c.left,
                       placed.bottom + c.top};
        TurnBandClockwiseInto(band, placed, canvas);
        LiteralTurnInto(band, placed, expected);
        EXPECT_EQ(std::memcmp(canvas.bits, expected.bits, std::size_t(3) * 700 * 900), 0)
            << c.width << " x " << c.height << " at " << c.left << ", " << c.top;
    }
}

}  // namespace
