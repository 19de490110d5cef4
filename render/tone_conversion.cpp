// The tone tables at work: the colour correction that rescales them, and the
// conversion of an 8-bit print into 16-bit samples through them.
#include "render/tone_conversion.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/system/usable_cores.h"
#include "render/image_effect.h"
#include "render/line_progress.h"
#include "render/saturate.h"

namespace {

// Below this many lines the second thread costs more than it saves.
constexpr LONG kMinLinesPerThread = 64;
// A consuming conversion gives back the 8-bit lines' memory this many lines at a time.
constexpr LONG kReleaseLines = 64;

// The tables widened to 32 bits and laid end to end (blue, green, red): one
// base pointer, and loads that need no zero extension.
struct ToneLookup {
    std::uint32_t entries[3 * 256];
};

// Hands back to the system the whole memory pages inside the 8-bit lines
// [first, end): their contents are not needed any more.
void ReleaseLines(const PDImage& image8, LONG width, LONG first, LONG end) {
    if (first >= end) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto a = reinterpret_cast<std::uintptr_t>(image8.Line(first));
    const auto b = reinterpret_cast<std::uintptr_t>(image8.Line(end - 1));
    const std::uintptr_t low = std::min(a, b), high = std::max(a, b) + 3 * std::uintptr_t(width);
    const std::uintptr_t start = (low + page - 1) / page * page, stop = high / page * page;
    if (stop > start) madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
}

void ConvertLineRange(const PDImage& image8, PDImage& image16, const ToneLookup& lookup, LONG width,
                      LONG first, LONG end) {
    const std::uint32_t* t = lookup.entries;
    for (LONG y = first; y < end; ++y) {
        const BYTE* in = image8.Line(y);
        BYTE* out = image16.Line(y);
        for (LONG x = 0; x < width; ++x, in += 3, out += 6) {
            // One store per sample: the lines of the 16-bit image need not be aligned.
            const WORD blue = static_cast<WORD>(t[in[0]]);
            const WORD green = static_cast<WORD>(t[256 + in[1]]);
            const WORD red = static_cast<WORD>(t[512 + in[2]]);
            std::memcpy(out, &blue, 2);
            std::memcpy(out + 2, &green, 2);
            std::memcpy(out + 4, &red, 2);
        }
    }
}

void ConvertLines(const PDImage& image8, PDImage& image16, const ToneLookup& lookup, LONG width,
                  LONG first, LONG end, bool consume) {
    if (!consume) {
        ConvertLineRange(image8, image16, lookup, width, first, end);
        return;
    }
    for (LONG y = first; y < end; y += kReleaseLines) {
        const LONG stop = std::min(end, y + kReleaseLines);
        ConvertLineRange(image8, image16, lookup, width, y, stop);
        ReleaseLines(image8, width, y, stop);
    }
}

// A sheet converted within its own block (AllocateSheet), in the order of
// its lines in memory. The 16-bit line at memory position m overwrites the
// 8-bit lines at 2m - h and 2m - h + 1, all read before it (the last line
// overwrites its own 8-bit line from behind, each sample after it is read).
// The first thread converts the first third, whose 16-bit lines lie below
// the 8-bit print; the second converts the rest, and before it overwrites an
// 8-bit line of the first third it waits until the first thread has read
// it. With this split the first thread keeps ahead, so the second hardly
// ever waits.
class InPlaceConversion {
  public:
    InPlaceConversion(const PDImage& image8, PDImage& image16, const ToneLookup& lookup, LONG width,
                      LONG height)
        : image8_(image8), image16_(image16), lookup_(lookup), width_(width), height_(height) {}

    void Run() {
        const LONG third = height_ / 3;
        if (height_ < 2 * kMinLinesPerThread || CoresForEachJob() < 2) {
            Convert(0, height_);
            return;
        }
        std::thread rest;
        try {
            rest = std::thread([this, third] { ConvertAfter(third); });
        } catch (const std::system_error&) {
            Convert(0, height_);
            return;
        }
        Convert(0, third);
        rest.join();
    }

  private:
    static constexpr LONG kLinesAtATime = 16;

    // The line at memory position m counted from the block's start.
    LONG LineAt(LONG m) const { return image16_.stride < 0 ? m : height_ - 1 - m; }

    // Converts memory positions [first, end), telling the other thread.
    void Convert(LONG first, LONG end) {
        for (LONG m = first; m < end; m += kLinesAtATime) {
            const LONG stop = std::min(end, m + kLinesAtATime);
            ConvertPositions(m, stop);
            firstDone_.Publish(stop - 1);
        }
    }

