// Separable Lanczos-3 resampling in linear light (see the header for why).
#include "printhost/photo_resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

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
    LineFilter(const Taps& across, const Taps& down, int targetWidth)
        : across_(across),
          down_(down),
          width_(targetWidth),
          columnBegin_(across.first.front()),
          columnEnd_(across.End(targetWidth - 1)),
          linear_(std::size_t(columnEnd_ - columnBegin_)),
          ring_(std::size_t(down.stride) * targetWidth * 3),
          sum_(std::size_t(targetWidth) * 3) {}

    // Filters source line `sourceLine` (its pixels start at `line`) into
    // the ring, over the slot of the line `down.stride` before it.
    void FilterAcross(int sourceLine, const uint8_t* line, const SrgbTables& srgb) {
        const uint8_t* in = line + std::size_t(columnBegin_) * 3;
        for (std::size_t i = 0; i < linear_.size(); ++i, in += 3) {
            linear_[i] =
                Pixel4{srgb.toLinear[in[0]], srgb.toLinear[in[1]], srgb.toLinear[in[2]], 0};
        }
        float* out = RingLine(sourceLine);
        for (int x = 0; x < width_; ++x, out += 3) {
            const float* weights = across_.WeightsOf(x);
            const Pixel4* pixel = linear_.data() + (across_.first[x] - columnBegin_);
            Pixel4 sum = {0, 0, 0, 0};
            for (int k = 0; k < across_.count[x]; ++k) sum += weights[k] * pixel[k];
            out[0] = sum[0];
            out[1] = sum[1];
            out[2] = sum[2];
        }
    }

    // Target line y from the ring, which holds the source lines it reads.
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

  private:
    float* RingLine(int sourceLine) {
        return ring_.data() + std::size_t(sourceLine % down_.stride) * width_ * 3;
    }

    const Taps& across_;
    const Taps& down_;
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
    long cores = std::max(1u, std::thread::hardware_concurrency());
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

struct StreamResampler::State {
    State(int sourceWidth, int sourceHeight, const SourceWindow& window, RgbPicture& destination,
          const PixelRect& target, bool bottomUp)
        : across(ComputeTaps(sourceWidth, window.left, window.width, target.width)),
          down(ComputeTaps(sourceHeight, window.top, window.height, target.height)),
          filter(across, down, target.width),
          destination(destination),
          target(target),
          bottomUp(bottomUp),
          nextSourceLine(bottomUp ? sourceHeight - 1 : 0),
          nextTargetLine(bottomUp ? target.height - 1 : 0) {}

    const Taps across;
    const Taps down;
    LineFilter filter;
    RgbPicture& destination;
    const PixelRect target;
    const bool bottomUp;
    int nextSourceLine;
    int nextTargetLine;
    int targetLinesDone = 0;
};

StreamResampler::StreamResampler(int sourceWidth, int sourceHeight, const SourceWindow& window,
                                 RgbPicture& destination, const PixelRect& target, bool bottomUp) {
    CheckResampling(sourceWidth, sourceHeight, window, destination, target);
    Srgb();
    state_ =
        std::make_unique<State>(sourceWidth, sourceHeight, window, destination, target, bottomUp);
}

StreamResampler::~StreamResampler() = default;

void StreamResampler::AddLine(const uint8_t* rgb) {
    State& s = *state_;
    if (s.bottomUp) {
        AddLineFromBelow(rgb);
        return;
    }
    const int line = s.nextSourceLine++;
    if (Done() || line < s.down.first[s.nextTargetLine]) return;  // above what the target reads
    const SrgbTables& srgb = Srgb();
    s.filter.FilterAcross(line, rgb, srgb);
    // Every target line whose source lines are now all in; the ring still
    // holds them, as no target line reads more lines than it has slots.
    while (!Done() && s.down.End(s.nextTargetLine) <= line + 1) {
        s.filter.FilterDown(s.nextTargetLine, TargetLine(s.destination, s.target, s.nextTargetLine),
                            srgb);
        ++s.nextTargetLine;
        ++s.targetLinesDone;
    }
}

// The same with the lines arriving bottom first: the target is written from
// its bottom line up, each line once its topmost source line is in.
void StreamResampler::AddLineFromBelow(const uint8_t* rgb) {
    State& s = *state_;
    const int line = s.nextSourceLine--;
    if (Done() || line >= s.down.End(s.nextTargetLine)) return;  // below what the target reads
    const SrgbTables& srgb = Srgb();
    s.filter.FilterAcross(line, rgb, srgb);
    while (!Done() && s.down.first[s.nextTargetLine] >= line) {
        s.filter.FilterDown(s.nextTargetLine, TargetLine(s.destination, s.target, s.nextTargetLine),
                            srgb);
        --s.nextTargetLine;
        ++s.targetLinesDone;
    }
}

bool StreamResampler::Done() const {
    return state_->targetLinesDone == state_->target.height;
}
