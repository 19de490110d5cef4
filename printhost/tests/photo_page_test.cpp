// Page pictures: 1:1 use of exact-size photos, fill and fit geometry, the
// resampler against a direct two-dimensional Lanczos-3 in linear light, and
// the transfer into a bottom-up blue-green-red page surface.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "printhost/page_picture.h"
#include "printhost/tests/photo_fixtures.h"
#include "printhost/tests/resample_reference.h"

namespace {
using Rgb = std::array<int, 3>;

Rgb PixelAt(const RgbPicture& picture, int x, int y) {
    const uint8_t* p = picture.Line(y) + x * 3;
    return {p[0], p[1], p[2]};
}

// Deterministic detail: smooth gradients with some hash noise on top.
RgbPicture Detailed(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
        h ^= h >> 13;
        return std::tuple{(x * 255 / 700 + int(h % 40)) % 256,
                          (y * 255 / 500 + int(h >> 8 & 63)) % 256, int(h >> 16 & 255)};
    });
}

TEST(PagePicture, PhotoOfThePageSizeIsUsedAsItIs) {
    RgbPicture photo = Detailed(37, 23);
    for (PageFit fit : {PageFit::Fill, PageFit::Fit}) {
        EXPECT_EQ(MakePagePicture(photo, 37, 23, fit).rgb, photo.rgb);
    }
}

TEST(PagePicture, FlatColoursStayExactThroughEveryScale) {
    for (int v = 0; v < 256; ++v) {
        RgbPicture photo = MakePicture(7, 5, [v](int, int) {
            return std::tuple{v, 255 - v, v / 2};
        });
        for (auto [w, h] : {std::pair{13, 9}, std::pair{3, 2}, std::pair{7, 9}}) {
            RgbPicture page = MakePagePicture(photo, w, h, PageFit::Fill);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(PixelAt(page, x, y), (Rgb{v, 255 - v, v / 2}))
                        << v << " at " << x << "," << y << " on " << w << "x" << h;
                }
            }
        }
    }
}

// Which lines (or columns) of the page the photo covers, as [first, end).
std::pair<int, int> CoveredSpan(const RgbPicture& page, bool lines) {
    const int length = lines ? page.height : page.width;
    int first = length, end = 0;
    for (int i = 0; i < length; ++i) {
        Rgb p = lines ? PixelAt(page, page.width / 2, i) : PixelAt(page, i, page.height / 2);
        if (p != Rgb{255, 255, 255}) {
            first = std::min(first, i);
            end = i + 1;
        }
    }
    return {first, end};
}

