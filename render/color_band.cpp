#include "render/color_band.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "platform/system/usable_cores.h"
#include "render/color_conversion.h"
#include "render/color_kernels.h"
#include "render/device.h"

namespace {

// Below this many pixels a second thread costs more than it saves.
constexpr std::uint64_t kThreadedBandPixels = 1u << 17;
// Caps an explicit request; the automatic choice takes at most two.
constexpr int kMaxThreads = 8;

struct BandLines {
    BYTE* bits = nullptr;
    // The distance between line starts, padding included; only 3 x pixels bytes of it are colour.
    std::size_t lineBytes = 0;
    LONG count = 0;
    std::size_t pixels = 0;  // per line
};

// The band's lines as the surface lays them out from pvBits; false when the
// surface record is unusable or its memory does not hold all of its lines.
bool LocateBandLines(const SURFOBJ* surface, BandLines& lines) {
    if (!surface || !surface->pvBits) return false;
    const LONG width = surface->sizlBitmap.cx, height = surface->sizlBitmap.cy;
    if (width <= 0 || height <= 0) return false;
    // Lines are padded to four bytes: a width of 5 gives (15 + 3) & ~3 = 16. The 64-bit arithmetic
    // keeps a large width from overflowing before the size check.
    const std::uint64_t lineBytes = (3 * static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
    if (lineBytes * static_cast<std::uint64_t>(height) > surface->cjBits) return false;
    lines.bits = static_cast<BYTE*>(surface->pvBits);
    lines.lineBytes = static_cast<std::size_t>(lineBytes);
    lines.count = height;
    lines.pixels = static_cast<std::size_t>(width);
    return true;
}

// Never returns kAuto, so BandSteps gets a definite kernel. AVX2 is asked for first because
// processors that have it also have SSE4.1.
ColorKernel ResolveKernel(ColorKernel requested) {
    if (requested != ColorKernel::kAuto) {
        return ColorKernelSupported(requested) ? requested : ColorKernel::kPortable;
    }
    if (ColorKernelSupported(ColorKernel::kAvx2)) return ColorKernel::kAvx2;
    if (ColorKernelSupported(ColorKernel::kSse41)) return ColorKernel::kSse41;
    return ColorKernel::kPortable;
}

// The colour steps of one band, with the table in the layout its kernel reads.
class BandSteps {
  public:
    // False when the kernel's table cannot be allocated.
    bool Prepare(const CColorConv3D* table, const BYTE* curves, ColorKernel kernel) {
        curves_ = curves;
        kernel_ = kernel;
        // With no table both layouts stay empty, which ConvertLine takes to mean output tables
        // only.
        if (!table) return true;
        if (kernel == ColorKernel::kPortable) {
            packed_.reset(new (std::nothrow) PackedColorNodes);
            if (!packed_) return false;
            PackColorNodes(*table, *packed_);
        } else {
            quads_.reset(new (std::nothrow) QuadColorNodes);
            if (!quads_) return false;
            BuildQuadColorNodes(*table, *quads_);
        }
        return true;
    }

    void ConvertLine(BYTE* line, std::size_t pixels) const {
        if (packed_) {
            ConvertPixelsPortable(*packed_, curves_, line, pixels);
        } else if (!quads_) {
            // `curves_` is not null here, because ConvertBandWith returns early when neither step
            // is wanted.
            ApplyOutputTables(curves_, line, pixels);
        } else {
#if defined(__x86_64__) || defined(__i386__)
            if (kernel_ == ColorKernel::kAvx2) {
                ConvertPixelsAvx2(*quads_, curves_, line, pixels);
            } else {
                ConvertPixelsSse41(*quads_, curves_, line, pixels);
            }
#endif
        }
    }

  private:
    const BYTE* curves_ = nullptr;
    ColorKernel kernel_ = ColorKernel::kPortable;
    std::unique_ptr<PackedColorNodes> packed_;
    std::unique_ptr<QuadColorNodes> quads_;
};

void ConvertLineRange(const BandSteps& steps, const BandLines& lines, LONG first, LONG last) {
    for (LONG y = first; y < last; ++y) {
        steps.ConvertLine(lines.bits + static_cast<std::size_t>(y) * lines.lineBytes, lines.pixels);
    }
}

int ThreadCount(const ColorBandOptions& options, const BandLines& lines) {
    int threads = options.threads;
    if (threads <= 0) {
        const bool large =
            static_cast<std::uint64_t>(lines.pixels) * lines.count >= kThreadedBandPixels;
        threads = large && CoresForEachJob() >= 2 ? 2 : 1;
    }
    return std::clamp(threads, 1, static_cast<int>(std::min<LONG>(lines.count, kMaxThreads)));
}

// Pixels are independent, so any split of the lines gives the same bytes.
// A thread that cannot be started leaves its share to the calling thread.
void ConvertLinesOnThreads(const BandSteps& steps, const BandLines& lines, int threads) {
    // The first line of a share: 10 lines on 3 threads start at 0, 3 and 6, and first(3) is 10,
    // the end.
    auto first = [&](int part) {
        return static_cast<LONG>(static_cast<std::int64_t>(lines.count) * part / threads);
    };
    std::vector<std::thread> workers;
    // Counts the shares already given out; the calling thread's own share 0 is the first.
    int started = 1;
    try {
        workers.reserve(static_cast<std::size_t>(threads - 1));
        for (; started < threads; ++started) {
            workers.emplace_back(ConvertLineRange, std::cref(steps), std::cref(lines),
                                 first(started), first(started + 1));
        }
    } catch (...) {
    }
    ConvertLineRange(steps, lines, first(0), first(1));
    // Takes the shares that got no thread. If all of them started, first(started) equals the line
    // count and the range is empty.
    ConvertLineRange(steps, lines, first(started), lines.count);
    // The workers hold references to `steps` and `lines`, so they must finish before this function
    // returns.
    for (auto& worker : workers) worker.join();
}

// The literal path, pixel by pixel, for when the kernel's table cannot be had.
void ConvertEachPixel(PDDevice* device, const BandLines& lines) {
    for (LONG y = 0; y < lines.count; ++y) {
        BYTE* pixel = lines.bits + static_cast<std::size_t>(y) * lines.lineBytes;
        for (std::size_t x = 0; x < lines.pixels; ++x, pixel += 3) ConvertPixel(device, pixel);
    }
}

}  // namespace

bool ColorKernelSupported(ColorKernel kernel) {
    switch (kernel) {
        case ColorKernel::kAuto:
        case ColorKernel::kPortable:
            return true;
#if defined(__x86_64__) || defined(__i386__)
        case ColorKernel::kSse41:
            // Fills in the processor data that the next call reads; repeating it does no harm.
            __builtin_cpu_init();
            return __builtin_cpu_supports("sse4.1");
        case ColorKernel::kAvx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#endif
        default:
            return false;
    }
}

const char* ColorKernelName(ColorKernel kernel) {
    switch (kernel) {
        case ColorKernel::kAuto:
            return "auto";
        case ColorKernel::kPortable:
            return "portable";
        case ColorKernel::kSse41:
            return "sse4.1";
        case ColorKernel::kAvx2:
            return "avx2";
    }
    return "unknown";
}

BOOL ConvertBandWith(PDDevice* device, SURFOBJ* surface, const ColorBandOptions& options) {
    if (!IsValidDevice(device)) return kFalse;
    const bool useTable = UsesColorTable(*device);
    const bool useCurves = UsesOutputTables(*device);
    // Nothing to convert counts as success, even before the surface is checked.
    if (!useTable && !useCurves) return kTrue;
    // Refuses before any pixel is changed, so a band is not left half converted.
    if ((useTable && !device->colorTable) || (useCurves && !device->outputTables)) return kFalse;
    BandLines lines;
    if (!LocateBandLines(surface, lines)) return kFalse;
    BandSteps steps;
    if (!steps.Prepare(useTable ? device->colorTable.get() : nullptr,
                       useCurves ? device->outputTables.get() : nullptr,
                       ResolveKernel(options.kernel))) {
        ConvertEachPixel(device, lines);
        return kTrue;
    }
    ConvertLinesOnThreads(steps, lines, ThreadCount(options, lines));
    return kTrue;
}
