// The buffered plane writers of the data stream.
#include "render/plane_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "render/data_stream.h"
#include "render/device.h"
#include "render/finish_pattern.h"
#include "render/plane_kernels.h"

namespace {

// Gathers plane bytes in one heap buffer per call and hands them to the device in whole blocks. A
// colour print goes out as three full passes over the image, one per channel, through a kernel
// picked once before the first pass; finish patterns are copied byte for byte from memory or from
// a file. The writers share one loop: take as much as the buffer has room for, store it at the
// free position, commit it, and finish the plane after the last line. Write failures travel
// through the device's writeOk flag.
constexpr std::size_t kPixelBytes = 6;

// Null means the processor lacks the requested kernel, which PlaneKernelSupported reports and
// WriteColorPlanes refuses before writing anything. Only kAuto falls back to a narrower kernel.
ChannelKernel ChooseKernel(PlaneKernel kernel) {
    switch (kernel) {
        case PlaneKernel::kAuto:
            if (CpuHasAvx2()) return ExtractChannelAvx2;
            if (CpuHasSsse3()) return ExtractChannelSsse3;
            return ExtractChannelPlain;
        case PlaneKernel::kPlain:
            return ExtractChannelPlain;
        case PlaneKernel::kSsse3:
            return CpuHasSsse3() ? ExtractChannelSsse3 : nullptr;
        case PlaneKernel::kAvx2:
            return CpuHasAvx2() ? ExtractChannelAvx2 : nullptr;
    }
    return nullptr;
}

// A plane's bytes on their way out: full buffers go as they fill, the tail
// goes rounded up to a whole block with zeros. Every write is a multiple of
// 512 bytes because the buffer is.
class PlaneBuffer {
  public:
    // A failed allocation leaves a null pointer instead of throwing, so Allocated() must be
    // checked before Free() is used.
    explicit PlaneBuffer(PDDevice* device)
        : device_(device), bytes_(new (std::nothrow) BYTE[kPlaneBufferBytes]) {}

    bool Allocated() const { return bytes_ != nullptr; }
    BYTE* Free() { return bytes_.get() + used_; }
    std::size_t Room() const { return kPlaneBufferBytes - used_; }

    // Counts `count` bytes just stored at Free(); false when a write failed.
    bool Commit(std::size_t count) {
        // `count` must not exceed Room(). A buffer filled exactly is flushed at once, so Room() is
        // above zero again whenever a caller loops.
        used_ += count;
        if (used_ < kPlaneBufferBytes) return true;
        return Flush(kPlaneBufferBytes);
    }

    bool FinishPlane() {
        // Nothing is pending when the plane was empty or its last byte filled the buffer, which
        // Commit has already sent.
        if (used_ == 0) return true;
        std::size_t padded = PaddedToBlock(used_);
        std::memset(bytes_.get() + used_, 0, padded - used_);
        return Flush(padded);
    }

  private:
    bool Flush(std::size_t count) {
        WriteBlock(device_, bytes_.get(), count);
        used_ = 0;
        return device_->writeOk != kFalse;
    }

    // Not owned; it must outlive the buffer. Destruction flushes nothing, so bytes not passed
    // through FinishPlane are dropped.
    PDDevice* device_;
    std::unique_ptr<BYTE[]> bytes_;
    std::size_t used_ = 0;
};

// WriteChannel depends on the sample boundary: if less than one sample of room could remain, its
// count would be 0 and its loop would never end.
static_assert(kPlaneBufferBytes % kStreamBlock == 0 && kPlaneBufferBytes % kSampleBytes == 0,
              "full buffers must end on a block and a sample boundary");

bool WriteChannel(PlaneBuffer& buffer, const PDImage& image, int channel, ChannelKernel extract) {
    const auto width = static_cast<std::size_t>(image.Width());
    for (LONG y = 0; y < image.Height(); ++y) {
        const BYTE* line = image.Line(y);
        const BYTE* next = y + 1 < image.Height() ? image.Line(y + 1) : line;
        for (std::size_t done = 0; done < width;) {
            // A line may straddle two buffers. With 10 bytes of room and 8 two-byte samples to go,
            // 5 are stored, Commit flushes, and the other 3 start the emptied buffer.
            std::size_t count = std::min(width - done, buffer.Room() / kSampleBytes);
            extract(line + done * kPixelBytes, count, channel, buffer.Free(),
                    next + done * kPixelBytes);
            done += count;
            if (!buffer.Commit(count * kSampleBytes)) return false;
        }
    }
    return buffer.FinishPlane();
}

}  // namespace

