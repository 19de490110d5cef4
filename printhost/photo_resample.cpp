// Separable Lanczos-3 resampling in linear light (see the header for why).
#include "printhost/photo_resample.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/system/usable_cores.h"
#include "printhost/photo_resample_taps.h"

namespace {
constexpr double kLobes = 3.0;

double Lanczos3(double x) {
    if (x == 0) return 1.0;
    if (x <= -kLobes || x >= kLobes) return 0.0;
    const double pix = std::numbers::pi * x;
    return kLobes * std::sin(pix) * std::sin(pix / kLobes) / (pix * pix);
}
}  // namespace

namespace resample {

SrgbTables::SrgbTables() : fromLinear(65536) {
    for (int v = 0; v < 256; ++v) {
        double s = v / 255.0;
        toLinear[v] =
            static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    for (int i = 0; i < 65536; ++i) {
        double l = i / 65535.0;
        double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        fromLinear[i] = static_cast<uint8_t>(std::lround(std::clamp(s, 0.0, 1.0) * 255.0));
    }
}

const SrgbTables& Srgb() {
    static const SrgbTables tables;
    return tables;
}

Taps ComputeTaps(int sourceLength, double windowStart, double windowLength, int targetLength) {
    const double step = windowLength / targetLength;
    const double filterScale = std::max(1.0, step);  // widen the filter when shrinking
    const double radius = kLobes * filterScale;
    Taps taps;
    taps.stride = std::min(sourceLength, static_cast<int>(std::ceil(2 * radius)) + 1);
    taps.first.resize(targetLength);
    taps.count.resize(targetLength);
    taps.weights.assign(std::size_t(targetLength) * taps.stride, 0.0f);
    std::vector<double> merged(taps.stride);
    for (int i = 0; i < targetLength; ++i) {
        const double center = windowStart + (i + 0.5) * step - 0.5;
        const int low = static_cast<int>(std::ceil(center - radius));
        const int high = static_cast<int>(std::floor(center + radius));
        const int first = std::clamp(low, 0, sourceLength - 1);
        const int last = std::clamp(high, 0, sourceLength - 1);
        std::fill(merged.begin(), merged.end(), 0.0);
        double sum = 0;
        for (int j = low; j <= high; ++j) {
            double w = Lanczos3((j - center) / filterScale);
            merged[std::clamp(j, first, last) - first] += w;  // edge pixels repeat
            sum += w;
        }
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
        float* out = taps.weights.data() + std::size_t(i) * taps.stride;
        if (std::abs(sum) < 1e-9) {  // cannot happen for Lanczos-3; keep the nearest pixel
            out[std::clamp(static_cast<int>(std::lround(center)), first, last) - first] = 1.0f;
            continue;
        }
        for (int k = 0; k < taps.count[i]; ++k) out[k] = static_cast<float>(merged[k] / sum);
    }
    return taps;
}

}  // namespace resample

namespace {
using namespace resample;

// The filter's two passes over one run of target lines: source lines are
// filtered across into a ring of as many lines as the vertical filter needs,
// and each target line is summed down from that ring.
class LineFilter {
  public:
    // The target columns [firstColumn, firstColumn + width) alone.
    LineFilter(const Taps& across, const Taps& down, int firstColumn, int width)
        : across_(across),
          down_(down),
          firstColumn_(firstColumn),
          width_(width),
          columnBegin_(across.first[firstColumn]),
          columnEnd_(LastColumnEnd(across, firstColumn, width)),
          linear_(std::size_t(columnEnd_ - columnBegin_)),
          ring_(std::size_t(down.stride) * width * 3),
          sum_(std::size_t(width) * 3) {}
    LineFilter(const Taps& across, const Taps& down, int targetWidth)
        : LineFilter(across, down, 0, targetWidth) {}

    // Filters source line `sourceLine` (its pixels start at `line`) into
    // the ring, over the slot of the line `down.stride` before it.
    void FilterAcross(int sourceLine, const uint8_t* line, const SrgbTables& srgb) {
        const uint8_t* in = line + std::size_t(columnBegin_) * 3;
        for (std::size_t i = 0; i < linear_.size(); ++i, in += 3) {
            linear_[i] =
                Pixel4{srgb.toLinear[in[0]], srgb.toLinear[in[1]], srgb.toLinear[in[2]], 0};
        }
        float* out = RingLine(sourceLine);
        for (int x = firstColumn_; x < firstColumn_ + width_; ++x, out += 3) {
            const float* weights = across_.WeightsOf(x);
            const Pixel4* pixel = linear_.data() + (across_.first[x] - columnBegin_);
            Pixel4 sum = {0, 0, 0, 0};
            for (int k = 0; k < across_.count[x]; ++k) sum += weights[k] * pixel[k];
            out[0] = sum[0];
            out[1] = sum[1];
            out[2] = sum[2];
        }
    }

