// The line compensation and sharpness pipeline on a full 1864 x 2730 sheet with
// sharpness on: the step-by-step version against the optimised one (as Process
// runs it, on one core with AVX2, and on one core with SSE2). The speed-ups
// over the step-by-step version are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "render/image_effect.h"
#include "render/line_pipeline.h"
#include "render/tests/process_fixtures.h"
#include "render/tests/process_literal.h"

namespace {

constexpr LONG kWidth = 1864;
constexpr LONG kHeight = 2730;
constexpr int kSharpRow = 4;

struct Sheet {
    std::unique_ptr<CEffectParams> params = fixtures::RealisticParams(2024);
    fixtures::StoredImage original;
    fixtures::StoredImage work;

    Sheet() {
        const fixtures::Samples samples = fixtures::RealisticSamples(kWidth, kHeight, 77);
        fixtures::Store(original, samples, 1, 0);
        fixtures::Store(work, samples, 1, 0);
    }
    void Reset() { std::memcpy(work.memory.get(), original.memory.get(), original.size); }
};

Sheet& TheSheet() {
    static Sheet sheet;
    return sheet;
}

template <class Process>
void RunOnSheet(benchmark::State& state, Process process) {
    Sheet& sheet = TheSheet();
    for (auto _ : state) {
        state.PauseTiming();
        sheet.Reset();
        state.ResumeTiming();
        process(sheet.work.image, *sheet.params);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 3 * kWidth * kHeight);
}

void Literal(benchmark::State& state) {
    RunOnSheet(state, [](PDImage& image, const CEffectParams& params) {
        literal::Process(image, params, kSharpRow);
    });
}

void Optimised(benchmark::State& state) {
    RunOnSheet(state, [](PDImage& image, const CEffectParams& params) {
        CImageEffect35 effect;
        effect.Process(image, params, kSharpRow);
    });
}

void OptimisedOneCoreAvx2(benchmark::State& state) {
    RunOnSheet(state, [](PDImage& image, const CEffectParams& params) {
        RunLinePipeline(image, params, kSharpRow, {LineKernelSet::kAvx2, 1});
    });
}

void OptimisedOneCoreSse2(benchmark::State& state) {
    RunOnSheet(state, [](PDImage& image, const CEffectParams& params) {
        RunLinePipeline(image, params, kSharpRow, {LineKernelSet::kSse2, 1});
    });
}

BENCHMARK(Literal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Optimised)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OptimisedOneCoreAvx2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OptimisedOneCoreSse2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        auto literal = times_.find("Literal");
        if (literal == times_.end()) return;
        for (const auto& [name, time] : times_) {
            if (name == "Literal" || time <= 0) continue;
            std::printf("%-40s %6.2fx the step-by-step pipeline\n", name.c_str(),
                        literal->second / time);
        }
    }

  private:
    std::map<std::string, double> times_;
};

// The benchmark compares equal work only: the optimised sheet must match.
bool SameResult() {
    Sheet& sheet = TheSheet();
    sheet.Reset();
    literal::Process(sheet.work.image, *sheet.params, kSharpRow);
    const fixtures::Samples expected = fixtures::Read(sheet.work);
    sheet.Reset();
    CImageEffect35().Process(sheet.work.image, *sheet.params, kSharpRow);
    return fixtures::Read(sheet.work).values == expected.values;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!SameResult()) {
        std::fprintf(stderr, "process_bench: the optimised sheet differs from the literal one\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
