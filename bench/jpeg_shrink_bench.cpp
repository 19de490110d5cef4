// A 24-megapixel camera JPEG printed on 4x6: decoded whole (as before shrink
// on load) against decoded at the DCT scale its page allows. Each variant is
// timed as Google Benchmark runs it (the load and the page picture, and the
// whole job through the driver into a sink that keeps nothing); first each
// runs once in a child process of its own, for its peak resident memory,
// and the two page pictures are compared (PSNR of the shrunk decode against
// the full one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_jpeg.h"
#include "common/record_codes.h"
#include "platform/spool/spool.h"
#include "printhost/host_job.h"
#include "printhost/job_page.h"
#include "printhost/photo_loader.h"

namespace {

constexpr int kPhotoWidth = 6000, kPhotoHeight = 4000;

// Something like a photograph: a smooth sky-to-ground light, soft shapes,
// fine texture and a few hard edges, with sensor noise.
uint8_t SceneSample(int x, int y, int c) {
    const double u = double(x) / kPhotoWidth, v = double(y) / kPhotoHeight;
    double level = 60 + 150 * (1 - v) * (0.6 + 0.4 * u) + 30 * std::sin(9 * u + 4 * v + c);
    level += 25 * std::sin(x / 7.0 + c) * std::sin(y / 11.0);                  // texture
    if ((x / 500 + y / 400) % 3 == 0 && (x % 500) < 250) level = 40 + 50 * c;  // edges
    const uint32_t hash = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(c) * 977u;
    level += double(hash >> 28) - 7.5;  // noise
    return uint8_t(std::clamp(level, 0.0, 255.0));
}

struct TemporaryFile {
    std::string path;
    ~TemporaryFile() { std::remove(path.c_str()); }
};

const std::string& PhotoFile() {
    static const TemporaryFile file{[] {
        std::string path = "/tmp/svr47-shrink-bench-" + std::to_string(getpid()) + ".jpg";
        WriteBenchJpeg(path, kPhotoWidth, kPhotoHeight, 92, [](int y, uint8_t* line) {
            for (int x = 0; x < kPhotoWidth; ++x) {
                for (int c = 0; c < 3; ++c) line[3 * x + c] = SceneSample(x, y, c);
            }
        });
        return path;
    }()};
    return file.path;
}

const std::filesystem::path& Library() {
    static const std::filesystem::path library = DriverLibrary(SVR47_DRIVER_DIR);
    return library;
}

// The 4x6 job of svr47 print for the photo: orientation chosen by the photo.
struct Job {
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Auto;
    PhotoReading reading;
};

Job FourBySix(bool shrink) {
    Job job;
    PrintOptions options;
    options.paper = "4x6";
    std::string error;
    if (!BuildJobSettings(options, Library(), job.settings, job.orientation, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    if (shrink) {
        job.reading.need = PageNeed{job.settings.pageWidthPx, job.settings.pageHeightPx,
                                    PageFit::Fill, job.settings.dm.dmScale, true};
    }
    return job;
}

bool Load(const Job& job, RgbPicture& photo) {
    PhotoDetails details;
    std::string error;
    return LoadPhotoPage(PhotoFile(), 0, job.reading, photo, details, error);
}

RgbPicture PageOf(const Job& job) {
    RgbPicture photo, page;
    PDDevMode settings = job.settings;
    if (!Load(job, photo)) return page;
    ChooseOrientationFor(photo, settings);
    const bool landscape = Is(settings.dm.dmOrientation, Orientation::Landscape);
    const int width = landscape ? settings.pageHeightPx : settings.pageWidthPx;
    const int height = landscape ? settings.pageWidthPx : settings.pageHeightPx;
    std::vector<std::string> warnings;
    std::string error;
    MakeJobPage(photo, settings, width, height, job.orientation, PageFit::Fill, page, warnings,
                error);
    return page;
}

// The whole job as svr47 print runs it, the bytes going nowhere.
bool PrintJob(const Job& job) {
    RgbPicture photo;
    if (!Load(job, photo)) return false;
    PDDevMode settings = job.settings;
    ChooseOrientationFor(photo, settings);
    std::vector<std::string> problems;
    std::string error;
    auto host = HostJob::Load(Library(), settings, job.orientation, PageFit::Fill, problems, error);
    if (!host || !problems.empty() ||
        !host->Begin(std::make_unique<NullSink>(), "bench", false, error)) {
        return false;
    }
    const bool printed = host->PrintPhoto(std::move(photo), error);
    return host->Finish().completePrints == 1 && printed;
}

void BM_JpegDecode(benchmark::State& state) {
    const Job job = FourBySix(state.range(0) != 0);
    for (auto _ : state) {
        RgbPicture photo;
        if (!Load(job, photo)) state.SkipWithError("the photo cannot be read");
        benchmark::DoNotOptimize(photo.rgb.data());
    }
}
BENCHMARK(BM_JpegDecode)->ArgName("shrink")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegToPage(benchmark::State& state) {
    const Job job = FourBySix(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(PageOf(job).rgb.data());
}
BENCHMARK(BM_JpegToPage)->ArgName("shrink")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_JpegTo4x6Print(benchmark::State& state) {
    const Job job = FourBySix(state.range(0) != 0);
    for (auto _ : state) {
        if (!PrintJob(job)) state.SkipWithError("the job failed");
    }
}
BENCHMARK(BM_JpegTo4x6Print)
    ->ArgName("shrink")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The job once in a child process: its peak resident memory (MB) and wall
// time (s).
std::pair<double, double> JobInChild(bool shrink) {
    const Job job = FourBySix(shrink);
    PhotoFile();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(PrintJob(job) ? 0 : 1);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "the job failed\n");
    return {usage.ru_maxrss / 1024.0, seconds};
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const double d = double(a.rgb[i]) - double(b.rgb[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.rgb.size());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// The best of a few runs of each, taken in turn.
void Figures() {
    constexpr int kRuns = 5;
    double fullMemory = 0, fullTime = 1e9, shrinkMemory = 0, shrinkTime = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        for (bool shrink : {false, true}) {
            const auto [memory, seconds] = JobInChild(shrink);
            double& bestMemory = shrink ? shrinkMemory : fullMemory;
            double& bestTime = shrink ? shrinkTime : fullTime;
            bestMemory = std::max(bestMemory, memory);
            bestTime = std::min(bestTime, seconds);
        }
    }
    std::printf(
        "\n24 MP JPEG (%d x %d) to 4x6, the job in a process of its own (best time and "
        "largest peak of %d runs):\n",
        kPhotoWidth, kPhotoHeight, kRuns);
    std::printf("  decoded whole:        peak %6.1f MB, %.3f s (fork to exit)\n", fullMemory,
                fullTime);
    std::printf("  decoded at its scale: peak %6.1f MB, %.3f s (fork to exit)\n", shrinkMemory,
                shrinkTime);
    const RgbPicture full = PageOf(FourBySix(false)), shrunk = PageOf(FourBySix(true));
    std::printf("  page picture from the scaled decode against the full one: PSNR %.1f dB\n",
                Psnr(shrunk, full));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The children are forked while this process is still small: they
    // inherit its resident pages.
    Figures();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