TEST(PagePicture, FitCentresThePhotoBetweenWhiteBars) {
    const RgbPicture red = MakePicture(40, 20, [](int, int) { return std::tuple{255, 0, 0}; });
    const RgbPicture tall = MakePicture(20, 50, [](int, int) { return std::tuple{0, 0, 200}; });
    struct Case {
        const RgbPicture& photo;
        int pageWidth, pageHeight;
        bool barsAboveAndBelow;
        std::pair<int, int> covered;  // lines or columns the photo covers
    };
    const Case cases[] = {
        {red, 30, 30, true, {7, 22}},     // 30 x 15, 7 white lines above, 8 below
        {red, 31, 40, true, {12, 28}},    // 31 x 16 (15.5 rounded), centred
        {tall, 40, 30, false, {14, 26}},  // 12 x 30, 14 white columns each side
        {tall, 100, 50, false, {40, 60}},
        {red, 30, 16, true, {0, 15}},  // an odd white line goes below
        {red, 50, 25, true, {0, 25}},  // same aspect: no bars at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWidth) + "x" + std::to_string(c.pageHeight));
        RgbPicture page = MakePagePicture(c.photo, c.pageWidth, c.pageHeight, PageFit::Fit);
        ASSERT_EQ(page.width, c.pageWidth);
        ASSERT_EQ(page.height, c.pageHeight);
        EXPECT_EQ(CoveredSpan(page, c.barsAboveAndBelow), c.covered);
        // The photo's colour is exact inside, the bars pure white, and the
        // other direction is covered edge to edge.
        const Rgb colour = PixelAt(c.photo, 0, 0);
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                int along = c.barsAboveAndBelow ? y : x;
                bool inside = along >= c.covered.first && along < c.covered.second;
                const Rgb expected = inside ? colour : Rgb{255, 255, 255};
                ASSERT_EQ(PixelAt(page, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(PagePicture, FillCropsTheMiddleOfTheLongerSide) {
    // At scale 1 the fill is the centred crop itself.
    RgbPicture photo = Detailed(50, 20);
    RgbPicture page = MakePagePicture(photo, 30, 20, PageFit::Fill);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            Rgb got = PixelAt(page, x, y), want = PixelAt(photo, x + 10, y);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(got[c], want[c], 1) << x << "," << y;
        }
    }
    // Three bands across (blue, green, red) or down: a square page shows the
    // green middle, with as much blue on one side as red on the other.
    auto bands = [](int i) {
        return i < 30   ? std::tuple{0, 0, 255}
               : i < 60 ? std::tuple{0, 255, 0}
                        : std::tuple{255, 0, 0};
    };
    RgbPicture across = MakePicture(90, 30, [&](int x, int) { return bands(x); });
    RgbPicture down = MakePicture(30, 90, [&](int, int y) { return bands(y); });
    for (int size : {20, 45}) {
        SCOPED_TRACE(size);
        RgbPicture a = MakePagePicture(across, size, size, PageFit::Fill);
        RgbPicture d = MakePagePicture(down, size, size, PageFit::Fill);
        EXPECT_EQ(PixelAt(a, size / 2, size / 2), (Rgb{0, 255, 0}));
        EXPECT_EQ(PixelAt(d, size / 2, size / 2), (Rgb{0, 255, 0}));
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(PixelAt(a, i, 3)[2], PixelAt(a, size - 1 - i, 3)[0]) << i;
            EXPECT_EQ(PixelAt(d, 3, i)[2], PixelAt(d, 3, size - 1 - i)[0]) << i;
        }
    }
}

// Shrinking black and white detail averages light, not sRGB codes: a
// 1-pixel checkerboard comes out as half the light, sRGB 188, not 128.
TEST(PagePicture, ShrinkingAveragesLight) {
    RgbPicture checker = MakePicture(64, 64, [](int x, int y) {
        int v = (x + y) % 2 ? 255 : 0;
        return std::tuple{v, v, v};
    });
    RgbPicture page = MakePagePicture(checker, 16, 16, PageFit::Fill);
    for (int y = 2; y < 14; ++y) {
        for (int x = 2; x < 14; ++x) EXPECT_NEAR(PixelAt(page, x, y)[1], 188, 1);
    }
}

// The reference: every page pixel summed directly over its two-dimensional
// neighbourhood, in double precision.
using reference::FromLinear;
using reference::Lanczos3;
using reference::ToLinear;

struct AxisWeights {
    int first;
    std::vector<double> weights;
};

AxisWeights Weigh(double start, double length, int targetLength, int i) {
    double step = length / targetLength, scale = std::max(1.0, step);
    double center = start + (i + 0.5) * step - 0.5;
    AxisWeights a{int(std::ceil(center - 3 * scale)), {}};
    double sum = 0;
    for (int j = a.first; j <= int(std::floor(center + 3 * scale)); ++j) {
        a.weights.push_back(Lanczos3((j - center) / scale));
        sum += a.weights.back();
    }
    for (double& w : a.weights) w /= sum;
    return a;
}

RgbPicture ReferencePage(const RgbPicture& photo, int pageWidth, int pageHeight, PageFit fit) {
    PagePlacement place = PlacePhoto(photo.width, photo.height, pageWidth, pageHeight, fit);
    RgbPicture page;
    page.width = pageWidth;
    page.height = pageHeight;
    page.rgb.assign(std::size_t(pageWidth) * pageHeight * 3, 255);
    const SourceWindow& w = place.window;
    const PixelRect& t = place.target;
    std::array<double, 256> linear;
    for (int v = 0; v < 256; ++v) linear[v] = ToLinear(v);
    for (int y = 0; y < t.height; ++y) {
        AxisWeights down = Weigh(w.top, w.height, t.height, y);
        for (int x = 0; x < t.width; ++x) {
            AxisWeights across = Weigh(w.left, w.width, t.width, x);
            double sum[3] = {0, 0, 0};
            for (std::size_t i = 0; i < down.weights.size(); ++i) {
                int sy = std::clamp(down.first + int(i), 0, photo.height - 1);
                for (std::size_t j = 0; j < across.weights.size(); ++j) {
                    int sx = std::clamp(across.first + int(j), 0, photo.width - 1);
                    Rgb p = PixelAt(photo, sx, sy);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += down.weights[i] * across.weights[j] * linear[p[c]];
                    }
                }
            }
            uint8_t* out = page.Line(t.top + y) + (t.left + x) * 3;
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(FromLinear(sum[c]));
        }
    }
    return page;
}

