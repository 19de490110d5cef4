// The preparation of a 1864 x 2730 two-up sheet from the data files in the
// driver directory: end to end, and step by step with each step's share of
// the time; and the optimised 8-to-16-bit conversion against the literal one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>

#include "render/color_conversion.h"  // completes the device record
#include "render/device.h"
#include "render/image_effect.h"
#include "render/print_preparation.h"
#include "render/tests/literal_convert.h"

namespace {

const std::filesystem::path kDriverDir = SVR47_DRIVER_DIR;
constexpr LONG kSheetWidth = 1864, kSheetLines = 2730;

// A photo-like sheet: a diagonal ramp with some noise, stored bottom-up.
struct Sheet {
    PDImage image8, image16;
    Sheet() {
        AllocateImage(image8, {0, 0, kSheetWidth, kSheetLines}, 3, 1, 0);
        // Same rectangle with six bytes per pixel instead of three, so each channel has 16 bits
        // and the lines of both images match one to one.
        AllocateImage(image16, image8.rect, 6, 1, 0);
        unsigned seed = 1;
        for (LONG y = 0; y < kSheetLines; ++y) {
            BYTE* line = image8.Line(y);
            for (LONG i = 0; i < 3 * kSheetWidth; ++i) {
                // The generator wraps at 32 bits and starts from a fixed seed, so the sheet is the
                // same in every run. Only its top four bits are used, because the low bits of such
                // a generator repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                line[i] = static_cast<BYTE>((i / 3 * 160 / kSheetWidth + y * 90 / kSheetLines) +
                                            (seed >> 28));
            }
        }
    }
};

// Callers must return at once on false, since the benchmark has then been marked as skipped and
// its loop must not be run.
bool HaveDataFiles(benchmark::State& state) {
    if (std::filesystem::exists(kDriverDir / kSuperFineParamFile)) return true;
    state.SkipWithError("no parameter files in the driver directory; build calibration_files");
    return false;
}

