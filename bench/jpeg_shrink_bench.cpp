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
#include "printhost/photo_page_stream.h"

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

// How the photo is read: decoded whole (as before shrink on load), decoded
// at its DCT scale and then placed, or decoded at its scale straight onto
// its page, the page's resampling running beside the decoder.
enum class Path { Whole = 0, Scaled = 1, OntoPage = 2 };

// The 4x6 job of svr47 print for the photo: orientation chosen by the photo.
struct Job {
    PDDevMode settings{};
    OrientationChoice orientation = OrientationChoice::Auto;
    PhotoReading reading;
    Path path = Path::Whole;
};

Job FourBySix(Path path) {
    Job job;
    job.path = path;
    PrintOptions options;
    options.paper = "4x6";
    std::string error;
    if (!BuildJobSettings(options, Library(), job.settings, job.orientation, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    if (path != Path::Whole) {
        job.reading.need = PageNeed{job.settings.pageWidthPx, job.settings.pageHeightPx,
                                    PageFit::Fill, job.settings.dm.dmScale, true};
    }
    return job;
}

// The photo read for the job: the settings take the orientation it
// chooses; `stream` is its page when it went straight onto it.
bool Load(const Job& job, PDDevMode& settings, RgbPicture& photo,
          std::unique_ptr<PageStream>& stream) {
    PhotoReading reading = job.reading;
    if (job.path == Path::OntoPage) {
        reading.pageFor = [&](int width, int height) {
            stream = StartPhotoPage(settings, job.orientation, PageFit::Fill, true, width, height);
            return stream.get();
        };
    }
    PhotoDetails details;
    std::string error;
    if (!LoadPhotoPage(PhotoFile(), 0, reading, photo, details, error)) return false;
    if (!details.drawnOnPage) ChooseOrientationFor(photo, settings);
    return true;
}

RgbPicture PageOf(const Job& job) {
    RgbPicture photo, page;
    PDDevMode settings = job.settings;
    std::unique_ptr<PageStream> stream;
    if (!Load(job, settings, photo, stream)) return page;
    if (stream) return stream->Finish();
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
    PDDevMode settings = job.settings;
    std::unique_ptr<PageStream> stream;
    if (!Load(job, settings, photo, stream)) return false;
    std::vector<std::string> problems;
    std::string error;
    auto host = HostJob::Load(Library(), settings, job.orientation, PageFit::Fill, problems, error);
    if (!host || !problems.empty() ||
        !host->Begin(std::make_unique<NullSink>(), "bench", false, error)) {
        return false;
    }
    const bool printed =
        stream ? host->PrintPageStream(*stream, error) : host->PrintPhoto(std::move(photo), error);
    return host->Finish().completePrints == 1 && printed;
}

void BM_JpegDecode(benchmark::State& state) {
    const Job job = FourBySix(Path(state.range(0)));
    for (auto _ : state) {
        PDDevMode settings = job.settings;
        RgbPicture photo;
        std::unique_ptr<PageStream> stream;
        if (!Load(job, settings, photo, stream)) state.SkipWithError("the photo cannot be read");
        benchmark::DoNotOptimize(photo.rgb.data());
    }
}
BENCHMARK(BM_JpegDecode)
    ->ArgName("path")
    ->Arg(int(Path::Whole))
    ->Arg(int(Path::Scaled))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JpegToPage(benchmark::State& state) {
    const Job job = FourBySix(Path(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PageOf(job).rgb.data());
}
BENCHMARK(BM_JpegToPage)
    ->ArgName("path")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JpegTo4x6Print(benchmark::State& state) {
    const Job job = FourBySix(Path(state.range(0)));
    for (auto _ : state) {
        if (!PrintJob(job)) state.SkipWithError("the job failed");
    }
}
BENCHMARK(BM_JpegTo4x6Print)
    ->ArgName("path")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The job once in a child process: its peak resident memory (MB) and wall
// time (s).
std::pair<double, double> JobInChild(Path path) {
    const Job job = FourBySix(path);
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

// The best of a few loads of the photo onto its page, in seconds.
double PageTime(const Job& job) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PageOf(job).rgb.data());
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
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

const char* NameOf(Path path) {
    switch (path) {
        case Path::Whole:
            return "decoded whole:          ";
        case Path::Scaled:
            return "decoded at its scale:   ";
        case Path::OntoPage:
            return "and onto its page:      ";
    }
    return "";
}

// The best of a few runs of each, taken in turn.
void Figures() {
    constexpr int kRuns = 5;
    constexpr Path kPaths[] = {Path::Whole, Path::Scaled, Path::OntoPage};
    double memory[3] = {}, seconds[3] = {1e9, 1e9, 1e9};
    for (int run = 0; run < kRuns; ++run) {
        for (Path path : kPaths) {
            const auto [peak, time] = JobInChild(path);
            memory[int(path)] = std::max(memory[int(path)], peak);
            seconds[int(path)] = std::min(seconds[int(path)], time);
        }
    }
    std::printf(
        "\n24 MP JPEG (%d x %d) to 4x6, the job in a process of its own (best time and "
        "largest peak of %d runs), and the load to the page picture alone (best of 5):\n",
        kPhotoWidth, kPhotoHeight, kRuns);
    const double wholePage = PageTime(FourBySix(Path::Whole));
    for (Path path : kPaths) {
        const double page = path == Path::Whole ? wholePage : PageTime(FourBySix(path));
        std::printf(
            "  %s peak %6.1f MB, job %.3f s (fork to exit), to the page %.1f ms (%.2f of "
            "the whole decode's)\n",
            NameOf(path), memory[int(path)], seconds[int(path)], page * 1e3, page / wholePage);
    }
    const RgbPicture full = PageOf(FourBySix(Path::Whole));
    const RgbPicture scaled = PageOf(FourBySix(Path::Scaled));
    const RgbPicture onto = PageOf(FourBySix(Path::OntoPage));
    std::printf(
        "  page picture from the scaled decode against the full one: PSNR %.1f dB; "
        "drawn onto the page as it decodes: %s\n",
        Psnr(scaled, full), scaled.rgb == onto.rgb ? "the same bytes" : "DIFFERENT BYTES");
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
