// A photo turned or mirrored while it is resampled. Mirrored photos go
// through the line resampler (its lines reversed, or taken bottom first).
// A photo turned by a quarter has its stored lines as the turned photo's
// columns: the ring then holds stored lines, and each target column is
// filtered across from them and then down, with the very taps and the
// order of operations the line resampler uses, so the bytes are the same.
#include "printhost/photo_oriented_resample.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "printhost/photo_resample_taps.h"

using resample::Pixel4;

class OrientedResampler::Lines {
  public:
    virtual ~Lines() = default;
    virtual void Add(const uint8_t* rgb) = 0;
};

namespace {

bool SwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Tags 1 to 4: the stored lines are the turned photo's lines, reversed
// (2, 3) and bottom first (3, 4).
class MirroredLines : public OrientedResampler::Lines {
  public:
    MirroredLines(int width, int height, int orientation, const SourceWindow& window,
                  RgbPicture& destination, const PixelRect& target)
        : resampler_(width, height, window, destination, target,
                     orientation == 3 || orientation == 4),
          reversed_(orientation == 2 || orientation == 3 ? std::size_t(width) * 3 : 0) {}

    void Add(const uint8_t* rgb) override {
        if (reversed_.empty()) {
            resampler_.AddLine(rgb);
            return;
        }
        const std::size_t width = reversed_.size() / 3;
        for (std::size_t x = 0; x < width; ++x) {
            std::copy_n(rgb + 3 * (width - 1 - x), 3, reversed_.data() + 3 * x);
        }
        resampler_.AddLine(reversed_.data());
    }

  private:
    StreamResampler resampler_;
    std::vector<uint8_t> reversed_;
};

// Tags 5 to 8: stored line y is the turned photo's column u (u = y for 5
// and 8, counted from the right for 6 and 7); stored column x its line v
// (v = x for 5 and 6, counted from the bottom for 7 and 8).
class TurnedLines : public OrientedResampler::Lines {
  public:
    TurnedLines(int storedWidth, int storedHeight, int orientation, const SourceWindow& window,
                RgbPicture& destination, const PixelRect& target)
        : storedWidth_(storedWidth),
          storedHeight_(storedHeight),
          columnsFromRight_(orientation == 6 || orientation == 7),
          linesFromBottom_(orientation == 7 || orientation == 8),
          across_(resample::ComputeTaps(storedHeight, window.left, window.width, target.width)),
          down_(resample::ComputeTaps(storedWidth, window.top, window.height, target.height)),
          lineBegin_(down_.first.front()),
          lineEnd_(down_.End(target.height - 1)),
          ring_(std::size_t(across_.stride) * (lineEnd_ - lineBegin_)),
          column_(std::size_t(lineEnd_ - lineBegin_)),
          destination_(destination),
          target_(target),
          nextColumn_(columnsFromRight_ ? target.width - 1 : 0) {}

    void Add(const uint8_t* rgb) override {
        const int storedLine = nextStoredLine_++;
        if (columnsDone_ == target_.width) return;
        const int u = columnsFromRight_ ? storedHeight_ - 1 - storedLine : storedLine;
        if (columnsFromRight_ ? u >= across_.End(nextColumn_) : u < across_.first[nextColumn_]) {
            return;  // beside what the target reads
        }
        const resample::SrgbTables& srgb = resample::Srgb();
        Pixel4* line = RingLine(u);
        for (int v = lineBegin_; v < lineEnd_; ++v) {
            const uint8_t* in = rgb + std::size_t(linesFromBottom_ ? storedWidth_ - 1 - v : v) * 3;
            line[v - lineBegin_] =
                Pixel4{srgb.toLinear[in[0]], srgb.toLinear[in[1]], srgb.toLinear[in[2]], 0};
        }
        while (columnsDone_ < target_.width && ColumnReady(u)) {
            FilterColumn(nextColumn_, srgb);
            nextColumn_ += columnsFromRight_ ? -1 : 1;
            ++columnsDone_;
        }
    }

  private:
    bool ColumnReady(int u) const {
        return columnsFromRight_ ? across_.first[nextColumn_] >= u
                                 : across_.End(nextColumn_) <= u + 1;
    }

    Pixel4* RingLine(int u) {
        return ring_.data() + std::size_t(u % across_.stride) * (lineEnd_ - lineBegin_);
    }

    // Target column i: the turned photo's lines filtered across into it,
    // then the column filtered down, each sum in the line resampler's order.
    void FilterColumn(int i, const resample::SrgbTables& srgb) {
        const float* weights = across_.WeightsOf(i);
        std::fill(column_.begin(), column_.end(), Pixel4{0, 0, 0, 0});
        for (int k = 0; k < across_.count[i]; ++k) {
            const Pixel4* line = RingLine(across_.first[i] + k);
            const float w = weights[k];
            for (std::size_t v = 0; v < column_.size(); ++v) column_[v] += w * line[v];
        }
        uint8_t* out = destination_.Line(target_.top) + std::size_t(target_.left + i) * 3;
        const std::size_t lineBytes = std::size_t(destination_.width) * 3;
        for (int y = 0; y < target_.height; ++y, out += lineBytes) {
            const float* downWeights = down_.WeightsOf(y);
            const Pixel4* in = column_.data() + (down_.first[y] - lineBegin_);
            float sum[3] = {0, 0, 0};
            for (int k = 0; k < down_.count[y]; ++k) {
                for (int c = 0; c < 3; ++c) sum[c] += downWeights[k] * in[k][c];
            }
            for (int c = 0; c < 3; ++c) out[c] = resample::ToSrgb(srgb, sum[c]);
        }
    }

    const int storedWidth_, storedHeight_;
    const bool columnsFromRight_, linesFromBottom_;
    const resample::Taps across_;  // over the turned photo's columns: the stored lines
    const resample::Taps down_;    // over its lines: the stored columns
    const int lineBegin_, lineEnd_;
    std::vector<Pixel4> ring_;    // stored line of column u at slot u % across_.stride
    std::vector<Pixel4> column_;  // one target column filtered across
    RgbPicture& destination_;
    const PixelRect target_;
    int nextStoredLine_ = 0;
    int nextColumn_;
    int columnsDone_ = 0;
};

}  // namespace

OrientedResampler::OrientedResampler(int storedWidth, int storedHeight, int orientation,
                                     const SourceWindow& window, RgbPicture& destination,
                                     const PixelRect& target) {
    if (!SwapsSides(orientation)) {
        lines_ = std::make_unique<MirroredLines>(storedWidth, storedHeight, orientation, window,
                                                 destination, target);
        return;
    }
    if (storedWidth <= 0 || storedHeight <= 0 || window.width <= 0 || window.height <= 0 ||
        target.width <= 0 || target.height <= 0 || target.left < 0 || target.top < 0 ||
        target.left + target.width > destination.width ||
        target.top + target.height > destination.height) {
        throw std::invalid_argument("resampling outside the pictures");
    }
    lines_ = std::make_unique<TurnedLines>(storedWidth, storedHeight, orientation, window,
                                           destination, target);
}

OrientedResampler::~OrientedResampler() = default;

void OrientedResampler::AddLine(const uint8_t* rgb) {
    lines_->Add(rgb);
}
