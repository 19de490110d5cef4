// Band colour conversion of a 1228 x 1864 page (colour table and output
// tables both on): the literal conversion and every fast kernel, one and two
// threads, in one run. Each reports megapixels per second and its speed as a
// multiple of the literal conversion measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/color_band.h"
#include "render/color_conversion.h"
#include "render/device.h"
#include "render/tests/color_literal.h"

namespace {

constexpr LONG kWidth = 1228;
constexpr LONG kHeight = 1864;
constexpr double kPixels = double(kWidth) * kHeight;

// A device with a smooth, slightly noisy colour table and gamma-like output
// tables, and a page drawn like a photograph: gradients, waves and grain.
class Page {
  public:
    // The fixed seed gives every run the same table and page. One generator feeds both, so an
    // extra draw in the table loop would also change the grain of the page.
    Page() {
        device_.signature = device_.signatureEnd = kDeviceSignature;
        device_.conversionTable = 1;
        device_.colorAdjust.adjustOn = 1;
        std::mt19937 random(47);
        std::vector<BYTE> file(kColorTableFileBytes);
        for (int b = 0; b < 17; ++b) {
            for (int g = 0; g < 17; ++g) {
                for (int r = 0; r < 17; ++r) {
                    // Red runs fastest and blue slowest, with three bytes per entry: the last one,
                    // b = g = r = 16, starts at 3 * 4912 = 14736.
                    BYTE* entry = &file[3 * (289 * b + 17 * g + r)];
                    const int levels[3] = {16 * b, 16 * g, 16 * r};
                    for (int c = 0; c < 3; ++c) {
                        // Each channel keeps 7/8 of its own level and takes 1/8 of the next
                        // channel's, plus noise from -4 to 4. Pure blue (b = 16) gives 224 in blue
                        // and 32 in red before noise. The top level is 256, so the clamp is needed
                        // before the cast to a byte.
                        const int mixed = (levels[c] * 7 + levels[(c + 1) % 3]) / 8;
                        const int value = mixed + static_cast<int>(random() % 9) - 4;
                        entry[c] = static_cast<BYTE>(std::clamp(value, 0, 255));
                    }
                }
            }
        }
        device_.colorTable = std::make_unique<CColorConv3D>();
        device_.colorTable->Load(file.data());
        device_.outputTables = std::make_unique<BYTE[]>(768);
        // Three ramps of 256 bytes, one after the other; i % 256 restarts the curve for each. The
        // exponent 0.9 lifts the middle: entry 128 becomes 137, while 0 and 255 stay put.
        for (int i = 0; i < 768; ++i) {
            device_.outputTables[i] = static_cast<BYTE>(255.0 * std::pow((i % 256) / 255.0, 0.9));
        }
        surface_ =
            EngCreateBitmap(SIZEL{kWidth, kHeight}, (3 * kWidth + 3) & ~3, BMF_24BPP, 0, nullptr);
        object_ = EngLockSurface(surface_);
        drawn_.resize(object_->cjBits);
        // This must be the same stride the surface was created with, as Redraw copies the buffer
        // over the bitmap in one piece. At this width, 3 * 1228 = 3684 is already a multiple of 4,
        // so lines carry no padding.
        const std::size_t lineBytes = (3 * kWidth + 3) & ~3;
        for (LONG y = 0; y < kHeight; ++y) {
            for (LONG x = 0; x < kWidth; ++x) {
                BYTE* pixel = &drawn_[y * lineBytes + 3 * x];
                const double wave = 40.0 * std::sin(x / 37.0) * std::cos(y / 53.0);
                // The first byte ramps across the page, the second down it, and the third waves
                // between 88 and 168.
                const double levels[3] = {255.0 * x / kWidth, 255.0 * y / kHeight, 128.0 + wave};
                for (int c = 0; c < 3; ++c) {
                    const double grain = static_cast<double>(random() % 13) - 6.0;
                    pixel[c] = static_cast<BYTE>(std::clamp(levels[c] + grain, 0.0, 255.0));
                }
            }
        }
    }
    ~Page() { EngDeleteSurface(surface_); }

