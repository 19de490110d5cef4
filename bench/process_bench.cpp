// The line compensation and sharpness pipeline on a full 1864 x 2730 sheet with
// sharpness on: the step-by-step version against the optimised one with each
// kernel build the processor runs on one core, the widest on two cores, and
// Process as the driver calls it. The speed-ups over the step-by-step version,
// the two-core gain, the best gain the machine's two cores allowed in the same
// run, and the processor's flags are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    // A second copy for a second job at the same time.
    fixtures::StoredImage other;

    Sheet() {
        const fixtures::Samples samples = fixtures::RealisticSamples(kWidth, kHeight, 77);
        fixtures::Store(original, samples, 1, 0);
        fixtures::Store(work, samples, 1, 0);
        fixtures::Store(other, samples, 1, 0);
    }
    void Reset() { std::memcpy(work.memory.get(), original.memory.get(), original.size); }
    void ResetOther() { std::memcpy(other.memory.get(), original.memory.get(), original.size); }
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

// The pipeline with the given kernel build on the given number of threads.
void Pipeline(benchmark::State& state, LineKernelSet kernels, int threads) {
    RunOnSheet(state, [&](PDImage& image, const CEffectParams& params) {
        RunLinePipeline(image, params, kSharpRow, {kernels, threads});
    });
}