bool PlaneKernelSupported(PlaneKernel kernel) {
    return ChooseKernel(kernel) != nullptr;
}

const char* PlaneKernelName(PlaneKernel kernel) {
    switch (kernel) {
        case PlaneKernel::kAuto:
            return "auto";
        case PlaneKernel::kPlain:
            return "plain";
        case PlaneKernel::kSsse3:
            return "ssse3";
        case PlaneKernel::kAvx2:
            return "avx2";
    }
    return "unknown";
}

bool WriteColorPlanes(PDDevice* device, const PDImage& image16, PlaneKernel kernel) {
    ChannelKernel extract = ChooseKernel(kernel);
    if (!extract) return false;
    PlaneBuffer buffer(device);
    if (!buffer.Allocated()) return false;
    // One buffer serves all three channels: FinishPlane leaves it empty, so each plane starts on a
    // fresh block.
    for (int channel = 0; channel < 3; ++channel) {
        if (!WriteChannel(buffer, image16, channel, extract)) break;
    }
    return true;
}

bool WriteFinishPlane(PDDevice* device, const PDImage& pattern) {
    PlaneBuffer buffer(device);
    if (!buffer.Allocated()) return false;
    // Samples keep their byte order from memory here, unlike the colour planes, whose kernels swap
    // it.
    const std::size_t lineBytes = static_cast<std::size_t>(pattern.Width()) * kSampleBytes;
    for (LONG y = 0; y < pattern.Height(); ++y) {
        const BYTE* line = pattern.Line(y);
        for (std::size_t done = 0; done < lineBytes;) {
            std::size_t count = std::min(lineBytes - done, buffer.Room());
            std::memcpy(buffer.Free(), line + done, count);
            done += count;
            if (!buffer.Commit(count)) return false;
        }
    }
    return buffer.FinishPlane();
}

bool WriteFinishPlane(PDDevice* device, const FinishPatternFile& pattern) {
    PlaneBuffer buffer(device);
    if (!buffer.Allocated()) return false;
    const std::size_t lineBytes = static_cast<std::size_t>(pattern.Width()) * kSampleBytes;
    // Whole lines lie end to end in the file: one run instead of a read a line.
    const bool whole = lineBytes == static_cast<std::size_t>(kPatternStride);
    const LONG runs = whole ? 1 : pattern.Lines();
    const std::size_t runBytes = whole ? lineBytes * pattern.Lines() : lineBytes;
    for (LONG run = 0; run < runs; ++run) {
        // Widened before the multiplication so that the offset is computed in 64 bits. Lines start
        // kPatternStride apart, and the bytes beyond lineBytes are skipped.
        const std::uint64_t start = static_cast<std::uint64_t>(run) * kPatternStride;
        for (std::size_t done = 0; done < runBytes;) {
            std::size_t count = std::min(runBytes - done, buffer.Room());
            if (!pattern.ReadAt(start + done, buffer.Free(), count)) {
                // A failed read is recorded like a failed write, so the device's flag shows that
                // the plane is incomplete.
                device->writeOk = kFalse;
                return false;
            }
            done += count;
            if (!buffer.Commit(count)) return false;
        }
    }
    return buffer.FinishPlane();
}
