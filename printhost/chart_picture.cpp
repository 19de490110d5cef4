// Drawing of the colour test chart, section by section from top to bottom.
#include "printhost/chart_picture.h"

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
struct Rgb {
    uint8_t r, g, b;
};

// Patch rows stand on mid grey, so a white patch keeps its edges.
constexpr Rgb kGapGrey = {128, 128, 128};

struct Area {
    int left, top, width, height;
};

void SetPixel(RgbPicture& chart, int x, int y, Rgb c) {
    uint8_t* p = chart.Line(y) + std::size_t(x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void Fill(RgbPicture& chart, const Area& a, Rgb c) {
    for (int y = a.top; y < a.top + a.height; ++y) {
        for (int x = a.left; x < a.left + a.width; ++x) SetPixel(chart, x, y, c);
    }
}

// Splits `a` into `count` equal columns with `gap` pixels between them.
Area Column(const Area& a, int index, int count, int gap) {
    int left = a.left + (a.width + gap) * index / count;
    int right = a.left + (a.width + gap) * (index + 1) / count - gap;
    return {left, a.top, right - left, a.height};
}

Area Row(const Area& a, int index, int count, int gap) {
    int top = a.top + (a.height + gap) * index / count;
    int bottom = a.top + (a.height + gap) * (index + 1) / count - gap;
    return {a.left, top, a.width, bottom - top};
}

uint8_t Level(int x, int length) {
    return static_cast<uint8_t>(length > 1 ? (255 * x + (length - 1) / 2) / (length - 1) : 255);
}

// Grey and R, G, B from black; C, M, Y from white; left to right.
void DrawRamps(RgbPicture& chart, const Area& area, int gap) {
    for (int ramp = 0; ramp < 7; ++ramp) {
        Area a = Row(area, ramp, 7, gap);
        for (int x = 0; x < a.width; ++x) {
            uint8_t v = Level(x, a.width);
            uint8_t w = static_cast<uint8_t>(255 - v);
            const std::array<Rgb, 7> colours = {{{v, v, v},
                                                 {v, 0, 0},
                                                 {0, v, 0},
                                                 {0, 0, v},
                                                 {w, 255, 255},
                                                 {255, w, 255},
                                                 {255, 255, w}}};
            Fill(chart, {a.left + x, a.top, 1, a.height}, colours[ramp]);
        }
    }
}

// 21 grey steps of 5 %.
void DrawGreySteps(RgbPicture& chart, const Area& area, int gap) {
    Fill(chart, area, kGapGrey);
    for (int step = 0; step <= 20; ++step) {
        uint8_t v = Level(step, 21);
        Fill(chart, Column(area, step, 21, gap), {v, v, v});
    }
}

void DrawPatchRows(RgbPicture& chart, const Area& area, int gap,
                   const std::array<std::array<Rgb, 8>, 2>& rows) {
    Fill(chart, area, kGapGrey);
    for (int row = 0; row < 2; ++row) {
        Area line = Row(area, row, 2, gap);
        for (int i = 0; i < 8; ++i) Fill(chart, Column(line, i, 8, gap), rows[row][i]);
    }
}

constexpr std::array<std::array<Rgb, 8>, 2> kSaturated = {{
    {{{255, 0, 0},
      {0, 255, 0},
      {0, 0, 255},
      {0, 255, 255},
      {255, 0, 255},
      {255, 255, 0},
      {0, 0, 0},
      {255, 255, 255}}},
    {{{255, 128, 0},
      {128, 255, 0},
      {0, 255, 128},
      {0, 128, 255},
      {128, 0, 255},
      {255, 0, 128},
      {128, 0, 0},
      {0, 0, 128}}},
}};

// Skin tones from very light to very dark, then colours people remember
// (sky, foliage, flowers, fruit) that show a colour cast at once.
constexpr std::array<std::array<Rgb, 8>, 2> kSkinAndMemory = {{
    {{{255, 224, 196},
      {241, 194, 167},
      {234, 192, 134},
      {224, 172, 138},
      {198, 134, 103},
      {161, 102, 73},
      {120, 72, 48},
      {88, 54, 39}}},
    {{{98, 122, 157},
      {135, 206, 235},
      {87, 108, 67},
      {157, 188, 64},
      {133, 128, 177},
      {214, 126, 44},
      {193, 90, 99},
      {231, 199, 31}}},
}};

// Hue from left to right; white at the top through the full colour to black
// at the bottom.
void DrawHueField(RgbPicture& chart, const Area& a) {
    for (int x = 0; x < a.width; ++x) {
        int t = x * 1530 / a.width;  // six sectors of 255 steps
        int f = t % 255;
        const std::array<Rgb, 6> sectors = {{{255, uint8_t(f), 0},
                                             {uint8_t(255 - f), 255, 0},
                                             {0, 255, uint8_t(f)},
                                             {0, uint8_t(255 - f), 255},
                                             {uint8_t(f), 0, 255},
                                             {255, 0, uint8_t(255 - f)}}};
        Rgb hue = sectors[t / 255];
        for (int y = 0; y < a.height; ++y) {
            int u = a.height > 1 ? y * 510 / (a.height - 1) : 255;
            auto shade = [u](uint8_t c) {
                return static_cast<uint8_t>(u <= 255 ? 255 - (255 - c) * u / 255
                                                     : c * (510 - u) / 255);
            };
            SetPixel(chart, a.left + x, a.top + y, {shade(hue.r), shade(hue.g), shade(hue.b)});
        }
    }
}

// Black and white line patterns, one per block: 1-pixel lines across and
// down, a 1-pixel checkerboard, 2-pixel lines across and down, 1-pixel
// diagonals.
void DrawLineBlocks(RgbPicture& chart, const Area& area, int gap) {
    using Pattern = bool (*)(int x, int y);
    const std::array<Pattern, 6> patterns = {
        [](int, int y) { return y % 2 == 0; },
        [](int x, int) { return x % 2 == 0; },
        [](int x, int y) { return (x + y) % 2 == 0; },
        [](int, int y) { return y % 4 < 2; },
        [](int x, int) { return x % 4 < 2; },
        [](int x, int y) { return (x + y) % 4 == 0; },
    };
    for (int i = 0; i < 6; ++i) {
        Area block = Column(Row(area, i / 3, 2, gap), i % 3, 3, gap);
        for (int y = 0; y < block.height; ++y) {
            for (int x = 0; x < block.width; ++x) {
                bool black = patterns[i](x, y);
                uint8_t v = black ? 0 : 255;
                SetPixel(chart, block.left + x, block.top + y, {v, v, v});
            }
        }
    }
}

// Resolution wedges: 1-pixel lines whose spacing narrows from 8 pixels to 3
// along the wedge, fanning out from its middle; each line takes the pixel
// nearest to it, so no line is lost or doubled.
void DrawWedge(RgbPicture& chart, const Area& a, bool linesDown) {
    const int length = linesDown ? a.height : a.width;
    const int across = linesDown ? a.width : a.height;
    const double middle = across / 2;
    for (int along = 0; along < length; ++along) {
        double period = 8.0 - 5.0 * along / (length > 1 ? length - 1 : 1);
        for (int i = 0; i < across; ++i) {
            double nearestLine = middle + std::round((i - middle) / period) * period;
            double offset = i - nearestLine;
            uint8_t v = offset > -0.5 && offset <= 0.5 ? 0 : 255;
            if (linesDown) {
                SetPixel(chart, a.left + i, a.top + along, {v, v, v});
            } else {
                SetPixel(chart, a.left + along, a.top + i, {v, v, v});
            }
        }
    }
}

// A 1-pixel black frame on the page's edge shows whether the print loses
// any of the page.
void DrawFrame(RgbPicture& chart) {
    Fill(chart, {0, 0, chart.width, 1}, {0, 0, 0});
    Fill(chart, {0, chart.height - 1, chart.width, 1}, {0, 0, 0});
    Fill(chart, {0, 0, 1, chart.height}, {0, 0, 0});
    Fill(chart, {chart.width - 1, 0, 1, chart.height}, {0, 0, 0});
}
}  // namespace

RgbPicture MakeColourChart(int width, int height) {
    if (width < kChartMinSide || height < kChartMinSide) {
        throw std::invalid_argument("the chart needs at least " + std::to_string(kChartMinSide) +
                                    " pixels a side");
    }
    if (width > kMaxPhotoSide || height > kMaxPhotoSide) {
        throw std::invalid_argument("the chart has at most " + std::to_string(kMaxPhotoSide) +
                                    " pixels a side");
    }
    std::string problem = PhotoSizeProblem(width, height);
    if (!problem.empty()) throw std::invalid_argument(problem);
    RgbPicture chart;
    chart.width = width;
    chart.height = height;
    chart.rgb.assign(std::size_t(width) * height * 3, 0xFF);
    DrawFrame(chart);
    const int margin = std::max(6, std::min(width, height) / 50);
    const int gap = std::max(2, margin / 6);
    const Area content = {margin, margin, width - 2 * margin, height - 2 * margin};
    // Section heights in parts of 100, with a margin-sized gap between them.
    constexpr std::array<int, 6> kParts = {28, 6, 14, 14, 14, 24};
    int top = content.top;
    int available = content.height - margin * int(kParts.size() - 1);
    std::array<Area, kParts.size()> s{};
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        s[i] = {content.left, top, content.width, available * kParts[i] / 100};
        top += s[i].height + margin;
    }
    DrawRamps(chart, s[0], gap);
    DrawGreySteps(chart, s[1], gap);
    DrawPatchRows(chart, s[2], gap, kSaturated);
    DrawPatchRows(chart, s[3], gap, kSkinAndMemory);
    DrawHueField(chart, s[4]);
    Area lines = s[5];
    DrawLineBlocks(chart, Column(lines, 0, 2, margin), gap);
    Area wedges = Column(lines, 1, 2, margin);
    DrawWedge(chart, Column(wedges, 0, 2, gap), true);
    DrawWedge(chart, Row(Column(wedges, 1, 2, gap), 0, 1, 0), false);
    return chart;
}
