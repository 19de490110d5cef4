// A whole job through the rendering driver: two page-sized 8-bit 4x6 pages on
// one two-up sheet, SuperFine, sharpness Normal, with the finish, from the
// first hook to the last byte in a sink that keeps nothing. The same job
// composed from the literal versions of every hot step runs in the same
// process, and the ratio of the two is reported.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "bench/driver_fixture.h"
#include "platform/memory/large_block.h"
#include "render/band_flow.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/image_effect.h"
#include "render/plane_writer.h"
#include "render/tests/color_literal.h"
#include "render/tests/literal_convert.h"
#include "render/tests/plane_writer_literal.h"
#include "render/tests/process_literal.h"

namespace {

using bench::kPageHeight;
using bench::kPageWidth;

// The driver bench and the two pages, made once: noisy ramps.
struct Bench {
    Bench() {
        std::mt19937 random(47);
        for (auto& page : pages) {
            page.resize(static_cast<std::size_t>(kPageWidth) * kPageHeight * 3);
            for (std::size_t i = 0; i < page.size(); ++i) {
                page[i] = static_cast<BYTE>((i / 3 % kPageWidth) / 5 + i / 3 / kPageWidth / 9 +
                                            random() % 16);
            }
        }
    }

    bench::DriverFixture driver;
    std::vector<BYTE> pages[bench::kPages];
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void DrawPage(SURFOBJ* surface, const std::vector<BYTE>& page) {
    for (LONG y = 0; y < kPageHeight; ++y) {
        std::memcpy(static_cast<BYTE*>(surface->pvScan0) + y * surface->lDelta,
                    page.data() + static_cast<std::size_t>(y) * kPageWidth * 3, kPageWidth * 3);
    }
}

void OptimisedJob(Bench& b) {
    bench::JobThroughTheHooks(b.driver, [&b](const bench::Device& device, int page) {
        DrawPage(device.Surface(), b.pages[page]);
    });
}

// The same job with the literal colour conversion, quarter turn, tone
// conversion, line pipeline and plane writer.
void LiteralJob(Bench& b) {
    bench::Device device(b.driver);
    PDDevice* pd = device.Pd();
    SURFOBJ* surface = device.Surface();
    WriteDocumentHeader(pd);
    PDImage sheet;
    AllocateImage(sheet, RECTL{0, 0, 1864, 2730}, 3, 1, 0xFF);
    for (int p = 0; p < bench::kPages; ++p) {
        std::memset(surface->pvBits, 0xFF, surface->cjBits);
        StartPageColor(pd);
        DrawPage(surface, b.pages[p]);
        literal::ConvertBand(pd, surface);
        EndPageColor(pd);
        PDImage band;
        band.bits = static_cast<BYTE*>(surface->pvBits);
        band.stride = -surface->lDelta;
        band.rect = RECTL{0, 0, kPageWidth, kPageHeight};
        LONG top = p == 0 ? 1266 : 0;
        for (LONG j = 0; j < kPageWidth; ++j)
            for (LONG i = 0; i < kPageHeight; ++i)
                std::memcpy(sheet.Line(top + j) + 3 * i, band.Line(kPageHeight - 1 - i) + 3 * j, 3);
    }
    auto params = std::make_unique<CEffectParams>();
    params->columnFlags = 2;
    CImageEffect35::LoadParams(SVR47_DRIVER_DIR "/SVR47S01.CPC", *params);
    PDImage image16;
    AllocateImage(image16, sheet.rect, 6, sheet.stride, 0);
    LiteralConvertTo16(sheet, image16, *params);
    literal::Process(image16, *params, SharpnessRow(pd->sharpness));
    auto header = BuildPrintHeader(*pd, image16.Width(), image16.Height(), 1);
    WriteBlock(pd, header.data(), header.size());
    WriteColorPlanesLiteral(pd, image16);
    PDImage pattern;
    LoadFinishPattern(pd, image16.Width(), image16.Height(), pattern);
    WriteFinishPlane(pd, pattern);
}

// Runs one job per iteration; its bytes, seconds per job and the most
// picture memory it held at once as counters.
void MeasureJobs(benchmark::State& state, void (*job)(Bench&)) {
    Bench& b = TheBench();
    b.driver.TakeBytesSent();
    ResetLargeBlockPeak();
    const std::size_t heldBefore = CurrentLargeBlockUse().inUse;
    for (auto _ : state) job(b);
    state.counters["peak_MiB"] =
        static_cast<double>(CurrentLargeBlockUse().peak - heldBefore) / (1 << 20);
    state.counters["bytes"] =
        static_cast<double>(b.driver.TakeBytesSent()) / static_cast<double>(state.iterations());
    state.counters["s_per_job"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_JobLiteral(benchmark::State& state) {
    MeasureJobs(state, LiteralJob);
}

void BM_JobThroughTheHooks(benchmark::State& state) {
    MeasureJobs(state, OptimisedJob);
}

BENCHMARK(BM_JobLiteral)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_JobThroughTheHooks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Reports the wall-time ratio of the two jobs measured in this run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            double perJob = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("Literal") != std::string::npos) literal_ = perJob;
            if (run.benchmark_name().find("Hooks") != std::string::npos && literal_ > 0) {
                std::printf("job through the hooks: %.1f ms wall, %.2fx the literal job\n", perJob,
                            literal_ / perJob);
            }
        }
    }

  private:
    double literal_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
