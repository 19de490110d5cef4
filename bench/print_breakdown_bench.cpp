// Where the time of a print goes: the two-page 4x6 job with the finish (two
// page-sized PNG photos on one two-up sheet, SuperFine, sharpness Normal),
// taken apart into its steps, each run with the product's own code in the
// order the job runs them: the host's photo decoding, page picture and page
// surface, the drawing into the driver's surface, the colour conversion, the
// band turn onto the sheet, the 8-to-16-bit conversion, the density check,
// the line pipeline, the colour planes, the finish plane. The whole job
// through the hooks runs in the same process for comparison, and a table of
// every step's time and share is printed after the run, so the next
// bottleneck is visible.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/driver_fixture.h"
#include "platform/png/png_writer.h"
#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
#include "render/band_flow.h"
#include "render/band_turn.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/device_hooks.h"
#include "render/finish_pattern.h"
#include "render/image_effect.h"
#include "render/plane_writer.h"
#include "render/print_preparation.h"
#include "render/tone_conversion.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::kPageHeight;
using bench::kPageWidth;

enum Step {
    kDecode,
    kPagePicture,
    kPageSurface,
    kDraw,
    kColor,
    kTurn,
    kParams,
    kTo16,
    kDensity,
    kProcess,
    kPlanes,
    kFinish,
    kSteps
};

struct StepInfo {
    const char* name;
    bool inJob;  // false: measured for its share, but this job does not run it
};

constexpr StepInfo kStepInfo[kSteps] = {
    {"photo decoding (PNG)", true},
    {"page picture (resample/take over)", true},
    {"page surface (RGB to BGR in place)", true},
    {"band surface and drawing", true},
    {"colour conversion", true},
    {"white sheet, band turn onto it", true},
    {"parameter file", true},
    {"8-to-16-bit, in the sheet's block", true},
    {"density check (10x15 only)", false},
    {"Process (line pipeline)", true},
    {"colour planes + spooler", true},
    {"finish pattern + plane", true},
};

