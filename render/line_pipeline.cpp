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
// samples. Each thread may thus run almost a line ahead of the other without
// either one waiting. Every sample is still computed by exactly the same
// operations as on one thread, so the split cannot change a byte.
//
// Each part keeps its working rows in memory of its own, and takes the few
// values it reads beyond the split into them: the ring rows' samples from the
// image itself, the partner's states of the line before from what the partner
// publishes of each line it has finished (see LineSlot). Rows that two cores
// write side by side cost more than the work: the processor's own prefetching
// carries cache lines across the split, and each such line then goes back
// and forth between the cores, which on a virtual machine may sit on
// different dies.
//
// Each part computes the output gain table of every line itself, from its
// own histogram and its partner's, which the partner publishes in 16-bit
// counts: the two histograms cross between the cores in 12 cache lines each,
// where a table computed once would cross in 48 and a 32-bit histogram in 24.
//
// The two cores need not run at the same speed (a virtual machine's cores
// share their physical ones with other work), so the lines are processed in
// stretches: at the end of each, both parts complete their lines, the first
// part moves the split so that both would have taken the same time, hands
// the samples that change sides over to their new part, and both go on with
// the new split. Until the second thread runs, the first one works alone.
#include "render/line_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <type_traits>

#include "platform/memory/large_block.h"
#include "platform/system/usable_cores.h"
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
// Samples of the ring rows a part takes in beyond the split, for the
// sharpness term's neighbours three samples away: one vector.
constexpr std::ptrdiff_t kHalo = kLineKernelLanes;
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
// The first part's share of a line's samples in the first stretch.
constexpr double kFirstPartShare = 0.5;
// Lines the first part processes alone at a time until its partner's thread
// runs: a new thread can take milliseconds to get a core on a virtual machine.
constexpr LONG kAloneLines = 4;
// Below these sizes a second thread costs more than it saves.
constexpr std::ptrdiff_t kMinSamplesForTwoThreads = 3 * 512;
constexpr LONG kMinLinesForTwoThreads = 64;
// A part's histograms and their sums, by line modulo this: the table of a
// line is computed from its sums after the next line's are in.
constexpr LONG kHistogramLines = 2;
// The published counts are 16-bit: a part's count of a bin is at most the
// print's width in dots.
constexpr LONG kMaxWidthForTwoParts = 65535;
// Each part writes the output of a line two lines later, after it has
// waited for its partner's line before the current one, when it computed the
// line's gain table a line ago.
constexpr LONG kOutputLag = 2;
// Levels are read by the output up to that many lines after they are corrected.
constexpr LONG kLevelLines = kOutputLag + 1;
constexpr LONG kTableLines = 2;
constexpr std::ptrdiff_t kTableSize = 3 * kLevelBins;
// Samples corrected at a time before their count, spread and new ring row
// follow, while the samples are in the first-level cache.
constexpr std::ptrdiff_t kChunk = 256;
// The samples whose spread reads state 9 samples away, in whole vectors.
constexpr std::ptrdiff_t kReach = (9 + kLineKernelLanes - 1) / kLineKernelLanes * kLineKernelLanes;
constexpr std::ptrdiff_t kCacheLineBytes = 64;

// Working rows start on cache lines, so that the whole-vector loads and
// stores at multiples of the vector length never straddle two lines; the
// two parts' rows lie this far apart at least, in pages of their own.
constexpr std::size_t kPageBytes = 4096;

// Every cache line of [begin, begin + bytes) fetched into the cache.
void FetchLines(const void* begin, std::ptrdiff_t bytes) {
    const char* p = static_cast<const char*>(begin);
    for (std::ptrdiff_t k = 0; k < bytes; k += kCacheLineBytes) __builtin_prefetch(p + k);
}

