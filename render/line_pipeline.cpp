// The line pipeline's working state and its line loop: the ring of unprocessed
// lines (as doubles, one slot per line number modulo 12), the state, history,
// levels and histograms, and the split of each line between two threads.
//
// How the work of a line depends on other lines and samples, which decides
// how two threads can share it:
// - The correction of sample i on line L reads the input rows L-5..L+5 at i
//   (and at i-3, i+3 for the sharpness term) and the history at i only. The
//   history of line L at i is spread from the state of line L-1 at i-9..i+9.
//   So the state and history form a recurrence that reaches 9 samples further
//   each line, and nothing else carries from line to line.
// - The output gain of line L comes from the histogram of all levels of line L,
//   and feeds nothing back into the recurrence.
// Each thread owns a column range. Only the two vectors next to the split
// (the "near" samples) need the partner's state of the line before, so a
// thread corrects the rest of its line first, then waits until its partner
// has finished the line before, and only then spreads and corrects its near
// samples and writes the output of the line before. Each thread may thus run
// almost a line ahead of the other without either one waiting. Every sample
// is still computed by exactly the same operations as on one thread, so the
// split cannot change a byte.
//
// The output gain table of a line is computed once, by the first part, once
// the partner's histogram of the line is complete, and kept in a small ring
// of tables. The second part writes its output a few lines later than
// the first, when that table is long published, so it never waits for it.
//
// The two cores need not run at the same speed (a virtual machine's cores
// share their physical ones with other work), so the lines are processed in
// stretches: at the end of each, both parts complete their lines, the first
// part moves the split so that both would have taken the same time, and
// both go on with the new split.
#include "render/line_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "render/line_kernel.h"
#include "render/line_progress.h"
#include "render/line_statistics.h"

