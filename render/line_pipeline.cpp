// The line pipeline's working state and its line loop: the ring of unprocessed
// lines (as doubles, one slot per line number modulo 11), the state, history,
// levels and histograms, and the split of each line between two threads.
#include "render/line_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "render/line_kernel.h"
#include "render/line_statistics.h"
#include "render/spin_barrier.h"

namespace {

constexpr int kRingRows = 11;
// Doubles of slack on both sides of every working row: the edge copies (up
// to nine) and the reads of whole vectors past them.
constexpr std::ptrdiff_t kPad = 16;
// Lines ahead of the current one whose samples are fetched into the cache:
// a few lines before the ring takes them in.
constexpr LONG kPrefetchLines = 8;
// The two threads meet once per line. When one of them keeps arriving late,
// the other core is busy elsewhere, and the rest of the print is done by one
// thread: waiting for a descheduled partner costs more than the partner saves.
constexpr unsigned kLateArrivalsBeforeSolo = 8;
// Below these sizes a second thread costs more than it saves.
constexpr std::ptrdiff_t kMinSamplesForTwoThreads = 3 * 512;
constexpr LONG kMinLinesForTwoThreads = 64;
// Each part counts into this many histograms by sample position, so that
// consecutive increments of one bin (every third sample in a smooth area) do
// not wait on each other through memory.
constexpr int kHistogramCopies = 4;

// Working rows start on cache lines, so that the whole-vector loads and
// stores at multiples of the vector length never straddle two lines.
constexpr std::align_val_t kCacheLine{64};

struct AlignedDelete {
    void operator()(void* p) const { ::operator delete[](p, kCacheLine); }
};

template <class T>
using Buffer = std::unique_ptr<T[], AlignedDelete>;

template <class T>
Buffer<T> TakeZeroed(std::size_t count) {
    void* memory = ::operator new[](count * sizeof(T), kCacheLine, std::nothrow);
    if (memory) std::memset(memory, 0, count * sizeof(T));
    return Buffer<T>(static_cast<T*>(memory));
}

const LineKernels& ChooseKernels(LineKernelSet set) {
    if (set == LineKernelSet::kAuto) set = BestLineKernelSet();
    while (!LineKernelSetSupported(set))
        set = static_cast<LineKernelSet>(static_cast<int>(set) - 1);
    switch (set) {
        case LineKernelSet::kAvx512:
            return Avx512LineKernels();
        case LineKernelSet::kAvx2:
            return Avx2LineKernels();
        case LineKernelSet::kSse2:
            return Sse2LineKernels();
        default:
            return PlainLineKernels();
    }
}

// The samples one thread owns: [begin, end) in whole vectors, of which
// [begin, sampleEnd) are in the line. The first part holds the first dot and
// the last part the last dot, so each fills the edge copies on its side.
struct LinePart {
    std::ptrdiff_t begin;
    std::ptrdiff_t end;
    std::ptrdiff_t sampleEnd;
    bool first;
    bool last;
    int index;
};

// What the two threads share besides the pipeline's buffers.
struct Team {
    SpinBarrier barrier{2};
    std::atomic<unsigned> lateArrivals{0};
    // The line after which one thread continues alone: set by part 0 before
    // that line's meeting, compared by both after it.
    std::atomic<LONG> soloAfter{-1};
    LONG forcedSoloLine = -1;  // a line after which to go alone in any case
};

class LinePipeline {
  public:
    LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow,
                 const LineKernels& kernels);

    bool Allocate();
    void Run(int threads, LONG soloAfterLine);
    void CopyHistory(std::vector<double>& history) const;

  private:
    void PrepareTables(int sharpRow);
    void Prime();
    double* RingRow(LONG y) const;
    double* State(LONG line) const;
    std::uint32_t* Histogram(LONG line, int part) const;
    void Prefetch(LONG y, const LinePart& part) const;
    void FillRing(LONG y, const LinePart& part) const;
    void FillStateEdges(double* state, const LinePart& part) const;
    void Count(LONG line, const LinePart& part) const;
    LONG Work(const LinePart& part, int parts, Team* team, LONG firstLine,
              LineLevelGain& levelGain) const;

