// A whole job through the rendering driver: two page-sized 8-bit 4x6 pages on
// one two-up sheet, SuperFine, sharpness Normal, with the finish, from the
// first hook to the last byte in a sink that keeps nothing. The same job
// composed from the literal versions of every hot step runs in the same
// process, and the ratio of the two is reported.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "common/devmode_holder.h"
#include "platform/spool/spool.h"
#include "render/band_flow.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/device_hooks.h"
#include "render/driver_instance.h"
#include "render/image_effect.h"
#include "render/plane_writer.h"
#include "render/render_resources.h"
#include "render/tests/color_literal.h"
#include "render/tests/literal_convert.h"
#include "render/tests/plane_writer_literal.h"
#include "render/tests/process_literal.h"

namespace {

constexpr LONG kPageWidth = 1228, kPageHeight = 1864;

struct Bench {
    Bench() {
        module = CreateTableModule(RenderResourceTable(), SVR47_DRIVER_DIR "/libSVR47NK.so");
        SetDriverInstance(module);
        auto sinkOwner = std::make_unique<NullSink>();
        sink = sinkOwner.get();
        spooler.AddPrinter(PrinterRecord{u"SVR47D", u"TREMONTANE SVR47D", u"NUL:", {}, 0},
                           std::move(sinkOwner));
        SetSpooler(&spooler);
        OpenPrinterW(u"SVR47D", &printer, nullptr);
        PDDevModeHolder holder(module, printer);
        holder.LoadDefaults();
        settings = *holder.Record();
        settings.printFinish = 1;
        settings.printSpeed = 1;
        settings.sharpness = 4;
        std::mt19937 random(47);
        for (auto& page : pages) {
            page.resize(static_cast<std::size_t>(kPageWidth) * kPageHeight * 3);
            for (std::size_t i = 0; i < page.size(); ++i) {
                page[i] = static_cast<BYTE>((i / 3 % kPageWidth) / 5 + i / 3 / kPageWidth / 9 +
                                            random() % 16);
            }
        }
    }
    ~Bench() {
        ClosePrinter(printer);
        SetSpooler(nullptr);
        SetDriverInstance(nullptr);
        FreeLibraryModule(module);
    }

    HMODULE module = nullptr;
    MemorySpooler spooler;
    NullSink* sink = nullptr;
    HANDLE printer = nullptr;
    PDDevMode settings{};
    std::vector<BYTE> pages[2];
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

struct Device {
    explicit Device(Bench& b) {
        PDDevMode record = b.settings;
        handle = DrvEnablePDEV(&record.dm, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                               nullptr, b.printer);
        DrvCompletePDEV(handle, reinterpret_cast<HDEV>(1));
        surface = EngLockSurface(DrvEnableSurface(handle));
        surface->dhpdev = handle;
    }
    ~Device() {
        DrvDisableSurface(handle);
        DrvDisablePDEV(handle);
    }
    PDDevice* Pd() const { return static_cast<PDDevice*>(handle); }
    DHPDEV handle;
    SURFOBJ* surface;
};

void OptimisedJob(Bench& b) {
    Device device(b);
    DrvStartDoc(device.surface, nullptr, 1);
    for (const auto& page : b.pages) {
        POINTL origin{};
        DrvStartPage(device.surface);
        DrvStartBanding(device.surface, &origin);
        DrawPage(device.surface, page);
        DrvNextBand(device.surface, &origin);
        DrvSendPage(device.surface);
    }
    DrvEndDoc(device.surface, 0);
}

// The same job with the literal colour conversion, quarter turn, tone
// conversion, line pipeline and plane writer.
void LiteralJob(Bench& b) {
    Device device(b);
    PDDevice* pd = device.Pd();
    WriteDocumentHeader(pd);
    PDImage sheet;
    AllocateImage(sheet, RECTL{0, 0, 1864, 2730}, 3, 1, 0xFF);
    for (int p = 0; p < 2; ++p) {
        std::memset(device.surface->pvBits, 0xFF, device.surface->cjBits);
        StartPageColor(pd);
        DrawPage(device.surface, b.pages[p]);
        literal::ConvertBand(pd, device.surface);
        EndPageColor(pd);
        PDImage band;
        band.bits = static_cast<BYTE*>(device.surface->pvBits);
        band.stride = -device.surface->lDelta;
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

void BM_JobLiteral(benchmark::State& state) {
    Bench& b = TheBench();
    b.sink->total = 0;
    for (auto _ : state) LiteralJob(b);
    state.counters["bytes"] = static_cast<double>(b.sink->total) / state.iterations();
    state.counters["s_per_job"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_JobThroughTheHooks(benchmark::State& state) {
    Bench& b = TheBench();
    b.sink->total = 0;
    for (auto _ : state) OptimisedJob(b);
    state.counters["bytes"] = static_cast<double>(b.sink->total) / state.iterations();
    state.counters["s_per_job"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