    // Target line y from the ring, which holds the source lines it reads;
    // `out` is the line's first pixel of the filter's columns.
    void FilterDown(int y, uint8_t* out, const SrgbTables& srgb) {
        const float* weights = down_.WeightsOf(y);
        std::fill(sum_.begin(), sum_.end(), 0.0f);
        for (int k = 0; k < down_.count[y]; ++k) {
            const float* line = RingLine(down_.first[y] + k);
            const float w = weights[k];
            for (std::size_t i = 0; i < sum_.size(); ++i) sum_[i] += w * line[i];
        }
        for (std::size_t i = 0; i < sum_.size(); ++i) out[i] = ToSrgb(srgb, sum_[i]);
    }

    int FirstColumn() const { return firstColumn_; }

  private:
    static int LastColumnEnd(const Taps& across, int firstColumn, int width) {
        int end = 0;
        for (int x = firstColumn; x < firstColumn + width; ++x) end = std::max(end, across.End(x));
        return end;
    }

    float* RingLine(int sourceLine) {
        return ring_.data() + std::size_t(sourceLine % down_.stride) * width_ * 3;
    }

    const Taps& across_;
    const Taps& down_;
    const int firstColumn_;
    const int width_;
    const int columnBegin_, columnEnd_;
    std::vector<Pixel4> linear_;  // the source columns the line needs, in linear light
    std::vector<float> ring_;     // filtered source line n at slot n % down_.stride
    std::vector<float> sum_;
};

uint8_t* TargetLine(RgbPicture& destination, const PixelRect& target, int y) {
    return destination.Line(target.top + y) + std::size_t(target.left) * 3;
}

// The output lines [lineBegin, lineEnd) of the target, with their own ring of
// horizontally filtered source lines.
class LineBlockResampler {
  public:
    LineBlockResampler(const RgbPicture& source, const Taps& across, const Taps& down,
                       int targetWidth)
        : source_(source), down_(down), filter_(across, down, targetWidth) {}

    void Run(RgbPicture& destination, const PixelRect& target, int lineBegin, int lineEnd) {
        const SrgbTables& srgb = Srgb();
        int nextSourceLine = down_.first[lineBegin];
        for (int y = lineBegin; y < lineEnd; ++y) {
            for (; nextSourceLine < down_.End(y); ++nextSourceLine) {
                filter_.FilterAcross(nextSourceLine, source_.Line(nextSourceLine), srgb);
            }
            filter_.FilterDown(y, TargetLine(destination, target, y), srgb);
        }
    }

  private:
    const RgbPicture& source_;
    const Taps& down_;
    LineFilter filter_;
};

void CheckResampling(int sourceWidth, int sourceHeight, const SourceWindow& window,
                     const RgbPicture& destination, const PixelRect& target) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || window.width <= 0 || window.height <= 0 ||
        target.width <= 0 || target.height <= 0 || target.left < 0 || target.top < 0 ||
        target.left + target.width > destination.width ||
        target.top + target.height > destination.height) {
        throw std::invalid_argument("resampling outside the pictures");
    }
}

// Small jobs are not worth a thread; large ones use up to four cores.
int WorkerCount(const PixelRect& target) {
    constexpr long kPixelsPerWorker = 256 * 1024;
    long byWork = 1 + long(target.width) * target.height / kPixelsPerWorker;
    long cores = CoresForEachJob();
    return static_cast<int>(std::min({byWork, cores, 4L, long(target.height)}));
}
}  // namespace

void ResampleInto(const RgbPicture& source, const SourceWindow& window, RgbPicture& destination,
                  const PixelRect& target) {
    CheckResampling(source.width, source.height, window, destination, target);
    const Taps across = ComputeTaps(source.width, window.left, window.width, target.width);
    const Taps down = ComputeTaps(source.height, window.top, window.height, target.height);
    const int workers = WorkerCount(target);
    Srgb();  // built once, before any worker needs it
    // Everything a worker needs is allocated here, so the workers cannot fail.
    std::vector<LineBlockResampler> blocks;
    blocks.reserve(workers);
    for (int worker = 0; worker < workers; ++worker) {
        blocks.emplace_back(source, across, down, target.width);
    }
    auto runBlock = [&](int worker) {
        blocks[worker].Run(destination, target, target.height * worker / workers,
                           target.height * (worker + 1) / workers);
    };
    std::vector<std::jthread> threads;
    for (int worker = 1; worker < workers; ++worker) threads.emplace_back(runBlock, worker);
    runBlock(0);
}