    PDImage& image_;
    const CEffectParams& params_;
    const LineKernels& kernels_;
    LONG width_;
    LONG height_;
    std::ptrdiff_t n_;       // samples in a line
    std::ptrdiff_t nVec_;    // the same, rounded up to whole vectors
    std::ptrdiff_t stride_;  // doubles from one working row to the next
    CorrectionTables tables_{};
    std::int32_t channelBase_[16];
    Buffer<double> ring_;
    Buffer<double> states_;  // two rows, by line parity
    Buffer<double> history_;
    Buffer<double> level_;
    Buffer<std::int32_t> levelIndex_;
    Buffer<std::uint32_t> histograms_;  // by line parity, then part
};

LinePipeline::LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow,
                           const LineKernels& kernels)
    : image_(image), params_(params), kernels_(kernels) {
    width_ = image.Width();
    height_ = image.Height();
    n_ = 3 * static_cast<std::ptrdiff_t>(width_);
    nVec_ = (n_ + kLineKernelLanes - 1) / kLineKernelLanes * kLineKernelLanes;
    stride_ = nVec_ + 2 * kPad;
    for (int k = 0; k < 16; ++k) channelBase_[k] = kLevelBins * (k % 3);
    PrepareTables(sharpRow);
}

void LinePipeline::PrepareTables(int sharpRow) {
    std::copy_n(params_.historyWeightPos, 128, tables_.historyWeights);
    std::copy_n(params_.historyWeightNeg, 128, tables_.historyWeights + 128);
    std::copy_n(params_.correctionGainPos, 128, tables_.correctionGains);
    std::copy_n(params_.correctionGainNeg, 128, tables_.correctionGains + 128);
    std::copy_n(params_.lineWeightPos, 11, tables_.lineWeightPos);
    std::copy_n(params_.lineWeightNeg, 11, tables_.lineWeightNeg);
    // Any negative row means no sharpness term.
    tables_.sharp = sharpRow >= 0;
    if (tables_.sharp) {
        std::copy_n(params_.sharpnessKernels + 8 * std::min(sharpRow, 8), 8, tables_.sharpKernel);
    }
}

bool LinePipeline::Allocate() {
    const std::size_t row = static_cast<std::size_t>(stride_);
    const std::size_t samples = static_cast<std::size_t>(nVec_);
    ring_ = TakeZeroed<double>(kRingRows * row);
    states_ = TakeZeroed<double>(2 * row);
    history_ = TakeZeroed<double>(samples);
    level_ = TakeZeroed<double>(samples);
    levelIndex_ = TakeZeroed<std::int32_t>(samples);
    histograms_ = TakeZeroed<std::uint32_t>(2 * 2 * kHistogramCopies * 3 * kLevelBins);
    return ring_ && states_ && history_ && level_ && levelIndex_ && histograms_;
}

double* LinePipeline::RingRow(LONG y) const {
    return ring_.get() + (y % kRingRows) * stride_ + kPad;
}

double* LinePipeline::State(LONG line) const {
    return states_.get() + (line & 1) * stride_ + kPad;
}

std::uint32_t* LinePipeline::Histogram(LONG line, int part) const {
    return histograms_.get() + ((line & 1) * 2 + part) * kHistogramCopies * 3 * kLevelBins;
}

// Asks for the part's samples of image line y ahead of their widening: the
// print is far larger than the caches, and each line is read there first.
void LinePipeline::Prefetch(LONG y, const LinePart& part) const {
    const BYTE* line = image_.Line(y);
    for (std::ptrdiff_t byte = 2 * part.begin; byte < 2 * part.sampleEnd; byte += 64) {
        __builtin_prefetch(line + byte);
    }
}