    PDDevice* Device() { return &device_; }
    SURFOBJ* Surface() { return object_; }
    // Puts the saved pixels back, so that each conversion starts from the same page and not from
    // what the previous one left.
    void Redraw() { std::memcpy(object_->pvBits, drawn_.data(), drawn_.size()); }

  private:
    PDDevice device_{};
    HSURF surface_ = nullptr;
    SURFOBJ* object_ = nullptr;
    std::vector<BYTE> drawn_;
};

// Built on the first call and shared by all the benchmarks. TimeOnePage calls this before it
// starts its clock, so building the page is not timed.
Page& ThePage() {
    static Page page;
    return page;
}

using Conversion = std::function<BOOL(PDDevice*, SURFOBJ*)>;

// Converts the freshly drawn page once; returns the seconds it took.
double TimeOnePage(const Conversion& convert) {
    Page& page = ThePage();
    page.Redraw();
    const auto start = std::chrono::steady_clock::now();
    const BOOL ok = convert(page.Device(), page.Surface());
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ok);
    return std::chrono::duration<double>(end - start).count();
}

// Zero means not measured yet. LiteralBand sets it, or LiteralRate does when it is asked first.
double literalRate = 0;  // pixels per second, measured in this run

Conversion Literal() {
    return [](PDDevice* d, SURFOBJ* s) { return literal::ConvertBand(d, s); };
}

// When a filter leaves the literal benchmark out, the reference is measured here, as the best of
// three pages. Otherwise the rate LiteralBand stored is used.
double LiteralRate() {
    if (literalRate == 0) {
        double best = 1e9;
        for (int i = 0; i < 3; ++i) best = std::min(best, TimeOnePage(Literal()));
        literalRate = kPixels / best;
    }
    return literalRate;
}

double RunPages(benchmark::State& state, const Conversion& convert) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = TimeOnePage(convert);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double rate = kPixels * static_cast<double>(state.iterations()) / total;
    state.counters["Mpx/s"] = rate / 1e6;
    return rate;
}

// Google Benchmark may call this several times with growing iteration counts; each call overwrites
// the rate, so the last one stands.
void LiteralBand(benchmark::State& state) {
    literalRate = RunPages(state, Literal());
    state.counters["x_literal"] = 1.0;
}

void FastBand(benchmark::State& state, ColorBandOptions options) {
    const double rate = RunPages(
        state, [options](PDDevice* d, SURFOBJ* s) { return ConvertBandWith(d, s, options); });
    // A reference measured at this point falls outside the timed loop and does not touch this
    // benchmark's own time.
    state.counters["x_literal"] = rate / LiteralRate();
}

void DriverBand(benchmark::State& state) {
    state.counters["x_literal"] = RunPages(state, ConvertBand) / LiteralRate();
}

}  // namespace

int main(int argc, char** argv) {
    // Registered first so that, in the default order, the literal rate is known before the other
    // benchmarks divide by it.
    benchmark::RegisterBenchmark("ColorBand/literal", LiteralBand)->UseManualTime();
    for (ColorKernel kernel : {ColorKernel::kPortable, ColorKernel::kSse41, ColorKernel::kAvx2}) {
        // An unsupported kernel is not registered at all, so it is missing from the report instead
        // of failing in it.
        if (!ColorKernelSupported(kernel)) continue;
        for (int threads : {1, 2}) {
            const std::string name = std::string("ColorBand/") + ColorKernelName(kernel) + "/" +
                                     std::to_string(threads) + "_threads";
            benchmark::RegisterBenchmark(name.c_str(), FastBand, ColorBandOptions{kernel, threads})
                ->UseManualTime();
        }
    }
    // What the driver runs: the widest kernel, threads as the band size asks.
    benchmark::RegisterBenchmark("ColorBand/ConvertBand", DriverBand)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