namespace {

// The 11 rows a line reads, and the row that enters the ring while they are
// read, chunk by chunk with the correction.
constexpr int kRingRows = 12;
// The row entering the ring is this many lines past the current one.
constexpr LONG kRowsAhead = kRingRows - 6;
// Doubles of slack on both sides of every working row: the edge copies (up
// to nine) and the reads of whole vectors past them.
constexpr std::ptrdiff_t kPad = 16;
// Lines ahead of the current one whose samples are fetched into the cache:
// a few lines before the ring takes them in.
constexpr LONG kPrefetchLines = 8;
// Each thread waits once per line for its partner. When the waits that
// outlast the spinning keep coming and add up to a good share of the time,
// the other core is busy elsewhere, and the rest of the print is done by one
// thread: waiting for a descheduled partner costs more than the partner
// saves. A host that pauses a virtual core now and then does not get there.
constexpr unsigned kLateArrivalsBeforeSolo = 8;
constexpr double kLateShareBeforeSolo = 0.25;
// Lines in the first stretch of two parts, which finds the split quickly,
// and in each stretch after it: every stretch ends with both parts waiting
// for each other once.
constexpr LONG kFirstStretchLines = 32;
constexpr LONG kStretchLines = 256;
// Below these sizes a second thread costs more than it saves.
constexpr std::ptrdiff_t kMinSamplesForTwoThreads = 3 * 512;
constexpr LONG kMinLinesForTwoThreads = 64;
// Each part counts into this many histograms by sample position, so that
// consecutive increments of one bin (every third sample in a smooth area) do
// not wait on each other through memory.
constexpr int kHistogramCopies = 4;
// A thread reads its partner's histogram of the line before while the partner
// may already count up to two lines further.
constexpr LONG kHistogramLines = 4;
// The second part writes the output of a line this many lines later, when
// the line's gain table was published a line ago: it fetches the table from
// the other core while it corrects the line in between.
constexpr LONG kSecondPartOutputLag = 3;
// Levels are read by the output up to that many lines after they are corrected.
constexpr LONG kLevelLines = kSecondPartOutputLag + 1;
// The first part writes the gain table of line L - 1 while the second part
// may still read that of line L - 4.
constexpr LONG kTableLines = kSecondPartOutputLag + 1;
constexpr std::ptrdiff_t kTableSize = 3 * kLevelBins;
// Samples corrected at a time before their count, spread and new ring row
// follow, while the samples are in the first-level cache.
constexpr std::ptrdiff_t kChunk = 256;
// The samples whose spread reads state 9 samples away, in whole vectors.
constexpr std::ptrdiff_t kReach = (9 + kLineKernelLanes - 1) / kLineKernelLanes * kLineKernelLanes;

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

LineKernelSet ResolveKernelSet(LineKernelSet set) {
    if (set == LineKernelSet::kAuto) set = BestLineKernelSet();
    while (!LineKernelSetSupported(set))
        set = static_cast<LineKernelSet>(static_cast<int>(set) - 1);
    return set;
}

const LineKernels& KernelsOf(LineKernelSet set) {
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

// The first part's share of a line's samples with two threads in the first
// stretch, by kernel build: the gain table it computes for every line weighs
// more against the faster builds' samples.
double FirstPartShare(LineKernelSet set) {
    switch (set) {
        case LineKernelSet::kAvx512:
            return 0.46;
        case LineKernelSet::kAvx2:
            return 0.47;
        case LineKernelSet::kSse2:
            return 0.48;
        default:
            return 0.49;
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

// The ranges of a part by what they need: the far samples nothing from the
// partner; the near samples (the two vectors at the split) the partner's
// state of the line before; the middle ones (two vectors further in) spread
// from near samples. A part alone has only far samples.
struct PartZones {
    std::ptrdiff_t earlyBegin, earlyEnd;  // far and middle: corrected first
    std::ptrdiff_t farBegin, farEnd;
    std::ptrdiff_t middleBegin, middleEnd;
    std::ptrdiff_t nearBegin, nearEnd;
};

PartZones ZonesOf(const LinePart& part) {
    const std::ptrdiff_t b = part.begin, e = part.end;
    if (part.first && part.last) return {b, e, b, e, e, e, e, e};
    if (part.first)
        return {b, e - kReach, b, e - 2 * kReach, e - 2 * kReach, e - kReach, e - kReach, e};
    return {b + kReach, e, b + 2 * kReach, e, b + kReach, b + 2 * kReach, b, b + kReach};
}

using Clock = std::chrono::steady_clock;

// What the two threads share besides the pipeline's buffers.
struct Team {
    LineProgress progress[2];  // the last line each part corrected in full
    LineProgress tables;       // the last line whose gain table is published
    // Between stretches: the second part has completed its lines up to
    // `stopped`, and the first part has set the split for the lines from
    // `resumed` on.
    LineProgress stopped;
    LineProgress resumed;
    std::ptrdiff_t split = 0;
    // Each part's time spent waiting for its partner, and working, in the
    // current stretch; written by its own thread.
    Clock::duration waited[2] = {};
    Clock::duration busy[2] = {};
    const std::vector<double>* forcedShares = nullptr;
    std::atomic<unsigned> lateArrivals{0};
    std::atomic<Clock::rep> lateTime{0};  // spent in the waits that outlasted spinning
    Clock::time_point start;
    // The line after which one thread continues alone: set by part 0 two
    // lines ahead, before it publishes the line it decides on.
    std::atomic<LONG> soloAfter{-1};
    LONG forcedSoloLine = -1;  // a line after which to go alone in any case

    bool PartnerLost() const {
        if (lateArrivals.load(std::memory_order_relaxed) < kLateArrivalsBeforeSolo) return false;
        const std::chrono::duration<double> late(Clock::duration(lateTime.load()));
        return late > kLateShareBeforeSolo * std::chrono::duration<double>(Clock::now() - start);
    }
};

class LinePipeline {
  public:
    LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow, LineKernelSet kernels);

    bool Allocate();
    void Run(int threads, const LinePipelineOptions& options);
    void CopyHistory(std::vector<double>& history) const;

  private:
    void PrepareTables(int sharpRow);
    void Prime();
    double* RingRow(LONG y) const;
    double* State(LONG line) const;
    std::uint32_t* Histogram(LONG line, int part) const;
    double* Level(LONG line) const;
    std::int32_t* LevelIndex(LONG line) const;
    void FillRing(LONG y, const LinePart& part) const;
    void FillRingEdges(LONG y, const LinePart& part) const;
    CorrectionSpan SpanOf(LONG line, double lineOffsets[16]) const;
    void ClearHistogram(LONG line, const LinePart& part) const;
    void Count(LONG line, const LinePart& part, std::ptrdiff_t begin, std::ptrdiff_t end) const;
    void Spread(LONG line, std::ptrdiff_t begin, std::ptrdiff_t end) const;
    void CorrectEarly(LONG line, const LinePart& part, const PartZones& zones) const;
    void CorrectNear(LONG line, const LinePart& part, const PartZones& zones,
                     bool spreadBefore) const;
    double* Table(LONG line) const;
    void FoldHistograms(LONG line, const LinePart& part) const;
    void ComputeTable(LONG line, int parts, LineLevelGain& levelGain) const;
    void Output(LONG line, const LinePart& part) const;
    void PrefetchTable(LONG line) const;
    void PrefetchPartnerHistogram(LONG line) const;
    LONG Work(const LinePart& part, int parts, Team* team, LONG firstLine, LONG lastLine,
              LineLevelGain& levelGain) const;
    LinePart PartOf(int index, std::ptrdiff_t split) const;
    std::ptrdiff_t SplitAt(double share) const;
    std::ptrdiff_t BalancedSplit(const Team& team) const;
    LONG RunPart(int index, Team& team, LineLevelGain& levelGain) const;

    PDImage& image_;
    const CEffectParams& params_;
    const LineKernelSet kernelSet_;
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
    Buffer<double> level_;              // by line modulo kLevelLines
    Buffer<std::int32_t> levelIndex_;   // the same
    Buffer<std::uint32_t> histograms_;  // by line modulo kHistogramLines, then part
    Buffer<double> gainTables_;         // output gains by line modulo kTableLines
};

LinePipeline::LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow,
                           LineKernelSet kernels)
    : image_(image), params_(params), kernelSet_(kernels), kernels_(KernelsOf(kernels)) {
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
    for (int j = 0; j < 11; ++j) {
        std::fill_n(tables_.lineWeightPos[j], kLineKernelLanes, params_.lineWeightPos[j]);
        std::fill_n(tables_.lineWeightNeg[j], kLineKernelLanes, params_.lineWeightNeg[j]);
    }
    // Any negative row means no sharpness term.
    tables_.sharp = sharpRow >= 0;
    if (tables_.sharp) {
        const double* kernel = params_.sharpnessKernels + 8 * std::min(sharpRow, 8);
        for (int m = 0; m < 8; ++m) {
            std::fill_n(tables_.sharpKernel[m], kLineKernelLanes, kernel[m]);
        }
    }
}

bool LinePipeline::Allocate() {
    const std::size_t row = static_cast<std::size_t>(stride_);
    const std::size_t samples = static_cast<std::size_t>(nVec_);
    ring_ = TakeZeroed<double>(kRingRows * row);
    states_ = TakeZeroed<double>(2 * row);
    history_ = TakeZeroed<double>(samples);
    level_ = TakeZeroed<double>(kLevelLines * samples);
    levelIndex_ = TakeZeroed<std::int32_t>(kLevelLines * samples);
    histograms_ =
        TakeZeroed<std::uint32_t>(kHistogramLines * 2 * kHistogramCopies * 3 * kLevelBins);
    gainTables_ = TakeZeroed<double>(kTableLines * kTableSize);
    return ring_ && states_ && history_ && level_ && levelIndex_ && histograms_ && gainTables_;
}

double* LinePipeline::RingRow(LONG y) const {
    return ring_.get() + (y % kRingRows) * stride_ + kPad;
}

double* LinePipeline::State(LONG line) const {
    return states_.get() + (line & 1) * stride_ + kPad;
}

std::uint32_t* LinePipeline::Histogram(LONG line, int part) const {
    return histograms_.get() +
           ((line % kHistogramLines) * 2 + part) * kHistogramCopies * 3 * kLevelBins;
}

double* LinePipeline::Level(LONG line) const {
    return level_.get() + (line % kLevelLines) * nVec_;
}

std::int32_t* LinePipeline::LevelIndex(LONG line) const {
    return levelIndex_.get() + (line % kLevelLines) * nVec_;
}

double* LinePipeline::Table(LONG line) const {
    return gainTables_.get() + (line % kTableLines) * kTableSize;
}

void LinePipeline::FillRing(LONG y, const LinePart& part) const {
    kernels_.widen(image_.Line(y), RingRow(y), part.begin, part.sampleEnd);
    FillRingEdges(y, part);
}

void LinePipeline::FillRingEdges(LONG y, const LinePart& part) const {
    double* row = RingRow(y);
    for (int c = 0; c < 3; ++c) {
        if (part.first) row[c - 3] = row[c];
        if (part.last) row[n_ + c] = row[n_ - 3 + c];
    }
}

void LinePipeline::ClearHistogram(LONG line, const LinePart& part) const {
    std::fill_n(Histogram(line, part.index), kHistogramCopies * 3 * kLevelBins, 0u);
}

// Counts samples [begin, end) of the line into the part's histograms.
void LinePipeline::Count(LONG line, const LinePart& part, std::ptrdiff_t begin,
                         std::ptrdiff_t end) const {
    std::uint32_t* histogram = Histogram(line, part.index);
    constexpr std::ptrdiff_t kCopy = 3 * kLevelBins;
    const std::int32_t* index = LevelIndex(line);
    end = std::min(end, part.sampleEnd);
    std::ptrdiff_t i = begin;
    for (; i + kHistogramCopies <= end; i += kHistogramCopies) {
        for (int copy = 0; copy < kHistogramCopies; ++copy) {
            ++histogram[copy * kCopy + index[i + copy]];
        }
    }
    for (; i < end; ++i) ++histogram[index[i]];
}

// The history of line + 1 over [begin, end) from the state of line.
void LinePipeline::Spread(LONG line, std::ptrdiff_t begin, std::ptrdiff_t end) const {
    if (begin < end)
        kernels_.spread(params_.spreadWeights, State(line), history_.get(), begin, end);
}

// Primes the history with each channel's white level and the ring with the
// first lines, before the threads start.
void LinePipeline::Prime() {
    for (std::ptrdiff_t i = 0; i < n_; ++i) history_[i] = params_.toneTable[i % 3][255];
    const LinePart whole{0, nVec_, n_, true, true, 0};
    for (LONG y = 0; y < std::min(kRowsAhead, height_); ++y) FillRing(y, whole);
}

CorrectionSpan LinePipeline::SpanOf(LONG line, double lineOffsets[16]) const {
    CorrectionSpan span;
    for (int j = 0; j < 11; ++j) {
        span.rows[j] = RingRow(std::clamp<LONG>(line + j - 5, 0, height_ - 1));
    }
    const LONG offsetLine = std::min<LONG>(line, kParamLines - 1);
    for (int k = 0; k < 16; ++k) lineOffsets[k] = params_.lineOffset[k % 3][offsetLine];
    span.lineOffsets = lineOffsets;
    span.channelBase = channelBase_;
    span.history = history_.get();
    span.state = State(line);
    span.level = Level(line);
    span.levelIndex = LevelIndex(line);
    return span;
}

// Corrects and counts the far and middle samples chunk by chunk, spreading
// the far ones a few vectors behind, and takes in the part's samples of the
// row that enters the ring. Needs nothing from the partner.
void LinePipeline::CorrectEarly(LONG line, const LinePart& part, const PartZones& zones) const {
    double lineOffsets[16];
    CorrectionSpan span = SpanOf(line, lineOffsets);
    double* state = span.state;
    const LONG newRow = line + kRowsAhead;
    const bool widen = newRow < height_;
    const bool prefetch = line + kPrefetchLines < height_;
    ClearHistogram(line, part);
    for (std::ptrdiff_t a = zones.earlyBegin; a < zones.earlyEnd; a += kChunk) {
        const std::ptrdiff_t b = std::min(a + kChunk, zones.earlyEnd);
        span.begin = a;
        span.end = b;
        kernels_.correct(tables_, span);
        if (a == zones.earlyBegin && part.first) {
            for (int k = 0; k < 9; ++k) state[k - 9] = state[k % 3];
        }
        const bool lastChunk = b == zones.earlyEnd;
        if (lastChunk && part.last) {
            for (int k = 0; k < 9; ++k) state[n_ + k] = state[n_ - 3 + k % 3];
        }
        Count(line, part, a, b);
        Spread(line, std::max(zones.farBegin, a - kReach),
               lastChunk && part.last ? zones.farEnd : std::min(zones.farEnd, b - kReach));
        const std::ptrdiff_t sampleEnd = std::min(b, part.sampleEnd);
        if (prefetch) {  // the print is far larger than the caches
            const BYTE* ahead = image_.Line(line + kPrefetchLines);
            for (std::ptrdiff_t byte = 2 * a; byte < 2 * sampleEnd; byte += 64) {
                __builtin_prefetch(ahead + byte);
            }
        }
        if (widen) kernels_.widen(image_.Line(newRow), RingRow(newRow), a, sampleEnd);
    }
    if (widen) {
        if (zones.nearBegin < zones.nearEnd) {
            kernels_.widen(image_.Line(newRow), RingRow(newRow), zones.nearBegin,
                           std::min(zones.nearEnd, part.sampleEnd));
        }
        FillRingEdges(newRow, part);
    }
}

// The near samples, once the partner's state of the line before is complete:
// their history (unless already there at the first line), correction and
// count, and the spread of the middle ones.
void LinePipeline::CorrectNear(LONG line, const LinePart& part, const PartZones& zones,
                               bool spreadBefore) const {
    if (zones.nearBegin == zones.nearEnd) return;
    if (spreadBefore) Spread(line - 1, zones.nearBegin, zones.nearEnd);
    double lineOffsets[16];
    CorrectionSpan span = SpanOf(line, lineOffsets);
    span.begin = zones.nearBegin;
    span.end = zones.nearEnd;
    kernels_.correct(tables_, span);
    Count(line, part, zones.nearBegin, zones.nearEnd);
    Spread(line, zones.middleBegin, zones.middleEnd);
}

// Adds the part's histogram copies of the line into its first copy, so that
// the partner computing the line's table reads one copy from another core.
void LinePipeline::FoldHistograms(LONG line, const LinePart& part) const {
    constexpr std::ptrdiff_t kCopy = 3 * kLevelBins;
    std::uint32_t* histogram = Histogram(line, part.index);
    for (std::ptrdiff_t k = 0; k < kCopy; ++k) {
        std::uint32_t sum = histogram[k];
        for (int copy = 1; copy < kHistogramCopies; ++copy) sum += histogram[copy * kCopy + k];
        histogram[k] = sum;
    }
}

// The gain table of a line whose histograms are all counted: the own part's
// copies, and with two parts the partner's folded one.
void LinePipeline::ComputeTable(LONG line, int parts, LineLevelGain& levelGain) const {
    const std::uint32_t* histograms[kHistogramCopies + 1];
    for (int k = 0; k < kHistogramCopies; ++k) {
        histograms[k] = Histogram(line, 0) + k * 3 * kLevelBins;
    }
    if (parts == 2) histograms[kHistogramCopies] = Histogram(line, 1);
    levelGain.Compute(histograms, kHistogramCopies + (parts == 2 ? 1 : 0), width_, line,
                      Table(line));
}

void LinePipeline::PrefetchPartnerHistogram(LONG line) const {
    const std::uint32_t* histogram = Histogram(line, 1);
    for (std::ptrdiff_t k = 0; k < 3 * kLevelBins; k += 64 / sizeof(std::uint32_t)) {
        __builtin_prefetch(histogram + k);
    }
}

void LinePipeline::PrefetchTable(LONG line) const {
    const double* table = Table(line);
    for (std::ptrdiff_t k = 0; k < kTableSize; k += 64 / sizeof(double)) {
        __builtin_prefetch(table + k);
    }
}

// The part's output samples of a line whose gain table is computed.
void LinePipeline::Output(LONG line, const LinePart& part) const {
    const double endGain = params_.endGain[std::min<LONG>(height_ - line - 1, 100)];
    kernels_.output(Table(line), endGain, Level(line), LevelIndex(line), image_.Line(line),
                    part.begin, part.sampleEnd);
}

// Processes lines from firstLine up to lastLine, alone (team null) or as one
// of two parts; returns the line to continue from, the height when done.
// Every line before the returned one is complete once the partner returned
// too, its history spread included. Alone or
// as the first part, a thread computes the gain table of each line and writes
// the line's output at the end of the next; the second part writes it
// kSecondPartOutputLag lines after the line.
LONG LinePipeline::Work(const LinePart& part, int parts, Team* team, LONG firstLine, LONG lastLine,
                        LineLevelGain& levelGain) const {
    const PartZones zones = ZonesOf(part);
    const bool computesTables = part.index == 0;
    const auto await = [&](LineProgress& progress, LONG line) {
        if (progress.Done(line)) return;
        const Clock::time_point start = Clock::now();
        const bool late = progress.WaitFor(line);
        const Clock::duration waited = Clock::now() - start;
        team->waited[part.index] += waited;
        if (late) {
            team->lateArrivals.fetch_add(1, std::memory_order_relaxed);
            team->lateTime.fetch_add(waited.count(), std::memory_order_relaxed);
        }
    };
    const auto waitForPartner = [&](LONG line) {
        if (team) await(team->progress[1 - part.index], line);
    };
    const auto computeTable = [&](LONG line) {
        ComputeTable(line, parts, levelGain);
        if (team) team->tables.Publish(line);
    };
    const auto outputFromTable = [&](LONG line) {
        await(team->tables, line);
        Output(line, part);
    };
    for (LONG line = firstLine; line <= lastLine; ++line) {
        const LONG lagging = line - kSecondPartOutputLag;
        if (!computesTables && lagging >= firstLine && team->tables.Done(lagging)) {
            PrefetchTable(lagging);
        }
        CorrectEarly(line, part, zones);
        // The partner's state and histogram of the line before are complete
        // past this wait; they are kept per line parity and per line modulo
        // 4, and the partner cannot get far enough ahead to overwrite them.
        if (line > firstLine) waitForPartner(line - 1);
        // The partner's histogram arrives from the other core while the near
        // samples are corrected.
        if (team && computesTables && line > firstLine) PrefetchPartnerHistogram(line - 1);
        CorrectNear(line, part, zones, line > firstLine);
        bool solo = false;
        if (team) {
            if (!computesTables) FoldHistograms(line, part);
            if (part.index == 0 && team->soloAfter.load(std::memory_order_relaxed) < 0 &&
                (line + 2 == team->forcedSoloLine || team->PartnerLost())) {
                // Two lines ahead: the partner learns of it before it gets there.
                team->soloAfter.store(line + 2, std::memory_order_relaxed);
            }
            team->progress[part.index].Publish(line);
            solo = team->soloAfter.load(std::memory_order_relaxed) == line;
        }
        if (computesTables) {
            if (line > firstLine) {
                computeTable(line - 1);
                Output(line - 1, part);
            }
        } else if (lagging >= firstLine) {
            outputFromTable(lagging);
        }
        if (solo || line == lastLine) {
            waitForPartner(line);
            Spread(line, zones.nearBegin, zones.nearEnd);
            if (computesTables) {
                computeTable(line);
                Output(line, part);
            } else {
                for (LONG rest = std::max(firstLine, lagging + 1); rest <= line; ++rest) {
                    outputFromTable(rest);
                }
            }
            return line + 1;
        }
    }
    return height_;
}

LinePart LinePipeline::PartOf(int index, std::ptrdiff_t split) const {
    if (index == 0) return {0, split, split, true, false, 0};
    return {split, nVec_, n_, false, true, 1};
}

// The split that gives the first part about `share` of the samples, on a
// vector boundary, leaving each part at least its near and middle samples.
std::ptrdiff_t LinePipeline::SplitAt(double share) const {
    const double bounded = share > 0 ? std::min(share, 1.0) : 0.0;  // NaN too
    const double samples = bounded * static_cast<double>(nVec_);
    const auto split = static_cast<std::ptrdiff_t>(samples) / kLineKernelLanes * kLineKernelLanes;
    return std::clamp(split, 2 * kReach, nVec_ - 2 * kReach);
}

// The split under which both parts would have spent the same time on the
// stretch just done, at the time per sample each part took.
std::ptrdiff_t LinePipeline::BalancedSplit(const Team& team) const {
    const double busy0 = std::chrono::duration<double>(team.busy[0]).count();
    const double busy1 = std::chrono::duration<double>(team.busy[1]).count();
    if (!(busy0 > 0) || !(busy1 > 0)) return team.split;
    const double cost0 = busy0 / static_cast<double>(team.split);
    const double cost1 = busy1 / static_cast<double>(nVec_ - team.split);
    return SplitAt(cost1 / (cost0 + cost1));
}

// One part's lines, stretch by stretch, until the print is done or one thread
// is to go on alone; returns the line to continue from.
LONG LinePipeline::RunPart(int index, Team& team, LineLevelGain& levelGain) const {
    LONG next = 0;
    for (std::size_t stretch = 1;; ++stretch) {
        const LONG length = next == 0 ? kFirstStretchLines : kStretchLines;
        const Clock::time_point start = Clock::now();
        team.waited[index] = {};
        next = Work(PartOf(index, team.split), 2, &team, next,
                    std::min(height_ - 1, next + length - 1), levelGain);
        if (next >= height_ || team.soloAfter.load(std::memory_order_relaxed) == next - 1) {
            return next;
        }
        team.busy[index] = Clock::now() - start - team.waited[index];
        if (index == 1) {
            team.stopped.Publish(next - 1);
            team.resumed.WaitFor(next);
            continue;
        }
        team.stopped.WaitFor(next - 1);
        const std::vector<double>* forced = team.forcedShares;
        team.split = forced && !forced->empty() ? SplitAt((*forced)[stretch % forced->size()])
                                                : BalancedSplit(team);
        team.resumed.Publish(next);
    }
}

void LinePipeline::Run(int threads, const LinePipelineOptions& options) {
    Prime();
    const LinePart whole{0, nVec_, n_, true, true, 0};
    LineLevelGain levelGain(params_, kernels_.scaleGains);
    // Two parts need a first part that holds the first dot and a second that
    // holds the last, split on a vector boundary.
    if (threads < 2 || n_ < 8 * kLineKernelLanes) {
        Work(whole, 1, nullptr, 0, height_ - 1, levelGain);
        return;
    }
    Team team;
    team.start = Clock::now();
    team.forcedSoloLine = options.soloAfterLine;
    team.forcedShares = options.firstPartShares;
    const bool forced = options.firstPartShares && !options.firstPartShares->empty();
    team.split = SplitAt(forced ? options.firstPartShares->front() : FirstPartShare(kernelSet_));
    std::thread helper;
    try {
        // Only the first part computes gain tables: the second never touches
        // the level gain it is handed.
        helper = std::thread([&] { RunPart(1, team, levelGain); });
    } catch (const std::exception&) {  // no thread to be had: one does all
        Work(whole, 1, nullptr, 0, height_ - 1, levelGain);
        return;
    }
    const LONG next = RunPart(0, team, levelGain);
    helper.join();
    // Both parts finished every line before `next`; one thread does the rest.
    Work(whole, 1, nullptr, next, height_ - 1, levelGain);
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
    LinePipeline pipeline(image16, params, sharpRow, ResolveKernelSet(options.kernels));
    if (!pipeline.Allocate()) return kFalse;
    pipeline.Run(ChooseThreads(options, width, height), options);
    if (options.finalHistory) pipeline.CopyHistory(*options.finalHistory);
    return kTrue;
}