void LinePipeline::FillRing(LONG y, const LinePart& part) const {
    double* row = RingRow(y);
    kernels_.widen(image_.Line(y), row, part.begin, part.sampleEnd);
    for (int c = 0; c < 3; ++c) {
        if (part.first) row[c - 3] = row[c];
        if (part.last) row[n_ + c] = row[n_ - 3 + c];
    }
}

void LinePipeline::FillStateEdges(double* state, const LinePart& part) const {
    for (int k = 0; k < 9; ++k) {
        if (part.first) state[k - 9] = state[k % 3];
        if (part.last) state[n_ + k] = state[n_ - 3 + k % 3];
    }
}

void LinePipeline::Count(LONG line, const LinePart& part) const {
    std::uint32_t* histogram = Histogram(line, part.index);
    constexpr std::ptrdiff_t kCopy = 3 * kLevelBins;
    std::fill_n(histogram, kHistogramCopies * kCopy, 0u);
    const std::int32_t* index = levelIndex_.get();
    std::ptrdiff_t i = part.begin;
    for (; i + kHistogramCopies <= part.sampleEnd; i += kHistogramCopies) {
        for (int copy = 0; copy < kHistogramCopies; ++copy) {
            ++histogram[copy * kCopy + index[i + copy]];
        }
    }
    for (; i < part.sampleEnd; ++i) ++histogram[index[i]];
}

// Primes the history with each channel's white level and the ring with the
// first lines, before the threads start.
void LinePipeline::Prime() {
    for (std::ptrdiff_t i = 0; i < n_; ++i) history_[i] = params_.toneTable[i % 3][255];
    const LinePart whole{0, nVec_, n_, true, true, 0};
    for (LONG y = 0; y < std::min<LONG>(5, height_); ++y) FillRing(y, whole);
}

// Processes lines from firstLine on, alone (team null) or as one of two
// parts; returns the line to continue from, the height when done.
LONG LinePipeline::Work(const LinePart& part, int parts, Team* team, LONG firstLine,
                        LineLevelGain& levelGain) const {
    double scaled[3 * kLevelBins];
    double lineOffsets[16];
    for (LONG line = firstLine; line < height_; ++line) {
        if (line + kPrefetchLines < height_) Prefetch(line + kPrefetchLines, part);
        if (line + 5 < height_) FillRing(line + 5, part);

        CorrectionSpan span;
        for (int j = 0; j < kRingRows; ++j) {
            span.rows[j] = RingRow(std::clamp<LONG>(line + j - 5, 0, height_ - 1));
        }
        const LONG offsetLine = std::min<LONG>(line, kParamLines - 1);
        for (int k = 0; k < 16; ++k) lineOffsets[k] = params_.lineOffset[k % 3][offsetLine];
        double* state = State(line);
        span.lineOffsets = lineOffsets;
        span.channelBase = channelBase_;
        span.history = history_.get();
        span.state = state;
        span.level = level_.get();
        span.levelIndex = levelIndex_.get();
        span.begin = part.begin;
        span.end = part.end;
        kernels_.correct(tables_, span);
        FillStateEdges(state, part);
        Count(line, part);

        // The other part's state and histogram are complete past this point;
        // both are kept per line parity, so the next line cannot disturb them.
        bool solo = false;
        if (team) {
            if (part.index == 0 &&
                (team->lateArrivals.load(std::memory_order_relaxed) >= kLateArrivalsBeforeSolo ||
                 line == team->forcedSoloLine)) {
                LONG undecided = -1;
                team->soloAfter.compare_exchange_strong(undecided, line, std::memory_order_relaxed);
            }
            if (team->barrier.ArriveAndWait()) {
                team->lateArrivals.fetch_add(1, std::memory_order_relaxed);
            }
            solo = team->soloAfter.load(std::memory_order_relaxed) == line;
        }
        const std::uint32_t* histograms[2 * kHistogramCopies];
        for (int k = 0; k < parts * kHistogramCopies; ++k) {
            histograms[k] =
                Histogram(line, k / kHistogramCopies) + (k % kHistogramCopies) * 3 * kLevelBins;
        }
        levelGain.Compute(histograms, parts * kHistogramCopies, width_, line, scaled);
        kernels_.spread(params_.spreadWeights, state, history_.get(), part.begin, part.end);
        const double endGain = params_.endGain[std::min<LONG>(height_ - line - 1, 100)];
        kernels_.output(scaled, endGain, level_.get(), levelIndex_.get(), image_.Line(line),
                        part.begin, part.sampleEnd);
        if (solo) return line + 1;
    }
    return height_;
}

