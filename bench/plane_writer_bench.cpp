// The colour plane writer for the largest print (1864 x 2730, a two-up sheet)
// into a printer that keeps nothing: the literal writer and the optimised one
// with each of its kernels. Bytes/s counts stream bytes per second of the
// thread's processor time (the writers are single-threaded, and processor time
// stays honest on a machine shared with other work); the optimised runs report
// their speed-up over the literal run, in the same measure, as "ratio".
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "platform/spool/spool.h"
#include "render/color_conversion.h"  // completes PDDevice for construction
#include "render/data_stream.h"
#include "render/device.h"
#include "render/plane_writer.h"
#include "render/tests/plane_writer_literal.h"

namespace {

constexpr LONG kWidth = 1864;
constexpr LONG kHeight = 2730;

// A device writing to a printer whose port discards the bytes.
struct NullPrinter {
    NullPrinter() {
        spooler.AddPrinter(PrinterRecord{u"bench", u"bench", u"null", {}, 0},
                           std::make_unique<NullSink>());
        SetSpooler(&spooler);
        device.signature = device.signatureEnd = kDeviceSignature;
        device.printer = spooler.Open(u"bench");
    }
    ~NullPrinter() { SetSpooler(nullptr); }
    MemorySpooler spooler;
    PDDevice device;
};

const PDImage& Sheet() {
    static PDImage image = [] {
        PDImage sheet;
        AllocateImage(sheet, RECTL{0, 0, kWidth, kHeight}, 6, 1, 0);
        std::uint32_t state = 12345;
        const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 6;
        for (std::size_t i = 0; i < bytes; ++i) {
            state = state * 1664525u + 1013904223u;
            sheet.owned[i] = static_cast<BYTE>(state >> 24);
        }
        return sheet;
    }();
    return image;
}

double literalSeconds = 0;  // per iteration, from the literal run

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Writer>
void Run(benchmark::State& state, Writer write) {
    const PDImage& image = Sheet();
    NullPrinter printer;
    for (auto _ : state) {
        printer.device.writeOk = kTrue;
        benchmark::DoNotOptimize(write(&printer.device, image));
        if (!printer.device.writeOk) state.SkipWithError("write failed");
    }
    const std::size_t bytes = 3 * PaddedToBlock(static_cast<std::size_t>(kWidth) * kHeight * 2);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Literal(benchmark::State& state) {
    const double start = ThreadSeconds();
    Run(state, WriteColorPlanesLiteral);
    const double seconds = ThreadSeconds() - start;
    if (state.iterations() > 0) literalSeconds = seconds / static_cast<double>(state.iterations());
}

void Optimised(benchmark::State& state, PlaneKernel kernel) {
    if (!PlaneKernelSupported(kernel)) {
        state.SkipWithError("kernel not supported by this processor");
        return;
    }
    const double start = ThreadSeconds();
    Run(state, [kernel](PDDevice* d, const PDImage& i) { return WriteColorPlanes(d, i, kernel); });
    const double seconds = ThreadSeconds() - start;
    if (state.iterations() > 0 && literalSeconds > 0) {
        state.counters["ratio"] =
            literalSeconds / (seconds / static_cast<double>(state.iterations()));
    }
}

}  // namespace

BENCHMARK(Literal)->Name("PlaneWriter/literal")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Optimised, plain, PlaneKernel::kPlain)
    ->Name("PlaneWriter/optimised_plain")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Optimised, ssse3, PlaneKernel::kSsse3)
    ->Name("PlaneWriter/optimised_ssse3")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Optimised, avx2, PlaneKernel::kAvx2)
    ->Name("PlaneWriter/optimised_avx2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Optimised, auto, PlaneKernel::kAuto) -> Name("PlaneWriter/optimised_auto")
    -> Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