void BM_PrepareImageSheet(benchmark::State& state) {
    if (!HaveDataFiles(state)) return;
    Sheet sheet;
    PDDevice device;
    device.signature = device.signatureEnd = kDeviceSignature;
    device.module = CreateTableModule(nullptr, kDriverDir / "libSVR47NK.so");
    device.sharpness = 4;
    device.colorCorrection = 1;
    device.correctionRed = 5;
    for (auto _ : state) {
        // Set afresh in each pass, so nothing done to it in one pass can carry over into the next.
        int speed = 1;
        if (!PrepareImage(&device, sheet.image8, sheet.image16, speed)) {
            state.SkipWithError("PrepareImage failed");
            // Leaves the loop rather than the function, so the module is still freed below.
            break;
        }
        benchmark::DoNotOptimize(sheet.image16.bits);
    }
    FreeLibraryModule(device.module);
    // Items are pixels: 1864 * 2730 = 5088720 for each iteration.
    state.SetItemsProcessed(state.iterations() * kSheetWidth * kSheetLines);
}
BENCHMARK(BM_PrepareImageSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of a preparation one by one, as PrepareImage runs them (the
// density check, armed only for 10x15 prints, is timed on the sheet too).
void BM_PrepareImageSteps(benchmark::State& state) {
    if (!HaveDataFiles(state)) return;
    Sheet sheet;
    auto params = std::make_unique<CEffectParams>();
    CImageEffect35 effect;
    const SHORT corrections[3] = {0, 0, 5};
    enum { kParse, kAdjust, kConvert, kDensity, kProcess, kSteps };
    double seconds[kSteps] = {};
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Each pass starts from cleared parameters, because AdjustTones works on the ones just
        // loaded. columnFlags is set after the clearing, which would wipe it, and before
        // LoadParams. The clearing counts towards the parse step.
        std::memset(params.get(), 0, sizeof *params);
        params->columnFlags = 2;
        if (!CImageEffect35::LoadParams(kDriverDir / kSuperFineParamFile, *params)) {
            state.SkipWithError("LoadParams failed");
            break;
        }
        // Each reading ends one step and starts the next, so the five steps add up to the whole
        // pass without gaps.
        auto t1 = Clock::now();
        CImageEffect35::AdjustTones(*params, corrections);
        auto t2 = Clock::now();
        CImageEffect35::ConvertTo16(sheet.image8, sheet.image16, *params);
        auto t3 = Clock::now();
        // The result is not used otherwise, so without this the compiler might drop the check and
        // time nothing.
        benchmark::DoNotOptimize(
            CImageEffect35::CheckDensity(sheet.image16, params->densityLimits));
        auto t4 = Clock::now();
        // Works on image16 itself; the conversion at the start of the next pass fills it again
        // from image8, which stays as it was made.
        effect.Process(sheet.image16, *params, SharpnessRow(4));
        auto t5 = Clock::now();
        // Six readings bound five steps: step s runs from marks[s] to marks[s + 1], so their order
        // must match the enum and the names below.
        const Clock::time_point marks[] = {t0, t1, t2, t3, t4, t5};
        for (int s = 0; s < kSteps; ++s) {
            seconds[s] += std::chrono::duration<double>(marks[s + 1] - marks[s]).count();
        }
    }
    const char* names[kSteps] = {"parse", "adjust", "convert", "density", "process"};
    double total = 0;
    for (double s : seconds) total += s;
    const double n = static_cast<double>(state.iterations());
    // With no finished iterations n is 0, and the guard then leaves the counters out instead of
    // dividing by zero. A step with 12 of 48 ms shows as 25 %.
    for (int s = 0; s < kSteps && n > 0; ++s) {
        state.counters[std::string(names[s]) + "_ms"] = 1000 * seconds[s] / n;
        state.counters[std::string(names[s]) + "_%"] = 100 * seconds[s] / total;
    }
}
BENCHMARK(BM_PrepareImageSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadParams(benchmark::State& state) {
    if (!HaveDataFiles(state)) return;
    auto params = std::make_unique<CEffectParams>();
    for (auto _ : state) {
        params->columnFlags = 2;
        benchmark::DoNotOptimize(
            CImageEffect35::LoadParams(kDriverDir / kSuperFineParamFile, *params));
    }
    state.SetItemsProcessed(state.iterations() * kParamLines);
}
BENCHMARK(BM_LoadParams)->Unit(benchmark::kMicrosecond);

// Both conversions in the same run, alternating, with the ratio of their times.
void BM_ConvertTo16LiteralVsOptimised(benchmark::State& state) {
    // The tone tables are filled by hand here, so this comparison runs without the data files.
    Sheet sheet;
    auto params = std::make_unique<CEffectParams>();
    std::memset(params.get(), 0, sizeof *params);
    for (int c = 0; c < 3; ++c) {
        // The values fall from 60000 to 60000 - 56100 - 2 = 3898, so they all fit a WORD, and the
        // small offset c makes the three channels' tables differ.
        for (int j = 0; j < 256; ++j)
            params->toneTable[c][j] = static_cast<WORD>(60000 - 220 * j - c);
    }
    using Clock = std::chrono::steady_clock;
    double literal = 0, optimised = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        LiteralConvertTo16(sheet.image8, sheet.image16, *params);
        // Makes the compiler treat the written pixels as needed in memory before the clock is
        // read, so neither conversion's stores can be dropped or moved past it.
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        CImageEffect35::ConvertTo16(sheet.image8, sheet.image16, *params);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        // Taking turns within one loop lets a slow spell of the machine fall on both sums, which
        // steadies their ratio.
        literal += std::chrono::duration<double>(t1 - t0).count();
        optimised += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["literal_ms"] = 1000 * literal / n;
    state.counters["optimised_ms"] = 1000 * optimised / n;
    state.counters["speedup"] = literal / optimised;
}
// The time the library reports covers both conversions together; the separate times are only in
// the counters.
BENCHMARK(BM_ConvertTo16LiteralVsOptimised)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