void LinePipeline::Run(int threads, LONG soloAfterLine) {
    Prime();
    const LinePart whole{0, nVec_, n_, true, true, 0};
    LineLevelGain levelGain(params_);
    // Two parts need a first part that holds the first dot and a second that
    // holds the last, split on a vector boundary.
    if (threads < 2 || n_ < 8 * kLineKernelLanes) {
        Work(whole, 1, nullptr, 0, levelGain);
        return;
    }
    const std::ptrdiff_t split = n_ / 2 / kLineKernelLanes * kLineKernelLanes;
    const LinePart left{0, split, split, true, false, 0};
    const LinePart right{split, nVec_, n_, false, true, 1};
    Team team;
    team.forcedSoloLine = soloAfterLine;
    LineLevelGain helperLevelGain(params_);
    std::thread helper;
    try {
        helper = std::thread([&] { Work(right, 2, &team, 0, helperLevelGain); });
    } catch (const std::exception&) {  // no thread to be had: one does all
        Work(whole, 1, nullptr, 0, levelGain);
        return;
    }
    const LONG next = Work(left, 2, &team, 0, levelGain);
    helper.join();
    // Both parts finished every line before `next`; one thread does the rest.
    Work(whole, 1, nullptr, next, levelGain);
}

void LinePipeline::CopyHistory(std::vector<double>& history) const {
    history.assign(history_.get(), history_.get() + n_);
}

int ChooseThreads(const LinePipelineOptions& options, LONG width, LONG height) {
    if (options.threads > 0) return std::min(options.threads, 2);
    const bool large = 3 * static_cast<std::ptrdiff_t>(width) >= kMinSamplesForTwoThreads &&
                       height >= kMinLinesForTwoThreads;
    return large && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
}

}  // namespace

bool LineKernelSetSupported(LineKernelSet set) {
    switch (set) {
        case LineKernelSet::kAvx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
        case LineKernelSet::kAvx2:
            return __builtin_cpu_supports("avx2");
        case LineKernelSet::kSse2:
            return __builtin_cpu_supports("sse2");
        default:
            return true;
    }
}

LineKernelSet BestLineKernelSet() {
    for (LineKernelSet set : {LineKernelSet::kAvx512, LineKernelSet::kAvx2, LineKernelSet::kSse2}) {
        if (LineKernelSetSupported(set)) return set;
    }
    return LineKernelSet::kPlain;
}

const char* LineKernelSetName(LineKernelSet set) {
    switch (set) {
        case LineKernelSet::kPlain:
            return "plain";
        case LineKernelSet::kSse2:
            return "sse2";
        case LineKernelSet::kAvx2:
            return "avx2";
        case LineKernelSet::kAvx512:
            return "avx512";
        default:
            return "auto";
    }
}

BOOL RunLinePipeline(PDImage& image16, const CEffectParams& params, int sharpRow,
                     const LinePipelineOptions& options) {
    const LONG width = image16.Width();
    const LONG height = image16.Height();
    if (width <= 0 || height <= 0 || image16.stride == 0 || params.levelFilter[0] < 1.0 ||
        params.levelFilter[1] < 1.0) {
        return kFalse;
    }
    LinePipeline pipeline(image16, params, sharpRow, ChooseKernels(options.kernels));
    if (!pipeline.Allocate()) return kFalse;
    pipeline.Run(ChooseThreads(options, width, height), options.soloAfterLine);
    if (options.finalHistory) pipeline.CopyHistory(*options.finalHistory);
    return kTrue;
}