TEST(PagePicture, ResamplingMatchesTheDirectFilter) {
    const RgbPicture large = Detailed(700, 500);
    const RgbPicture small = Detailed(50, 40);
    struct Case {
        const RgbPicture& photo;
        int width, height;
        PageFit fit;
    };
    const Case cases[] = {
        {large, 600, 450, PageFit::Fill},  // enough lines for several workers
        {large, 150, 260, PageFit::Fill},  // sides cut, strong shrink
        {large, 260, 300, PageFit::Fit},  {small, 130, 170, PageFit::Fill},  // enlarged
        {small, 97, 31, PageFit::Fit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RgbPicture page = MakePagePicture(c.photo, c.width, c.height, c.fit);
        RgbPicture reference = ReferencePage(c.photo, c.width, c.height, c.fit);
        ASSERT_EQ(page.rgb.size(), reference.rgb.size());
        int worst = 0;
        for (std::size_t i = 0; i < page.rgb.size(); ++i) {
            worst = std::max(worst, std::abs(int(page.rgb[i]) - int(reference.rgb[i])));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(PagePicture, SurfaceGetsBlueGreenRedLinesBottomUp) {
    RgbPicture page = Detailed(5, 3);
    constexpr std::ptrdiff_t kStride = 16;  // 15 bytes of pixels and one of padding
    std::vector<uint8_t> surface(kStride * 3, 0xAB);
    // Bottom-up bitmap: the top line is the last in memory, lines go back.
    WritePageSurface(page, surface.data() + 2 * kStride, -kStride);
    for (int y = 0; y < 3; ++y) {
        const uint8_t* line = surface.data() + (2 - y) * kStride;
        for (int x = 0; x < 5; ++x) {
            Rgb p = PixelAt(page, x, y);
            EXPECT_EQ((Rgb{line[3 * x + 2], line[3 * x + 1], line[3 * x]}), p);
        }
        EXPECT_EQ(line[15], 0xAB) << "padding of line " << y;
    }
}

// A page picture turned into a surface in place holds the bytes the surface
// writer writes into a packed top-down surface.
TEST(PagePicture, TurnedInPlaceIsTheSurfaceWritersBytes) {
    RgbPicture page;
    ASSERT_TRUE(AllocatePicture(page, 4, 3));
    for (std::size_t i = 0; i < page.rgb.size(); ++i) page.rgb[i] = static_cast<uint8_t>(7 * i);
    std::vector<uint8_t> surface(page.rgb.size());
    WritePageSurface(page, surface.data(), 3 * page.width);
    TurnIntoPageSurface(page);
    EXPECT_EQ(PlainBytes(page.rgb), surface);
}
}  // namespace
