// Decoding overlapped with printing: `svr47 print` of two page-sized PNG
// photos on 4x6 paper with the finish (one two-up sheet), against the
// overlap bound measured in the same run on the same two cores. The bound is
// the two photos decoded one after the other on one core (read, page picture,
// page surface: the host's part) while the job through the hooks prints
// pages made beforehand on the other core, both started at once: what a
// print could take if its decoding hid entirely behind its printing.
//
// Run it on two cores of their own: taskset -c A,B overlap_bench. The bound's
// two threads are pinned to the first and second core of the set the program
// is given; `svr47 print` runs as a child process on both. After the run,
// the medians of the print's wall time, its ratio to the bound, its processor
// time and its peak resident memory are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "bench/driver_fixture.h"
#include "platform/png/png_writer.h"
#include "printhost/page_picture.h"
#include "printhost/photo_loader.h"
#include "render/device_hooks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::kPageHeight;
using bench::kPageWidth;

// A page as the print host hands it to the engine: blue-green-red lines,
// top line first.
struct HostPage {
    PictureBytes bgr;
};

bool LoadHostPage(const std::string& path, HostPage& page) {
    RgbPicture photo;
    PhotoDetails details;
    std::string error;
    if (!LoadPhotoPage(path, 0, RenderingIntent::Perceptual, photo, details, error)) {
        std::fprintf(stderr, "overlap_bench: %s\n", error.c_str());
        return false;
    }
    RgbPicture picture = MakePagePicture(std::move(photo), kPageWidth, kPageHeight, PageFit::Fill);
    TurnIntoPageSurface(picture);
    page.bgr = std::move(picture.rgb);
    return true;
}

void DrawHostPage(const bench::Device& device, const HostPage& page) {
    HSURF source = EngCreateBitmap(SIZEL{kPageWidth, kPageHeight}, 3L * kPageWidth, BMF_24BPP,
                                   BMF_TOPDOWN, const_cast<BYTE*>(page.bgr.data()));
    SURFOBJ* sourceObj = EngLockSurface(source);
    RECTL dest{0, 0, kPageWidth, kPageHeight};
    RECTL src{0, 0, kPageWidth, kPageHeight};
    DrvStretchBlt(device.Surface(), sourceObj, nullptr, nullptr, nullptr, nullptr, nullptr, &dest,
                  &src, nullptr, HALFTONE);
    EngDeleteSurface(source);
}

// The cores the program may run on, in order.
std::vector<int> GivenCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    }
    return cores;
}