// The same, for writing: a store to a line the other core holds would
// otherwise wait in the store queue for the other core to give it up, and
// hold up every store behind it.
void FetchLinesToWrite(void* begin, std::ptrdiff_t bytes) {
    char* p = static_cast<char*>(begin);
    for (std::ptrdiff_t k = 0; k < bytes; k += kCacheLineBytes) {
        // Executed as a no-operation by processors without it.
        asm volatile("prefetchw %0" : : "m"(p[k]));
    }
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

// What a part publishes of each line it has finished, for its partner, in
// cache lines no other data shares: that the line is done, the part's states
// at the split, and its histogram in 16-bit counts. The slots form a ring,
// and a part fetches a slot to write at the start of a line, some lines
// after its partner last read it (see FetchLinesToWrite).
struct LineSlot {
    LineProgress done;
    alignas(64) double nearStates[kReach];
    alignas(64) std::uint16_t counts[kHistogramSize];
};
// A part reads its partner's slot of the line before while the partner may
// already work up to two lines further.
constexpr LONG kSlotLines = 4;

// A part's slots, in a page of their own.
struct alignas(kPageBytes) SlotRing {
    LineSlot slots[kSlotLines];
};

// The working rows of one part (see the file comment), in the pipeline's
// block.
struct PartRows {
    double* ring = nullptr;
    double* states = nullptr;  // two rows, by line parity
    double* history = nullptr;
    double* level = nullptr;              // by line modulo kLevelLines
    std::int32_t* levelIndex = nullptr;   // the same
    std::uint32_t* histograms = nullptr;  // kHistogramCopies by line modulo kHistogramLines
    std::uint32_t* counts = nullptr;      // their sums, by the same
    double* tables = nullptr;             // output gains by line modulo kTableLines
    unsigned char* begin = nullptr;
    std::size_t bytes = 0;
};

using Clock = std::chrono::steady_clock;

// A part's time spent waiting for its partner, and working, in the current
// stretch; written by its own thread, on a cache line of its own.
struct alignas(64) PartClock {
    Clock::duration waited{};
    Clock::duration busy{};
};

// What the two threads share besides the pipeline's buffers. What either
// writes on every line has a cache line of its own; the rest is read by both
// and written only now and then.
struct Team {
    // Between stretches: the second part has completed its lines up to
    // `stopped`, and the first part has set the split for the lines from
    // `resumed` on.
    LineProgress stopped;
    LineProgress resumed;
    // The second part's thread has cleared its rows (published as 0), and has
    // taken its samples over (1); the line from which the two parts share the
    // lines (the height: the first part did them all alone).
    LineProgress partnerReady;
    LineProgress joined;
    PartClock clocks[2];
    alignas(64) std::ptrdiff_t split = 0;
    const std::vector<double>* forcedShares = nullptr;
    Clock::time_point start;
    // The line after which one thread continues alone: set by part 0 two
    // lines ahead, before it publishes the line it decides on.
    std::atomic<LONG> soloAfter{-1};
    LONG forcedSoloLine = -1;  // a line after which to go alone in any case
    alignas(64) std::atomic<unsigned> lateArrivals{0};
    std::atomic<Clock::rep> lateTime{0};  // spent in the waits that outlasted spinning

    bool PartnerLost() const {
        if (lateArrivals.load(std::memory_order_relaxed) < kLateArrivalsBeforeSolo) return false;
        const std::chrono::duration<double> late(Clock::duration(lateTime.load()));
        return late > kLateShareBeforeSolo * std::chrono::duration<double>(Clock::now() - start);
    }
};

class LinePipeline {
  public:
    LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow, LineKernelSet kernels);

    bool Allocate(int threads);
    void Run(int threads, const LinePipelineOptions& options);
    void CopyHistory(std::vector<double>& history) const;

  private:
    void PrepareTables(int sharpRow);
    bool TwoParts(int threads) const;
    std::size_t LayRows(unsigned char* begin, PartRows* rows) const;
    void ClearRows(PartRows& rows) const;
    void Prime();
    double* RingRow(int part, LONG y) const;
    double* State(int part, LONG line) const;
    double* History(int part) const;
    std::uint32_t* Histogram(int part, LONG line) const;
    double* Level(int part, LONG line) const;
    std::int32_t* LevelIndex(int part, LONG line) const;
    void FillRing(LONG y, const LinePart& part) const;
    void FillRingBeyond(LONG y, const LinePart& part) const;
    CorrectionSpan SpanOf(LONG line, const LinePart& part, double lineOffsets[16]) const;
    void ClearHistogram(LONG line, const LinePart& part) const;
    void Count(LONG line, const LinePart& part, std::ptrdiff_t begin, std::ptrdiff_t end) const;
    void Spread(LONG line, const LinePart& part, std::ptrdiff_t begin, std::ptrdiff_t end) const;
    void CorrectEarly(LONG line, const LinePart& part, const PartZones& zones,
                      CorrectionSpan& span) const;
    void CorrectNear(LONG line, const LinePart& part, const PartZones& zones, CorrectionSpan& span,
                     bool spreadBefore) const;
    double* Table(int part, LONG line) const;
    std::uint32_t* Counts(int part, LONG line) const;
    LineSlot& Slot(int part, LONG line) const;
    void PublishNearStates(LONG line, const LinePart& part) const;
    void SumHistograms(LONG line, const LinePart& part, bool publish) const;
    void ComputeTable(LONG line, const LinePart& part, int parts, LineLevelGain& levelGain) const;
    void Output(LONG line, const LinePart& part) const;
    void FetchPartnerState(LONG line, const LinePart& part) const;
    void TakePartnerState(LONG line, const LinePart& part) const;
    void HandOver(int from, int to, std::ptrdiff_t begin, std::ptrdiff_t end, bool ring) const;
    void MoveSplit(std::ptrdiff_t from, std::ptrdiff_t to) const;
    LONG Work(const LinePart& part, int parts, Team* team, LONG firstLine, LONG lastLine,
              LineLevelGain& levelGain) const;
    LinePart PartOf(int index, std::ptrdiff_t split) const;
    std::ptrdiff_t SplitAt(double share) const;
    std::ptrdiff_t BalancedSplit(const Team& team) const;
    LONG RunPart(int index, Team& team, LineLevelGain& levelGain, LONG from) const;
    LONG RunAlone(Team& team, LONG partnerFrom, LineLevelGain& levelGain) const;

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
    // Kept for the next print when freed: memory new to the process costs a
    // fault per page on first touch, which here costs more than the work.
    LargeBlock block_;
    PartRows rows_[2];
    mutable SlotRing slots_[2];
};