// The target columns one part of a stream resampler draws, and how far it
// has come.
// A run of target columns, filtered on its own (by a thread of its own when
// the work is split), with the lines it has reached.
struct StreamPart {
    StreamPart(const Taps& across, const Taps& down, int firstColumn, int width, int sourceLine,
               int targetLine)
        : filter(across, down, firstColumn, width),
          nextSourceLine(sourceLine),
          nextTargetLine(targetLine) {}
    LineFilter filter;
    int nextSourceLine;
    int nextTargetLine;
    int targetLinesDone = 0;
};

struct StreamResampler::State {
    State(int sourceWidth, int sourceHeight, const SourceWindow& window, RgbPicture& destination,
          const PixelRect& target, bool bottomUp)
        : across(ComputeTaps(sourceWidth, window.left, window.width, target.width)),
          down(ComputeTaps(sourceHeight, window.top, window.height, target.height)),
          destination(destination),
          target(target),
          bottomUp(bottomUp),
          firstSourceLine(bottomUp ? sourceHeight - 1 : 0) {
        parts.push_back(MakePart(0, target.width));
    }

    std::unique_ptr<StreamPart> MakePart(int firstColumn, int width) const {
        return std::make_unique<StreamPart>(across, down, firstColumn, width, firstSourceLine,
                                            bottomUp ? target.height - 1 : 0);
    }

    bool PartDone(const StreamPart& part) const { return part.targetLinesDone == target.height; }

    void FilterDown(StreamPart& part, const SrgbTables& srgb) {
        uint8_t* out = TargetLine(destination, target, part.nextTargetLine) +
                       std::size_t(part.filter.FirstColumn()) * 3;
        part.filter.FilterDown(part.nextTargetLine, out, srgb);
        part.nextTargetLine += bottomUp ? -1 : 1;
        ++part.targetLinesDone;
    }

    void AddLine(StreamPart& part, const uint8_t* rgb) {
        if (bottomUp) {
            AddLineFromBelow(part, rgb);
            return;
        }
        const int line = part.nextSourceLine++;
        if (PartDone(part) || line < down.first[part.nextTargetLine]) return;  // above the target
        const SrgbTables& srgb = Srgb();
        part.filter.FilterAcross(line, rgb, srgb);
        // Every target line whose source lines are now all in; the ring still
        // holds them, as no target line reads more lines than it has slots.
        while (!PartDone(part) && down.End(part.nextTargetLine) <= line + 1) FilterDown(part, srgb);
    }

    // The same with the lines arriving bottom first: the target is written
    // from its bottom line up, each line once its topmost source line is in.
    void AddLineFromBelow(StreamPart& part, const uint8_t* rgb) {
        const int line = part.nextSourceLine--;
        if (PartDone(part) || line >= down.End(part.nextTargetLine)) return;  // below the target
        const SrgbTables& srgb = Srgb();
        part.filter.FilterAcross(line, rgb, srgb);
        while (!PartDone(part) && down.first[part.nextTargetLine] >= line) FilterDown(part, srgb);
    }

    const Taps across;
    const Taps down;
    RgbPicture& destination;
    const PixelRect target;
    const bool bottomUp;
    const int firstSourceLine;
    std::vector<std::unique_ptr<StreamPart>> parts;
};

StreamResampler::StreamResampler(int sourceWidth, int sourceHeight, const SourceWindow& window,
                                 RgbPicture& destination, const PixelRect& target, bool bottomUp) {
    CheckResampling(sourceWidth, sourceHeight, window, destination, target);
    Srgb();
    state_ =
        std::make_unique<State>(sourceWidth, sourceHeight, window, destination, target, bottomUp);
}

StreamResampler::~StreamResampler() = default;

void StreamResampler::Split(int parts) {
    State& s = *state_;
    assert(s.parts.front()->nextSourceLine == s.firstSourceLine && "split before the first line");
    parts = std::clamp(parts, 1, s.target.width);
    std::vector<std::unique_ptr<StreamPart>> split;
    for (int part = 0; part < parts; ++part) {
        const int first = s.target.width * part / parts;
        const int end = s.target.width * (part + 1) / parts;
        split.push_back(s.MakePart(first, end - first));
    }
    s.parts = std::move(split);
}

int StreamResampler::Parts() const {
    return static_cast<int>(state_->parts.size());
}

void StreamResampler::AddLine(const uint8_t* rgb) {
    for (auto& part : state_->parts) state_->AddLine(*part, rgb);
}

void StreamResampler::AddLine(const uint8_t* rgb, int part) {
    state_->AddLine(*state_->parts[std::size_t(part)], rgb);
}

bool StreamResampler::Done() const {
    for (const auto& part : state_->parts) {
        if (!state_->PartDone(*part)) return false;
    }
    return true;
}