void PinTo(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Bench {
    Bench() {
        folder = fs::temp_directory_path() / ("svr47-overlap-" + std::to_string(getpid()));
        fs::create_directories(folder);
        for (unsigned p = 0; p < bench::kPages; ++p) {
            photos[p] = (folder / ("photo" + std::to_string(p + 1) + ".png")).string();
            std::vector<uint8_t> rgb = bench::PhotoPixels(p + 1);
            std::string error;
            if (!WritePng(photos[p],
                          {kPageWidth, kPageHeight, PngPixels::Rgb, rgb.data(), kPageWidth * 3},
                          error)) {
                std::fprintf(stderr, "overlap_bench: %s\n", error.c_str());
            }
            LoadHostPage(photos[p], made[p]);
        }
        cores = GivenCores();
    }
    ~Bench() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    bench::DriverFixture driver;
    fs::path folder;
    std::string photos[bench::kPages];
    HostPage made[bench::kPages];  // the pages the bound's job prints
    std::vector<int> cores;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Milliseconds of each measured run.
struct Figures {
    std::vector<double> decoding, job, bound, print, printCpu, printPeakMb;
};

Figures& TheFigures() {
    static Figures figures;
    return figures;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Decoding on the first core and the job on the second, started together.
void MeasureBound(Bench& b, Figures& figures) {
    std::latch start(3);
    Clock::time_point decoded, printed;
    std::thread decoder([&] {
        PinTo(b.cores[0]);
        start.arrive_and_wait();
        HostPage pages[bench::kPages];
        for (int p = 0; p < bench::kPages; ++p) LoadHostPage(b.photos[p], pages[p]);
        decoded = Clock::now();
    });
    std::thread job([&] {
        PinTo(b.cores[1]);
        start.arrive_and_wait();
        bench::JobThroughTheHooks(b.driver, [&b](const bench::Device& device, int page) {
            DrawHostPage(device, b.made[page]);
        });
        printed = Clock::now();
    });
    start.arrive_and_wait();
    const Clock::time_point begun = Clock::now();
    decoder.join();
    job.join();
    figures.decoding.push_back(Ms(decoded - begun));
    figures.job.push_back(Ms(printed - begun));
    figures.bound.push_back(Ms(std::max(decoded, printed) - begun));
}

// What one `svr47 print` took.
struct PrintRun {
    int status = -1;
    double wallMs = 0, cpuMs = 0;
    long peakKb = 0;
};

// Starts the programs the benchmark times, from a small process forked
// before the benchmark takes its memory: a child's peak resident memory
// counts its parent's at the fork, so the program is started by a parent
// that holds little.
class Starter {
  public:
    Starter() {
        int requests[2], replies[2];
        if (pipe(requests) != 0 || pipe(replies) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(requests[1]);
            close(replies[0]);
            Serve(requests[0], replies[1]);
            _exit(0);
        }
        close(requests[0]);
        close(replies[1]);
        requests_ = requests[1];
        replies_ = replies[0];
    }
    ~Starter() {
        if (requests_ >= 0) close(requests_);
        if (replies_ >= 0) close(replies_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    Starter(const Starter&) = delete;
    Starter& operator=(const Starter&) = delete;

    // Runs the program with `args` (its path first) and waits for it.
    PrintRun Run(const std::vector<std::string>& args) {
        std::string request;
        for (const std::string& arg : args) request += arg + '\0';
        const std::uint32_t length = static_cast<std::uint32_t>(request.size());
        PrintRun run;
        if (!WriteAll(requests_, &length, sizeof length) ||
            !WriteAll(requests_, request.data(), length) || !ReadAll(replies_, &run, sizeof run)) {
            return PrintRun{};
        }
        return run;
    }

  private:
    static bool WriteAll(int fd, const void* bytes, std::size_t count) {
        return write(fd, bytes, count) == static_cast<ssize_t>(count);
    }
    static bool ReadAll(int fd, void* bytes, std::size_t count) {
        auto* at = static_cast<char*>(bytes);
        while (count > 0) {
            const ssize_t n = read(fd, at, count);
            if (n <= 0) return false;
            at += n;
            count -= static_cast<std::size_t>(n);
        }
        return true;
    }

    static void Serve(int requests, int replies) {
        std::uint32_t length = 0;
        while (ReadAll(requests, &length, sizeof length)) {
            std::string request(length, '\0');
            if (!ReadAll(requests, request.data(), length)) return;
            PrintRun run = Start(request);
            if (!WriteAll(replies, &run, sizeof run)) return;
        }
    }

    static PrintRun Start(std::string& request) {
        std::vector<char*> argv;
        for (std::size_t at = 0; at < request.size(); at = request.find('\0', at) + 1) {
            argv.push_back(request.data() + at);
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        PrintRun run;
        const Clock::time_point begun = Clock::now();
        pid_t child = 0;
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        rusage usage{};
        if (spawned != 0 || wait4(child, &run.status, 0, &usage) != child) return run;
        run.wallMs = Ms(Clock::now() - begun);
        auto seconds = [](const timeval& t) { return t.tv_sec + 1e-6 * t.tv_usec; };
        run.cpuMs = 1000 * (seconds(usage.ru_utime) + seconds(usage.ru_stime));
        run.peakKb = usage.ru_maxrss;
        return run;
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

Starter* TheStarter = nullptr;

// `svr47 print` of the two photos as a person runs it, on both cores.
bool MeasurePrint(Bench& b, Figures& figures, int run) {
    const std::string output = (b.folder / ("job" + std::to_string(run) + ".prn")).string();
    const PrintRun printed = TheStarter->Run({SVR47_PROGRAM, "print", b.photos[0], b.photos[1],
                                              "--paper", "4x6", "--finish", "-o", output});
    std::error_code ec;
    fs::remove(output, ec);
    if (!WIFEXITED(printed.status) || WEXITSTATUS(printed.status) != 0) return false;
    figures.print.push_back(printed.wallMs);
    figures.printCpu.push_back(printed.cpuMs);
    figures.printPeakMb.push_back(static_cast<double>(printed.peakKb) / 1024);
    return true;
}

// One run each, in turn, so that both see the same machine.
void BM_PrintAgainstTheOverlapBound(benchmark::State& state) {
    Bench& b = TheBench();
    if (b.cores.size() < 2) {
        state.SkipWithError("needs two cores: run it under taskset -c A,B");
        return;
    }
    Figures& figures = TheFigures();
    int run = 0;
    for (auto _ : state) {
        MeasureBound(b, figures);
        if (!MeasurePrint(b, figures, run++)) {
            state.SkipWithError("svr47 print failed");
            break;
        }
    }
}

BENCHMARK(BM_PrintAgainstTheOverlapBound)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(4.0);

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Least(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void PrintFigures(const Figures& f, const std::vector<int>& cores) {
    if (f.print.empty()) return;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.print.size(); ++i) ratios.push_back(f.print[i] / f.bound[i]);
    std::printf("\ntwo page-sized PNGs, 4x6 with finish, cores %d and %d, %zu runs\n", cores[0],
                cores[1], f.print.size());
    std::printf("%-48s %9s %9s\n", "", "median", "least");
    auto row = [](const char* name, const std::vector<double>& values) {
        std::printf("%-48s %9.1f %9.1f\n", name, Median(values), Least(values));
    };
    row("decoding of both photos, one core (ms)", f.decoding);
    row("job through the hooks, the other core (ms)", f.job);
    row("overlap bound: the two at once (ms)", f.bound);
    row("svr47 print, wall (ms)", f.print);
    row("svr47 print, processor (ms)", f.printCpu);
    row("svr47 print, peak resident (MB)", f.printPeakMb);
    std::printf("%-48s %9.2f %9.2f\n", "svr47 print over the bound (target <= 1.20)",
                Median(ratios), Least(ratios));
}

}  // namespace

int main(int argc, char** argv) {
    Starter starter;
    TheStarter = &starter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintFigures(TheFigures(), TheBench().cores);
    benchmark::Shutdown();
}