    void ConvertAfter(LONG first) {
        for (LONG m = first; m < height_; m += kLinesAtATime) {
            const LONG stop = std::min(height_, m + kLinesAtATime);
            // The 8-bit lines this chunk overwrites, from 2m - h to 2m - h + 1
            // over its lines m: those of the first thread must have been read.
            const LONG lowest = 2 * m - height_;
            const LONG highest = 2 * (stop - 1) - height_ + 1;
            if (highest >= 0 && lowest < first) firstDone_.WaitFor(std::min(highest, first - 1));
            ConvertPositions(m, stop);
        }
    }

    void ConvertPositions(LONG first, LONG end) const {
        for (LONG m = first; m < end; ++m) {
            const LONG y = LineAt(m);
            ConvertLineRange(image8_, image16_, lookup_, width_, y, y + 1);
        }
    }

    const PDImage& image8_;
    PDImage& image16_;
    const ToneLookup& lookup_;
    LONG width_;
    LONG height_;
    LineProgress firstDone_;
};

bool UsableImage(const PDImage& image, std::int64_t width, std::int64_t height, int bytesPerPixel) {
    std::int64_t stride = image.stride < 0 ? -std::int64_t{image.stride} : image.stride;
    return image.bits != nullptr && stride >= width * bytesPerPixel &&
           std::int64_t{image.rect.right} - image.rect.left == width &&
           std::int64_t{image.rect.bottom} - image.rect.top == height;
}

}  // namespace

void CImageEffect35::AdjustTones(CEffectParams& params, const SHORT corrections[3]) {
    for (int c = 0; c < 3; ++c) {
        const int q = corrections[c];
        WORD* table = params.toneTable[c];
        const int a = table[0];
        const int d = table[0] - table[255];
        // Equal end levels leave no range to scale: the channel stays as it is.
        if (q == 0 || d == 0) continue;
        const double x = static_cast<double>(d + 20 * q) / d;
        WORD adjusted[256];
        for (int j = 0; j < 256; ++j) {
            double v = a - (a - table[j]) * x + 0.5;
            adjusted[j] = static_cast<WORD>(std::clamp(SaturatingTrunc(v), 0, 65535));
        }
        std::memcpy(table, adjusted, sizeof adjusted);
    }
}

namespace {

BOOL ConvertPrint(const PDImage& image8, PDImage& image16, const CEffectParams& params,
                  bool consume) {
    const std::int64_t width = std::int64_t{image8.rect.right} - image8.rect.left;
    const std::int64_t height = std::int64_t{image8.rect.bottom} - image8.rect.top;
    if (width <= 0 || height <= 0 || image8.stride == 0 || image16.stride == 0) return kFalse;
    // A damaged record must not lead the conversion outside either image.
    if (!UsableImage(image8, width, height, 3) || !UsableImage(image16, width, height, 6)) {
        return kFalse;
    }
    ToneLookup lookup;
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < 256; ++j) lookup.entries[256 * c + j] = params.toneTable[c][j];
    }
    const LONG w = static_cast<LONG>(width);
    const LONG h = static_cast<LONG>(height);
    if (SharesSheetBlock(image8, image16)) {
        // The sheet's block grows to the 16-bit print: the part the 8-bit
        // lines leave free takes over the memory of blocks already freed
        // (the photos and pages drawn onto the sheet), so that the print
        // neither takes new memory for it nor keeps the old beside it.
        const std::size_t free = static_cast<std::size_t>(image16.owned.size()) / 2;
        MoveKeptPagesInto(image16.bits, free);
        InPlaceConversion(image8, image16, lookup, w, h).Run();
        return kTrue;
    }
    if (h < 2 * kMinLinesPerThread || CoresForEachJob() < 2) {
        ConvertLines(image8, image16, lookup, w, 0, h, consume);
        return kTrue;
    }
    const LONG half = h / 2;
    std::thread lower;
    try {
        lower = std::thread(ConvertLines, std::cref(image8), std::ref(image16), std::cref(lookup),
                            w, half, h, consume);
    } catch (const std::system_error&) {
        ConvertLines(image8, image16, lookup, w, half, h, consume);
    }
    ConvertLines(image8, image16, lookup, w, 0, half, consume);
    if (lower.joinable()) lower.join();
    return kTrue;
}

}  // namespace

BOOL CImageEffect35::ConvertTo16(const PDImage& image8, PDImage& image16,
                                 const CEffectParams& params) {
    return ConvertPrint(image8, image16, params, false);
}

BOOL ConvertTo16Consuming(const PDImage& image8, PDImage& image16, const CEffectParams& params) {
    return ConvertPrint(image8, image16, params, true);
}