// The driver bench and the two photo files, made once in a folder of their
// own.
struct Bench {
    Bench() {
        folder = fs::temp_directory_path() / ("svr47-breakdown-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (unsigned p = 0; p < bench::kPages; ++p) {
            photos[p] = (folder / ("photo" + std::to_string(p + 1) + ".png")).string();
            std::vector<uint8_t> rgb = bench::PhotoPixels(p + 1);
            std::string error;
            if (!WritePng(photos[p], PackedPngImage(kPageWidth, kPageHeight, PngPixels::Rgb, rgb),
                          error)) {
                std::fprintf(stderr, "print_breakdown_bench: %s\n", error.c_str());
            }
        }
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    bench::DriverFixture driver;
    fs::path folder;
    std::string photos[bench::kPages];
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Seconds per step, summed over the measured jobs.
struct StepTimes {
    double seconds[kSteps] = {};
    double cpuSeconds[kSteps] = {};
    double wholeJob = 0;  // the job through the hooks, host steps included
    long jobs = 0;
    long wholeJobs = 0;
};

StepTimes& Times() {
    static StepTimes times;
    return times;
}

// The processor time of the whole process (every thread), in seconds.
double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Wall time and processor time (every thread) per step: on a busy machine
// the wall time swells with other work, the processor time much less.
class StepClock {
  public:
    StepClock(double* seconds, double* cpuSeconds)
        : seconds_(seconds),
          cpuSeconds_(cpuSeconds),
          last_(Clock::now()),
          lastCpu_(ProcessorSeconds()) {}
    void Done(Step step) {
        const Clock::time_point now = Clock::now();
        const double cpu = ProcessorSeconds();
        seconds_[step] += std::chrono::duration<double>(now - last_).count();
        cpuSeconds_[step] += cpu - lastCpu_;
        last_ = now;
        lastCpu_ = cpu;
    }

  private:
    double* seconds_;
    double* cpuSeconds_;
    Clock::time_point last_;
    double lastCpu_;
};

// The host's part of a page: the photo file to the page picture in the
// engine's bottom-up 24-bit layout, as the print host draws it.
struct HostPage {
    PictureBytes bgr;
    long stride = 0;
};

bool LoadHostPage(const std::string& path, HostPage& page, StepClock& clock) {
    RgbPicture photo;
    PhotoDetails details;
    std::string error;
    if (!LoadPhotoPage(path, 0, RenderingIntent::Perceptual, photo, details, error)) return false;
    clock.Done(kDecode);
    RgbPicture picture = MakePagePicture(std::move(photo), kPageWidth, kPageHeight, PageFit::Fill);
    clock.Done(kPagePicture);
    // As the print host does it: the picture's packed lines are whole words.
    TurnIntoPageSurface(picture);
    page.stride = 3L * kPageWidth;
    page.bgr = std::move(picture.rgb);
    clock.Done(kPageSurface);
    return true;
}

void DrawHostPage(const bench::Device& device, HostPage& page) {
    HSURF source = EngCreateBitmap(SIZEL{kPageWidth, kPageHeight}, page.stride, BMF_24BPP,
                                   BMF_TOPDOWN, page.bgr.data());
    SURFOBJ* sourceObj = EngLockSurface(source);
    RECTL dest{0, 0, kPageWidth, kPageHeight};
    RECTL src{0, 0, kPageWidth, kPageHeight};
    DrvStretchBlt(device.Surface(), sourceObj, nullptr, nullptr, nullptr, nullptr, nullptr, &dest,
                  &src, nullptr, HALFTONE);
    EngDeleteSurface(source);
}

// The two-up sheet as the band flow assembles it: the first page below the
// gap, the second at the top.
void TurnOntoSheet(const PDDevice& pd, const PDImage& band, PDImage& sheet, int page) {
    RECTL placed = TurnedRect(band);
    const LONG top = page == 0 ? pd.printLines + pd.twoUpGap : 0;
    placed.top += top;
    placed.bottom += top;
    TurnBandClockwiseInto(band, placed, sheet);
}

// One job, step by step.
bool StepByStepJob(Bench& b, double* seconds, double* cpuSeconds) {
    bench::Device device(b.driver);
    PDDevice* pd = device.Pd();
    SURFOBJ* surface = device.Surface();
    WriteDocumentHeader(pd);
    PDImage sheet;
    StepClock clock(seconds, cpuSeconds);
    for (int p = 0; p < bench::kPages; ++p) {
        HostPage page;
        if (!LoadHostPage(b.photos[p], page, clock)) return false;
        POINTL origin{};
        DrvStartPage(surface);
        DrvStartBanding(surface, &origin);
        clock.Done(kDraw);
        DrawHostPage(device, page);
        clock.Done(kDraw);
        ConvertBand(pd, surface);
        clock.Done(kColor);
        PDImage band;
        band.bits = static_cast<BYTE*>(surface->pvBits);
        band.stride = -surface->lDelta;
        band.rect = RECTL{0, 0, pd->bandWidth, pd->bandHeight};
        if (p == 0) AllocateSheet(sheet, RECTL{0, 0, pd->canvasWidth, pd->canvasHeight}, 1, 0xFF);
        TurnOntoSheet(*pd, band, sheet, p);
        clock.Done(kTurn);
        EndPageColor(pd);
    }
    std::filesystem::path directory;
    DriverDirectory(pd, directory);
    auto params = std::make_unique<CEffectParams>();
    params->columnFlags = 2;
    CImageEffect35::LoadParams(directory / kSuperFineParamFile, *params);
    clock.Done(kParams);
    const LONG width = sheet.Width(), height = sheet.Height();
    // As the driver does it: the 16-bit print is made in the sheet's block.
    PDImage image16;
    TakeSheetFor16(sheet, image16);
    ConvertTo16Consuming(sheet, image16, *params);
    sheet.Free();
    clock.Done(kTo16);
    // Not armed for this print; timed on it to show its cost.
    benchmark::DoNotOptimize(CImageEffect35::CheckDensity(image16, params->densityLimits));
    clock.Done(kDensity);
    CImageEffect35 effect;
    effect.Process(image16, *params, SharpnessRow(pd->sharpness));
    clock.Done(kProcess);
    auto header = BuildPrintHeader(*pd, image16.Width(), image16.Height(), 1);
    WriteBlock(pd, header.data(), header.size());
    WriteColorPlanes(pd, image16);
    image16.Free();
    clock.Done(kPlanes);
    FinishPatternFile pattern;
    pattern.Open(pd, width, height);
    WriteFinishPlane(pd, pattern);
    clock.Done(kFinish);
    return true;
}

// The same job as the print host runs it: every page drawn through the hooks.
void JobThroughTheHooks(Bench& b) {
    bench::JobThroughTheHooks(b.driver, [&b](const bench::Device& device, int p) {
        double ignored[kSteps], ignoredCpu[kSteps];
        StepClock clock(ignored, ignoredCpu);
        HostPage page;
        LoadHostPage(b.photos[p], page, clock);
        DrawHostPage(device, page);
    });
}

void BM_PrintSteps(benchmark::State& state) {
    Bench& b = TheBench();
    StepTimes& times = Times();
    for (auto _ : state) {
        if (!StepByStepJob(b, times.seconds, times.cpuSeconds)) {
            state.SkipWithError("a photo could not be read");
            break;
        }
        ++times.jobs;
    }
}

void BM_PrintJobThroughTheHooks(benchmark::State& state) {
    Bench& b = TheBench();
    StepTimes& times = Times();
    b.driver.TakeBytesSent();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        JobThroughTheHooks(b);
        times.wholeJob += std::chrono::duration<double>(Clock::now() - start).count();
        ++times.wholeJobs;
    }
    state.counters["bytes"] =
        static_cast<double>(b.driver.TakeBytesSent()) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_PrintSteps)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PrintJobThroughTheHooks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void PrintTable(const StepTimes& times) {
    if (times.jobs == 0) return;
    double total = 0, host = 0;
    for (int s = 0; s < kSteps; ++s) {
        if (!kStepInfo[s].inJob) continue;
        total += times.seconds[s];
        if (s <= kPageSurface) host += times.seconds[s];
    }
    const double n = static_cast<double>(times.jobs);
    std::printf("\n%-36s %9s %7s %9s\n", "step (two-page 4x6 job, finish)", "ms/job", "share",
                "cpu ms");
    for (int s = 0; s < kSteps; ++s) {
        const double ms = 1000 * times.seconds[s] / n;
        const double cpu = 1000 * times.cpuSeconds[s] / n;
        if (kStepInfo[s].inJob) {
            std::printf("%-36s %9.1f %6.1f%% %9.1f\n", kStepInfo[s].name, ms,
                        100 * times.seconds[s] / total, cpu);
        } else {
            std::printf("%-36s %9.1f %7s %9.1f\n", kStepInfo[s].name, ms, "-", cpu);
        }
    }
    const double process = times.seconds[kProcess];
    std::printf("%-36s %9.1f\n", "sum of the steps", 1000 * total / n);
    std::printf("%-36s %9.1f\n", "  of which the host's", 1000 * host / n);
    std::printf("%-36s %9.1f\n", "  of which Process", 1000 * process / n);
    std::printf("%-36s %9.1f\n", "  all but Process", 1000 * (total - process) / n);
    if (times.wholeJobs > 0) {
        std::printf("%-36s %9.1f\n", "whole job through the hooks",
                    1000 * times.wholeJob / static_cast<double>(times.wholeJobs));
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintTable(Times());
    benchmark::Shutdown();
}
