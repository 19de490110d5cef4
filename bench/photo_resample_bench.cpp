// A 24-megapixel camera photo brought to the portrait 4x6 page (1228 x 1864):
// the page picture (separable, ring-buffered, multi-core) against the literal
// separable filter (a full intermediate picture, weights worked out for every
// pixel, one core), and the whole load of the JPEG file plus the page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_jpeg.h"
#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
#include "printhost/tests/resample_reference.h"

namespace {
// Measures how long a synthetic 6000 x 4000 photo takes to become a 1228 x 1864 page, by three
// routes. Two of them start from the same in-memory picture, built once on first use, and differ
// only in the resampler; the third reads a JPEG written from that picture and so adds the
// decoding. The literal route filters across and then down in linear light, calling one shared
// sampling function for every channel of every output pixel.
constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;
constexpr int kPageWidth = 1228, kPageHeight = 1864;

const RgbPicture& Photo() {
    static const RgbPicture photo = [] {
        RgbPicture p;
        AllocatePicture(p, kPhotoWidth, kPhotoHeight);
        for (int y = 0; y < kPhotoHeight; ++y) {
            uint8_t* line = p.Line(y);
            for (int x = 0; x < kPhotoWidth; ++x) {
                // Multiplication binds tighter than the xor, and the unsigned products wrap, so
                // the noise is the same on every run. The top 4 bits add 0 to 15 to red and the
                // top 3 bits add 0 to 7 to blue.
                uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
                line[3 * x] = uint8_t(x * 255 / kPhotoWidth + (h >> 28));
                line[3 * x + 1] = uint8_t(y * 255 / kPhotoHeight);
                line[3 * x + 2] = uint8_t(((x / 40 + y / 40) % 2) * 200 + (h >> 29));
            }
        }
        return p;
    }();
    return photo;
}

// The photo as a JPEG file, removed when the program ends.
struct TemporaryFile {
    std::string path;
    ~TemporaryFile() { std::remove(path.c_str()); }
};

const std::string& PhotoFile() {
    // The braces initialise the path in place, with no temporary TemporaryFile whose destructor
    // would delete the file at once. The process id in the name keeps simultaneous runs apart.
    static const TemporaryFile photoFile{[] {
        std::string file = "/tmp/svr47-bench-photo-" + std::to_string(getpid()) + ".jpg";
        WriteBenchJpeg(file, kPhotoWidth, kPhotoHeight, 90, [](int y, uint8_t* line) {
            std::copy_n(Photo().Line(y), std::size_t(kPhotoWidth) * 3, line);
        });
        return file;
    }()};
    return photoFile.path;
}

using reference::FromLinear;
using reference::Lanczos3;
using reference::ToLinear;

// One output sample along an axis: the weighted sum over its neighbourhood.
template <typename Sample>
double FilterAt(double start, double length, int targetLength, int sourceLength, int i,
                Sample sample) {
    // Source pixels per output pixel. Shrinking widens the filter by this factor, while enlarging
    // keeps it at 3 source pixels either side. For 4000 pixels to 1864 from start 0, step is about
    // 2.146 and sample 0 is centred at 0.573, so j runs from -5 to 7.
    double step = length / targetLength, scale = std::max(1.0, step);
    double center = start + (i + 0.5) * step - 0.5;
    double sum = 0, weights = 0;
    for (int j = int(std::ceil(center - 3 * scale)); j <= int(std::floor(center + 3 * scale));
         ++j) {
        double w = Lanczos3((j - center) / scale);
        // Beyond the border the edge pixel is repeated, but its weight still comes from the
        // unclamped j.
        sum += w * sample(std::clamp(j, 0, sourceLength - 1));
        weights += w;
    }
    // Dividing by the weight sum keeps a flat area at its own value, since the sampled weights
    // need not add up to 1.
    return sum / weights;
}

RgbPicture LiteralPage(const RgbPicture& photo) {
    PagePlacement place =
        PlacePhoto(photo.width, photo.height, kPageWidth, kPageHeight, PageFit::Fill);
    const SourceWindow& w = place.window;
    std::vector<double> linear(256);
    for (int v = 0; v < 256; ++v) linear[v] = ToLinear(v);
    // Doubles keep the first pass unrounded and unclipped, including any overshoot from the
    // filter's negative lobes. All source rows are kept because the second pass reads down the
    // columns.
    std::vector<double> across(std::size_t(kPageWidth) * photo.height * 3);
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                across[(std::size_t(y) * kPageWidth + x) * 3 + c] =
                    FilterAt(w.left, w.width, kPageWidth, photo.width, x,
                             [&](int sx) { return linear[photo.Line(y)[sx * 3 + c]]; });
            }
        }
    }
    RgbPicture page;
    AllocatePicture(page, kPageWidth, kPageHeight);
    for (int y = 0; y < kPageHeight; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                page.Line(y)[x * 3 + c] = uint8_t(
                    FromLinear(FilterAt(w.top, w.height, kPageHeight, photo.height, y, [&](int sy) {
                        return across[(std::size_t(sy) * kPageWidth + x) * 3 + c];
                    })));
            }
        }
    }
    return page;
}

void BM_PagePicture(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MakePagePicture(Photo(), kPageWidth, kPageHeight, PageFit::Fill).rgb.data());
    }
}
// Wall time is the measure here, because the main thread's processor time would leave out work
// done on other cores.
BENCHMARK(BM_PagePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PagePictureLiteral(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LiteralPage(Photo()).rgb.data());
}
BENCHMARK(BM_PagePictureLiteral)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegFileToPage(benchmark::State& state) {
    // Fetched before the loop so that making the photo and writing the JPEG stay outside the
    // timing.
    const std::string& path = PhotoFile();
    for (auto _ : state) {
        RgbPicture photo;
        std::string error;
        if (!LoadPhoto(path, photo, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(
            MakePagePicture(photo, kPageWidth, kPageHeight, PageFit::Fill).rgb.data());
    }
}
BENCHMARK(BM_JpegFileToPage)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

BENCHMARK_MAIN();