LinePipeline::LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow,
                           LineKernelSet kernels)
    : image_(image), params_(params), kernels_(KernelsOf(kernels)) {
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

// Two parts need a first part that holds the first dot and a second that
// holds the last, split on a vector boundary.
bool LinePipeline::TwoParts(int threads) const {
    return threads >= 2 && n_ >= 8 * kLineKernelLanes && width_ <= kMaxWidthForTwoParts;
}

// Lays one part's rows out from `begin` on cache lines (only counting when
// `rows` is null); returns the bytes they take.
std::size_t LinePipeline::LayRows(unsigned char* begin, PartRows* rows) const {
    const std::size_t row = static_cast<std::size_t>(stride_);
    const std::size_t samples = static_cast<std::size_t>(nVec_);
    std::size_t offset = 0;
    const auto lay = [&](auto*& pointer, std::size_t count) {
        using T = std::remove_reference_t<decltype(*pointer)>;
        if (rows) pointer = reinterpret_cast<T*>(begin + offset);
        offset += (count * sizeof(T) + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes;
    };
    PartRows counted;
    PartRows& laid = rows ? *rows : counted;
    lay(laid.ring, kRingRows * row);
    lay(laid.states, 2 * row);
    lay(laid.history, samples);
    lay(laid.level, kLevelLines * samples);
    lay(laid.levelIndex, kLevelLines * samples);
    lay(laid.histograms, kHistogramLines * kHistogramCopies * kHistogramSize);
    lay(laid.counts, kHistogramLines * kHistogramSize);
    lay(laid.tables, kTableLines * kTableSize);
    laid.begin = begin;
    laid.bytes = offset;
    return offset;
}

// Whole vectors read past the line's samples meet defined values.
void LinePipeline::ClearRows(PartRows& rows) const {
    std::memset(rows.begin, 0, rows.bytes);
}

// One block for the parts' rows, a page apart; the second part's rows are
// cleared by its own thread, while the first part starts alone.
bool LinePipeline::Allocate(int threads) {
    const std::size_t partBytes =
        (LayRows(nullptr, nullptr) + kPageBytes - 1) / kPageBytes * kPageBytes;
    const int parts = TwoParts(threads) ? 2 : 1;
    block_ = LargeBlock(parts * (partBytes + kPageBytes) + kCacheLineBytes);
    if (!block_) return false;
    // A block from the heap starts on 16 bytes only.
    const auto address = reinterpret_cast<std::uintptr_t>(block_.get());
    unsigned char* base =
        block_.get() + (kCacheLineBytes - address % kCacheLineBytes) % kCacheLineBytes;
    for (int part = 0; part < parts; ++part) {
        LayRows(base + part * (partBytes + kPageBytes), &rows_[part]);
    }
    ClearRows(rows_[0]);
    return true;
}

double* LinePipeline::RingRow(int part, LONG y) const {
    assert(y >= 0 && "ring rows are the print's own lines, clamped to it");
    return rows_[part].ring + (y % kRingRows) * stride_ + kPad;
}

double* LinePipeline::State(int part, LONG line) const {
    return rows_[part].states + (line & 1) * stride_ + kPad;
}

double* LinePipeline::History(int part) const {
    return rows_[part].history;
}

std::uint32_t* LinePipeline::Histogram(int part, LONG line) const {
    return rows_[part].histograms + (line % kHistogramLines) * kHistogramCopies * kHistogramSize;
}

std::uint32_t* LinePipeline::Counts(int part, LONG line) const {
    return rows_[part].counts + (line % kHistogramLines) * kHistogramSize;
}

LineSlot& LinePipeline::Slot(int part, LONG line) const {
    assert((part == 0 || part == 1) && line >= 0 && "a slot of one of the two parts");
    return slots_[part].slots[line % kSlotLines];
}

double* LinePipeline::Level(int part, LONG line) const {
    return rows_[part].level + (line % kLevelLines) * nVec_;
}

std::int32_t* LinePipeline::LevelIndex(int part, LONG line) const {
    return rows_[part].levelIndex + (line % kLevelLines) * nVec_;
}

double* LinePipeline::Table(int part, LONG line) const {
    return rows_[part].tables + (line % kTableLines) * kTableSize;
}

void LinePipeline::FillRing(LONG y, const LinePart& part) const {
    kernels_.widen(image_.Line(y), RingRow(part.index, y), part.begin, part.sampleEnd);
    FillRingBeyond(y, part);
}

// The samples of ring row y a part reads beyond its own: the edge copies on
// the print's sides, and the partner's first samples past the split.
void LinePipeline::FillRingBeyond(LONG y, const LinePart& part) const {
    double* row = RingRow(part.index, y);
    for (int c = 0; c < 3; ++c) {
        if (part.first) row[c - 3] = row[c];
        if (part.last) row[n_ + c] = row[n_ - 3 + c];
    }
    if (!part.last) {
        kernels_.widen(image_.Line(y), row, part.end, std::min(part.end + kHalo, n_));
    }
    if (!part.first) kernels_.widen(image_.Line(y), row, part.begin - kHalo, part.begin);
}

void LinePipeline::ClearHistogram(LONG line, const LinePart& part) const {
    std::fill_n(Histogram(part.index, line), kHistogramCopies * kHistogramSize, 0u);
}

// Counts samples [begin, end) of the line into the part's histograms.
void LinePipeline::Count(LONG line, const LinePart& part, std::ptrdiff_t begin,
                         std::ptrdiff_t end) const {
    std::uint32_t* histogram = Histogram(part.index, line);
    const std::int32_t* index = LevelIndex(part.index, line);
    end = std::min(end, part.sampleEnd);
    std::ptrdiff_t i = begin;
    for (; i + kHistogramCopies <= end; i += kHistogramCopies) {
        for (int copy = 0; copy < kHistogramCopies; ++copy) {
            ++histogram[copy * kHistogramSize + index[i + copy]];
        }
    }
    for (; i < end; ++i) ++histogram[index[i]];
}

// The history of line + 1 over [begin, end) from the state of line.
void LinePipeline::Spread(LONG line, const LinePart& part, std::ptrdiff_t begin,
                          std::ptrdiff_t end) const {
    if (begin < end) {
        kernels_.spread(params_.spreadWeights, State(part.index, line), History(part.index), begin,
                        end);
    }
}

// Primes the history with each channel's white level and the ring with the
// first lines, before the threads start: the first part starts on the whole
// line.
void LinePipeline::Prime() {
    double* history = History(0);
    for (std::ptrdiff_t i = 0; i < n_; ++i) history[i] = params_.toneTable[i % 3][255];
    const LinePart whole{0, nVec_, n_, true, true, 0};
    for (LONG y = 0; y < std::min(kRowsAhead, height_); ++y) FillRing(y, whole);
}

CorrectionSpan LinePipeline::SpanOf(LONG line, const LinePart& part, double lineOffsets[16]) const {
    CorrectionSpan span;
    for (int j = 0; j < 11; ++j) {
        span.rows[j] = RingRow(part.index, std::clamp<LONG>(line + j - 5, 0, height_ - 1));
    }
    const LONG offsetLine = std::min<LONG>(line, kParamLines - 1);
    for (int k = 0; k < 16; ++k) lineOffsets[k] = params_.lineOffset[k % 3][offsetLine];
    span.lineOffsets = lineOffsets;
    span.channelBase = channelBase_;
    span.history = History(part.index);
    span.state = State(part.index, line);
    span.level = Level(part.index, line);
    span.levelIndex = LevelIndex(part.index, line);
    return span;
}

// Corrects and counts the far and middle samples chunk by chunk, spreading
// the far ones a few vectors behind, and takes in the part's samples of the
// row that enters the ring. Needs nothing from the partner.
void LinePipeline::CorrectEarly(LONG line, const LinePart& part, const PartZones& zones,
                                CorrectionSpan& span) const {
    double* state = span.state;
    const LONG newRow = line + kRowsAhead;
    const bool widen = newRow < height_;
    const bool prefetch = line + kPrefetchLines < height_;
    double* ringRow = widen ? RingRow(part.index, newRow) : nullptr;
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
        Spread(line, part, std::max(zones.farBegin, a - kReach),
               lastChunk && part.last ? zones.farEnd : std::min(zones.farEnd, b - kReach));
        const std::ptrdiff_t sampleEnd = std::min(b, part.sampleEnd);
        if (prefetch) {  // the print is far larger than the caches
            const BYTE* ahead = image_.Line(line + kPrefetchLines);
            for (std::ptrdiff_t byte = 2 * a; byte < 2 * sampleEnd; byte += kCacheLineBytes) {
                __builtin_prefetch(ahead + byte);
            }
        }
        if (widen) kernels_.widen(image_.Line(newRow), ringRow, a, sampleEnd);
    }
    if (widen) {
        if (zones.nearBegin < zones.nearEnd) {
            kernels_.widen(image_.Line(newRow), ringRow, zones.nearBegin,
                           std::min(zones.nearEnd, part.sampleEnd));
        }
        FillRingBeyond(newRow, part);
    }
}

// The near samples, once the partner's state of the line before is complete:
// their history (unless already there at the first line), correction and
// count, and the spread of the middle ones.
void LinePipeline::CorrectNear(LONG line, const LinePart& part, const PartZones& zones,
                               CorrectionSpan& span, bool spreadBefore) const {
    if (zones.nearBegin == zones.nearEnd) return;
    if (spreadBefore) Spread(line - 1, part, zones.nearBegin, zones.nearEnd);
    span.begin = zones.nearBegin;
    span.end = zones.nearEnd;
    kernels_.correct(tables_, span);
    Count(line, part, zones.nearBegin, zones.nearEnd);
    Spread(line, part, zones.middleBegin, zones.middleEnd);
}

// Adds the part's histogram copies of a line it has finished, and with a
// partner publishes the sums, which the partner reads from another core.
void LinePipeline::SumHistograms(LONG line, const LinePart& part, bool publish) const {
    kernels_.sumCounts(Histogram(part.index, line), Counts(part.index, line),
                       publish ? Slot(part.index, line).counts : nullptr);
}

// The gain table of a line whose histograms are all summed: the part's own,
// and with two parts the partner's published one.
void LinePipeline::ComputeTable(LONG line, const LinePart& part, int parts,
                                LineLevelGain& levelGain) const {
    std::uint32_t* counts = Counts(part.index, line);
    if (parts == 2) kernels_.addCounts(Slot(1 - part.index, line).counts, counts);
    levelGain.Compute(counts, width_, line, Table(part.index, line));
}

// Once the partner has finished a line: its states at the split, which the
// spread of the near samples reads, and its histogram of the line for the
// gain table.
void LinePipeline::FetchPartnerState(LONG line, const LinePart& part) const {
    const LineSlot& slot = Slot(1 - part.index, line);
    FetchLines(slot.nearStates, sizeof slot.nearStates);
    FetchLines(slot.counts, sizeof slot.counts);
}

// The part's states at the split of a line it has finished, for its partner.
void LinePipeline::PublishNearStates(LONG line, const LinePart& part) const {
    const std::ptrdiff_t begin = part.first ? part.end - kReach : part.begin;
    std::copy_n(State(part.index, line) + begin, kReach, Slot(part.index, line).nearStates);
}

// Copies the partner's states at the split of a line it has finished into
// the part's own row.
void LinePipeline::TakePartnerState(LONG line, const LinePart& part) const {
    const std::ptrdiff_t begin = part.first ? part.end : part.begin - kReach;
    std::copy_n(Slot(1 - part.index, line).nearStates, kReach, State(part.index, line) + begin);
}

// The part's output samples of a line whose gain table is computed.
void LinePipeline::Output(LONG line, const LinePart& part) const {
    const double endGain = params_.endGain[std::min<LONG>(height_ - line - 1, 100)];
    kernels_.output(Table(part.index, line), endGain, Level(part.index, line),
                    LevelIndex(part.index, line), image_.Line(line), part.begin, part.sampleEnd);
}

// Part `to` takes samples [begin, end) over from part `from` while neither
// works on them: the history of the next line, and the ring rows with the
// samples beyond them that `to` reads (not needed when no line is left).
void LinePipeline::HandOver(int from, int to, std::ptrdiff_t begin, std::ptrdiff_t end,
                            bool ring) const {
    std::copy(History(from) + begin, History(from) + end, History(to) + begin);
    if (!ring) return;
    const std::ptrdiff_t ringBegin = std::max<std::ptrdiff_t>(begin - kHalo, -3);
    const std::ptrdiff_t ringEnd = std::min(end + kHalo, n_ + 3);
    for (LONG y = 0; y < kRingRows; ++y) {
        std::copy(RingRow(from, y) + ringBegin, RingRow(from, y) + ringEnd,
                  RingRow(to, y) + ringBegin);
    }
}

// Moves the split between stretches, while the second part waits, handing
// the samples that change sides over to their new part: a few vectors at a
// time once the split has settled.
void LinePipeline::MoveSplit(std::ptrdiff_t from, std::ptrdiff_t to) const {
    if (to > from) HandOver(1, 0, from, to, true);
    if (to < from) HandOver(0, 1, to, from, true);
}

// Processes lines from firstLine up to lastLine, alone (team null) or as one
// of two parts; returns the line to continue from, the height when done.
// Every line before the returned one is complete once the partner returned
// too, its history spread included. A thread computes the gain table of each
// line at the end of the next, and writes the line's output a line later,
// between its wait for its partner and its near samples, while the partner's
// state and histogram arrive.
LONG LinePipeline::Work(const LinePart& part, int parts, Team* team, LONG firstLine, LONG lastLine,
                        LineLevelGain& levelGain) const {
    const PartZones zones = ZonesOf(part);
    const auto waitForPartner = [&](LONG line) {
        if (!team) return;
        LineProgress& progress = Slot(1 - part.index, line).done;
        if (!progress.Done(line)) {
            const Clock::time_point start = Clock::now();
            const bool late = progress.WaitFor(line);
            const Clock::duration waited = Clock::now() - start;
            team->clocks[part.index].waited += waited;
            if (late) {
                team->lateArrivals.fetch_add(1, std::memory_order_relaxed);
                team->lateTime.fetch_add(waited.count(), std::memory_order_relaxed);
            }
        }
        FetchPartnerState(line, part);
    };
    for (LONG line = firstLine; line <= lastLine; ++line) {
        const LONG lagging = line - kOutputLag;
        if (team) FetchLinesToWrite(&Slot(part.index, line), sizeof(LineSlot));
        double lineOffsets[16];
        CorrectionSpan span = SpanOf(line, part, lineOffsets);
        CorrectEarly(line, part, zones, span);
        // The partner's slot of the line before is complete past this wait,
        // and the partner cannot get far enough ahead to write it again.
        if (line > firstLine) waitForPartner(line - 1);
        if (lagging >= firstLine) Output(lagging, part);
        if (team && line > firstLine) TakePartnerState(line - 1, part);
        CorrectNear(line, part, zones, span, line > firstLine);
        SumHistograms(line, part, team != nullptr);
        bool solo = false;
        if (team) {
            PublishNearStates(line, part);
            if (part.index == 0 && team->soloAfter.load(std::memory_order_relaxed) < 0 &&
                (line + 2 == team->forcedSoloLine || team->PartnerLost())) {
                // Two lines ahead: the partner learns of it before it gets there.
                team->soloAfter.store(line + 2, std::memory_order_relaxed);
            }
            Slot(part.index, line).done.Publish(line);
            solo = team->soloAfter.load(std::memory_order_relaxed) == line;
        }
        if (line > firstLine) ComputeTable(line - 1, part, parts, levelGain);
        if (solo || line == lastLine) {
            waitForPartner(line);
            if (team) TakePartnerState(line, part);
            Spread(line, part, zones.nearBegin, zones.nearEnd);
            ComputeTable(line, part, parts, levelGain);
            for (LONG rest = std::max(firstLine, lagging + 1); rest <= line; ++rest) {
                Output(rest, part);
            }
            return line + 1;
        }
    }
    return height_;
}

LinePart LinePipeline::PartOf(int index, std::ptrdiff_t split) const {
    assert(split % kLineKernelLanes == 0 && split >= 2 * kReach && split <= nVec_ - 2 * kReach &&
           "the split lies on a vector and leaves each part its near and middle samples");
    if (index == 0) return {0, split, split, true, false, 0};
    return {split, nVec_, n_, false, true, 1};
}

// The split that gives the first part about `share` of the samples, on a
// vector boundary, leaving each part at least its near and middle samples.
std::ptrdiff_t LinePipeline::SplitAt(double share) const {
    const double bounded = share > 0 ? std::min(share, 1.0) : 0.0;  // NaN too
    const double samples = bounded * static_cast<double>(nVec_);
    const auto split = static_cast<std::ptrdiff_t>(samples) / kLineKernelLanes * kLineKernelLanes;
    assert(nVec_ >= 4 * kReach && "only a line wide enough for two parts is split");
    return std::clamp(split, 2 * kReach, nVec_ - 2 * kReach);
}

// The split under which both parts would have spent the same time on the
// stretch just done, at the time per sample each part took.
std::ptrdiff_t LinePipeline::BalancedSplit(const Team& team) const {
    const double busy0 = std::chrono::duration<double>(team.clocks[0].busy).count();
    const double busy1 = std::chrono::duration<double>(team.clocks[1].busy).count();
    if (!(busy0 > 0) || !(busy1 > 0)) return team.split;
    const double cost0 = busy0 / static_cast<double>(team.split);
    const double cost1 = busy1 / static_cast<double>(nVec_ - team.split);
    return SplitAt(cost1 / (cost0 + cost1));
}

// One part's lines, stretch by stretch from line `from`, until the print is
// done or one thread is to go on alone; returns the line to continue from.
LONG LinePipeline::RunPart(int index, Team& team, LineLevelGain& levelGain, LONG from) const {
    LONG next = from;
    for (std::size_t stretch = 1;; ++stretch) {
        const LONG length = next == from ? kFirstStretchLines : kStretchLines;
        const Clock::time_point start = Clock::now();
        team.clocks[index].waited = {};
        next = Work(PartOf(index, team.split), 2, &team, next,
                    std::min(height_ - 1, next + length - 1), levelGain);
        if (next >= height_ || team.soloAfter.load(std::memory_order_relaxed) == next - 1) {
            return next;
        }
        team.clocks[index].busy = Clock::now() - start - team.clocks[index].waited;
        if (index == 1) {
            team.stopped.Publish(next - 1);
            team.resumed.WaitFor(next);
            continue;
        }
        team.stopped.WaitFor(next - 1);
        const std::vector<double>* forced = team.forcedShares;
        const std::ptrdiff_t split = forced && !forced->empty()
                                         ? SplitAt((*forced)[stretch % forced->size()])
                                         : BalancedSplit(team);
        MoveSplit(team.split, split);
        team.split = split;
        team.resumed.Publish(next);
    }
}

// The first part's lines alone, a few at a time, until its partner's thread
// runs (or up to partnerFrom when that is set); returns the line from which
// the two share the lines, the height when none is left.
LONG LinePipeline::RunAlone(Team& team, LONG partnerFrom, LineLevelGain& levelGain) const {
    const LinePart whole{0, nVec_, n_, true, true, 0};
    LONG next = 0;
    while (next < height_) {
        if (partnerFrom < 0 && team.partnerReady.Done(0)) break;
        if (partnerFrom >= 0 && next >= partnerFrom) {
            team.partnerReady.WaitFor(0);
            break;
        }
        LONG last = std::min(height_ - 1, next + kAloneLines - 1);
        if (partnerFrom >= 0) last = std::min(last, partnerFrom - 1);
        next = Work(whole, 1, nullptr, next, last, levelGain);
    }
    return next;
}

void LinePipeline::Run(int threads, const LinePipelineOptions& options) {
    const LinePart whole{0, nVec_, n_, true, true, 0};
    LineLevelGain levelGain(params_, kernels_.scaleGains);
    if (!TwoParts(threads)) {
        Prime();
        Work(whole, 1, nullptr, 0, height_ - 1, levelGain);
        return;
    }
    Team team;
    team.forcedSoloLine = options.soloAfterLine;
    team.forcedShares = options.firstPartShares;
    const bool forced = options.firstPartShares && !options.firstPartShares->empty();
    team.split = SplitAt(forced ? options.firstPartShares->front() : kFirstPartShare);
    std::thread helper;
    try {
        helper = std::thread([&] {
            ClearRows(rows_[1]);
            team.partnerReady.Publish(0);
            team.joined.WaitFor(0);
            const LONG from = team.joined.Line();
            if (from >= height_) return;
            // Read from the other core, written to its own; the level gain
            // carries the means of the lines before.
            HandOver(0, 1, team.split, n_, true);
            LineLevelGain partnerGain = levelGain;
            team.partnerReady.Publish(1);
            RunPart(1, team, partnerGain, from);
        });
    } catch (const std::exception&) {  // no thread to be had: one does all
        Prime();
        Work(whole, 1, nullptr, 0, height_ - 1, levelGain);
        return;
    }
    Prime();  // while the partner's thread gets its core
    LONG next = RunAlone(team, std::min(options.partnerFromLine, height_), levelGain);
    team.joined.Publish(next);
    const bool shared = next < height_;
    if (shared) {
        team.partnerReady.WaitFor(1);  // its samples taken over
        team.start = Clock::now();
        next = RunPart(0, team, levelGain, next);
    }
    helper.join();
    // Both parts finished every line before `next`; one thread does the rest
    // and keeps the history of the print.
    if (shared) HandOver(1, 0, team.split, n_, next < height_);
    Work(whole, 1, nullptr, next, height_ - 1, levelGain);
}

void LinePipeline::CopyHistory(std::vector<double>& history) const {
    history.assign(History(0), History(0) + n_);
}

int ChooseThreads(const LinePipelineOptions& options, LONG width, LONG height) {
    if (options.threads > 0) return std::min(options.threads, 2);
    const bool large = 3 * static_cast<std::ptrdiff_t>(width) >= kMinSamplesForTwoThreads &&
                       height >= kMinLinesForTwoThreads;
    return large && CoresForEachJob() >= 2 ? 2 : 1;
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
    const int threads = ChooseThreads(options, width, height);
    if (!pipeline.Allocate(threads)) return kFalse;
    pipeline.Run(threads, options);
    if (options.finalHistory) pipeline.CopyHistory(*options.finalHistory);
    return kTrue;
}