double SecondsOf(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time a cache line written by one thread takes to reach another that
// waits for it, in nanoseconds: two threads pass a count back and forth.
// On a virtual machine it changes as the host moves the virtual cores, and
// with it what two threads that meet on every line lose.
double HandOffNanoseconds() {
    constexpr int kRounds = 2000;
    alignas(64) std::atomic<int> ball{0};
    std::thread partner([&] {
        for (int k = 1; k < 2 * kRounds; k += 2) {
            while (ball.load(std::memory_order_acquire) != k) {
            }
            ball.store(k + 1, std::memory_order_release);
        }
    });
    const double seconds = SecondsOf([&] {
        for (int k = 0; k < 2 * kRounds; k += 2) {
            ball.store(k + 1, std::memory_order_release);
            while (ball.load(std::memory_order_acquire) != k + 2) {
            }
        }
    });
    partner.join();
    return 1e9 * seconds / (2 * kRounds);
}

// One core, two cores, and two separate one-core jobs at the same time, in
// turn on the same sheet, iteration by iteration, so that all three meet the
// same state of a shared machine (whose speed drifts over seconds).
//
// On a virtual machine two cores are not always twice one: each may run at its
// own speed, and a core may be slower while the other works too. The two
// separate jobs share nothing, so the times ta and tb they take show what each
// core gives beside the other's work. A split of one sheet that kept both
// cores busy to the end could at best take 1 / (1/ta + 1/tb): the "balanced"
// figures, the two-core gain the machine allowed at that moment.
void InTurn(benchmark::State& state) {
    Sheet& sheet = TheSheet();
    const LineKernelSet best = BestLineKernelSet();
    const auto alone = [&](fixtures::StoredImage& copy) {
        RunLinePipeline(copy.image, *sheet.params, kSharpRow, {best, 1});
    };
    double total[2] = {0, 0};
    double pairSpeed = 0;  // sheets per second of both separate jobs together
    std::vector<double> handOffs;
    for (auto _ : state) {
        handOffs.push_back(HandOffNanoseconds());
        double seconds[2];
        sheet.Reset();
        seconds[0] = SecondsOf([&] { alone(sheet.work); });
        sheet.Reset();
        seconds[1] = SecondsOf([&] {
            RunLinePipeline(sheet.work.image, *sheet.params, kSharpRow, {best, 2});
        });
        sheet.Reset();
        sheet.ResetOther();
        double jobSeconds[2];
        std::thread second([&] { jobSeconds[1] = SecondsOf([&] { alone(sheet.other); }); });
        jobSeconds[0] = SecondsOf([&] { alone(sheet.work); });
        second.join();
        for (int k = 0; k < 2; ++k) total[k] += seconds[k];
        pairSpeed += 1 / jobSeconds[0] + 1 / jobSeconds[1];
        state.SetIterationTime(seconds[0] + seconds[1] + std::max(jobSeconds[0], jobSeconds[1]));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["one_core_ms"] = 1000 * total[0] / n;
    state.counters["two_cores_ms"] = 1000 * total[1] / n;
    state.counters["two_over_one"] = total[0] / total[1];
    state.counters["balanced_ms"] = 1000 * n / pairSpeed;
    state.counters["balanced_over_one"] = total[0] / n * pairSpeed / n;
    std::sort(handOffs.begin(), handOffs.end());
    state.counters["handoff_ns"] = handOffs[handOffs.size() / 2];
    state.counters["handoff_max_ns"] = handOffs.back();
}

constexpr LineKernelSet kSets[] = {LineKernelSet::kPlain, LineKernelSet::kSse2,
                                   LineKernelSet::kAvx2, LineKernelSet::kAvx512};

// Literal, each build the processor runs on one core, the best on two, and
// Process as the driver calls it.
void RegisterBenchmarks() {
    auto settle = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    };
    settle(benchmark::RegisterBenchmark("Literal", Literal));
    for (LineKernelSet set : kSets) {
        if (!LineKernelSetSupported(set)) continue;
        settle(benchmark::RegisterBenchmark(
            (std::string("OneCore/") + LineKernelSetName(set)).c_str(),
            [set](benchmark::State& state) { Pipeline(state, set, 1); }));
    }
    settle(benchmark::RegisterBenchmark(
        (std::string("TwoCores/") + LineKernelSetName(BestLineKernelSet())).c_str(),
        [](benchmark::State& state) { Pipeline(state, BestLineKernelSet(), 2); }));
    settle(benchmark::RegisterBenchmark("Process", Optimised));
    benchmark::RegisterBenchmark(
        (std::string("InTurn/") + LineKernelSetName(BestLineKernelSet())).c_str(), InTurn)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(4.0);
}

// Keeps each benchmark's wall and processor time per iteration for the ratios.
// On a machine shared with other work, the processor time of a one-thread run
// shows its speed where the wall time also shows the waits for a core.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            if (auto gain = run.counters.find("two_over_one"); gain != run.counters.end()) {
                alternating_ = {
                    run.counters.at("one_core_ms"),       run.counters.at("two_cores_ms"),
                    run.counters.at("balanced_ms"),       gain->second,
                    run.counters.at("balanced_over_one"), run.counters.at("handoff_ns"),
                    run.counters.at("handoff_max_ns")};
            }
            cpuTimes_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            order_.push_back(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        auto literal = times_.find("Literal");
        if (literal == times_.end()) return;
        std::printf("\nProcessor: %s\n", ProcessorFlags().c_str());
        const double literalCpu = cpuTimes_.at("Literal");
        std::printf("%-24s %11s %7s %11s %7s  (against the step-by-step pipeline)\n", "", "wall",
                    "ratio", "processor", "ratio");
        for (const std::string& name : order_) {
            const double time = times_.at(name);
            const double cpu = cpuTimes_.at(name);
            // The runs in turn add up three different runs: no ratio of their own.
            if (name == "Literal" || name.rfind("InTurn/", 0) == 0 || time <= 0 || cpu <= 0) {
                continue;
            }
            std::printf("%-24s %8.1f ms %6.2fx", name.c_str(), time, literal->second / time);
            // The processor time counted is the calling thread's alone.
            if (name.rfind("OneCore/", 0) == 0) {
                std::printf(" %8.1f ms %6.2fx", cpu, literalCpu / cpu);
            }
            std::printf("\n");
        }
        const std::string best = LineKernelSetName(BestLineKernelSet());
        auto one = times_.find("OneCore/" + best);
        auto two = times_.find("TwoCores/" + best);
        if (one != times_.end() && two != times_.end() && two->second > 0) {
            std::printf("Two cores / one core (%s): %.2fx\n", best.c_str(),
                        one->second / two->second);
        }
        if (alternating_.gain > 0) {
            const Alternating& turn = alternating_;
            std::printf(
                "Two cores / one core (%s), run in turn: %.2fx (one core %.1f ms, two %.1f ms)\n",
                best.c_str(), turn.gain, turn.one, turn.two);
            std::printf(
                "Best split the two cores allowed, from two separate one-core jobs at once: "
                "%.2fx (%.1f ms)\n"
                "The two-core pipeline reaches %.0f%% of it\n"
                "A cache line from one core to the other: %.0f ns (median of the iterations, "
                "at most %.0f ns)\n",
                turn.balancedGain, turn.balanced, 100 * turn.gain / turn.balancedGain, turn.handOff,
                turn.handOffMax);
        }
    }

  private:
    // The vector extensions the kernels could use, and the processors online.
    static std::string ProcessorFlags() {
        const std::pair<const char*, bool> known[] = {
            {"sse2", __builtin_cpu_supports("sse2")},
            {"avx2", __builtin_cpu_supports("avx2")},
            {"fma", __builtin_cpu_supports("fma")},
            {"avx512f", __builtin_cpu_supports("avx512f")},
            {"avx512bw", __builtin_cpu_supports("avx512bw")},
            {"avx512dq", __builtin_cpu_supports("avx512dq")},
            {"avx512vl", __builtin_cpu_supports("avx512vl")}};
        std::string flags;
        for (const auto& [flag, present] : known) {
            if (present) flags += std::string(flags.empty() ? "" : " ") + flag;
        }
        return flags + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores";
    }

    struct Alternating {
        double one = 0, two = 0, balanced = 0, gain = 0, balancedGain = 0, handOff = 0,
               handOffMax = 0;
    } alternating_;
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
    std::vector<std::string> order_;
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
    RegisterBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
