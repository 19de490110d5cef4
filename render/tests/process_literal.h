// The line compensation and sharpness pipeline written step by step, with the
// working state laid out as the rules describe it and every sum and product
// in its written order. It is slow on purpose: the tests and the benchmark
// hold the optimised pipeline against it byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/image_effect.h"
#include "render/saturate.h"

namespace literal {

inline WORD GetSample(const BYTE* line, std::size_t i) {
    WORD value;
    std::memcpy(&value, line + 2 * i, sizeof value);
    return value;
}

inline void PutSample(BYTE* line, std::size_t i, WORD value) {
    std::memcpy(line + 2 * i, &value, sizeof value);
}

// Picks one of 128 weights by the size of the value in steps of 512, with a table for each sign:
// -1300 gives 1300 >> 9 = 2 and so neg[2]. Zero counts as positive, and 65536 or more stays at
// entry 127.
inline double WeightLookup(const double pos[128], const double neg[128], double value) {
    std::int32_t n = SaturatingTrunc(value);
    std::uint32_t magnitude =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    std::uint32_t k = std::min<std::uint32_t>(magnitude >> 9, 127);
    return n >= 0 ? pos[k] : neg[k];
}

class LinePipeline {
  public:
    LinePipeline(PDImage& image, const CEffectParams& params, int sharpRow)
        : image_(image), params_(params) {
        width_ = image.Width();
        height_ = image.Height();
        sharpRow_ = sharpRow < 0 ? -1 : std::min(sharpRow, 8);
    }

    BOOL Run() {
        // levelFilter[0] and [1] later divide in LineStatistics, so values below 1 are refused
        // here, before memory is taken or the image changed.
        if (width_ <= 0 || height_ <= 0 || image_.stride == 0 || params_.levelFilter[0] < 1.0 ||
            params_.levelFilter[1] < 1.0) {
            return kFalse;
        }
        Allocate();
        SetCoefficients();
        for (std::size_t i = 0; i < n_; ++i) history_[i] = params_.toneTable[i % 3][255];
        for (int j = 0; j <= 5; ++j) CopyIntoRing(j, 0);
        for (int j = 6; j <= 10; ++j) CopyIntoRing(j, std::min<LONG>(j - 5, height_ - 1));
        for (line_ = 0; line_ < height_; ++line_) ProcessLine();
        return kTrue;
    }

    const std::vector<double>& History() const { return history_; }

  private:
    void Allocate() {
        n_ = 3 * static_cast<std::size_t>(width_);
        rowLength_ = n_ + 6;
        // Nine spare doubles on each side are three pixels, the farthest reach of the blur in
        // SpreadAndLevel.
        stateBlock_.assign(n_ + 18, 0.0);
        state_ = stateBlock_.data() + 9;
        history_.assign(n_, 0.0);
        meanLevels_.assign(3 * static_cast<std::size_t>(height_), 0.0);
        ring_.assign(11 * rowLength_, 0);
        for (int j = 0; j < 11; ++j) {
            rowStart_[j] = ring_.data() + j * rowLength_;
            rowData_[j] = rowStart_[j] + 3;
        }
        out_.assign(n_, 0.0);
        level_.assign(n_, 0.0);
    }

    // The coefficients are f2 * (m0 - m1) + f3 * (m1 - m2) + f4 * (m2 - m3) multiplied out by line
    // mean, m0 being the current line's. They add up to zero, so apart from rounding an unchanging
    // mean leaves the gain at 1.
    void SetCoefficients() {
        const double* filter = params_.levelFilter;
        levelDivRise_ = filter[0];
        levelDivFall_ = filter[1];
        meanCoef0_ = filter[2];
        meanCoef1_ = filter[3] - filter[2];
        meanCoef2_ = filter[4] - filter[3];
        meanCoef3_ = filter[4];
        gain_[0] = gain_[1] = gain_[2] = 1.0;
    }

    void CopyIntoRing(int row, LONG y) {
        const BYTE* source = image_.Line(y);
        for (std::size_t i = 0; i < n_; ++i) rowData_[row][i] = GetSample(source, i);
        // One pixel repeated at each end lets the sharpening read i - 3 and i + 3 at the edges.
        for (int c = 0; c < 3; ++c) {
            rowStart_[row][c] = rowData_[row][c];
            rowData_[row][n_ + c] = rowData_[row][n_ - 3 + c];
        }
    }

    void ProcessLine() {
        // Near the bottom nothing is loaded: row 10 survives the shift below with the last line in
        // it, which then repeats.
        if (line_ + 5 < height_) CopyIntoRing(10, line_ + 5);
        Correct();
        SpreadAndLevel();
        LineStatistics();
        Output();
        std::memmove(rowStart_[0], rowStart_[1], 10 * rowLength_ * sizeof(WORD));
    }

    void Correct() {
        const BYTE* current = image_.Line(line_);
        for (std::size_t i = 0; i < n_; ++i) {
            int v = GetSample(current, i);
            double d = history_[i] - v;
            double g1 = WeightLookup(params_.historyWeightPos, params_.historyWeightNeg, d);
            // Adding v and taking it away again is not a no-op in floating point: it rounds g1 * d
            // at the scale of v, and that rounding can reach the result.
            double t = (g1 * d + v) - v;
            double g2 = WeightLookup(params_.correctionGainPos, params_.correctionGainNeg, t);
            double lineSum = 0.0;
            for (int j = 0; j <= 10; ++j) {
                if (j == 5) continue;
                int e = v - rowData_[j][i];
                double w = e < 0 ? params_.lineWeightNeg[j] : params_.lineWeightPos[j];
                lineSum += e * w;
            }
            double sharp = 0.0;
            if (sharpRow_ >= 0) {
                // The kernel entries follow this order, row by row with the centre left out; a
                // step of 3 is the same channel in the next pixel.
                const WORD* neighbour[8] = {&rowData_[4][i - 3], &rowData_[4][i],
                                            &rowData_[4][i + 3], &rowData_[5][i - 3],
                                            &rowData_[5][i + 3], &rowData_[6][i - 3],
                                            &rowData_[6][i],     &rowData_[6][i + 3]};
                for (int m = 0; m < 8; ++m) {
                    sharp += (v - *neighbour[m]) * params_.sharpnessKernels[8 * sharpRow_ + m];
                }
            }
            double out = ((v - g2 * t) + lineSum) + sharp;
            out_[i] = out;
            // The next history starts from the corrected, still unclamped value: with out 1000,
            // history 2000 and g3 0.25 the state is 1250.
            double d2 = history_[i] - out;
            double g3 = WeightLookup(params_.historyWeightPos, params_.historyWeightNeg, d2);
            state_[i] = g3 * d2 + out;
        }
    }

    void SpreadAndLevel() {
        for (int k = -9; k < 0; ++k) state_[k] = state_[(k + 9) % 3];
        for (std::size_t k = 0; k < 9; ++k) state_[n_ + k] = state_[n_ - 3 + k % 3];
        const double* w = params_.spreadWeights;
        for (std::size_t i = 0; i < n_; ++i) {
            const double* s = state_ + i;
            // The centre counts twice because each other weight serves a pair. Four weights of
            // 0.125 leave a flat line unchanged, as 2 * 4 * 0.125 = 1.
            history_[i] = (((s[-3] + s[3]) * w[1] + 2 * s[0] * w[0]) + (s[-6] + s[6]) * w[2]) +
                          (s[-9] + s[9]) * w[3];
        }
        std::fill(std::begin(histogram_[0]), std::end(histogram_[2]), 0u);
        LONG offsetLine = std::min<LONG>(line_, kParamLines - 1);
        for (std::size_t i = 0; i < n_; ++i) {
            std::size_t c = i % 3;
            double level = params_.lineOffset[c][offsetLine] + out_[i];
            int bin;
            if (level > 65535) {
                level = 65535;
                bin = 127;
            } else if (level < 0) {
                level = 0;
                bin = 0;
            } else {
                bin = SaturatingTrunc(level) >> 9;
            }
            level_[i] = level;
            ++histogram_[c][bin];
        }
    }

    double PreviousMean(LONG back, int c) const {
        LONG source = line_ - back;
        if (line_ == 0 || source < 0) source = 0;
        return meanLevels_[3 * static_cast<std::size_t>(source) + c];
    }

    void LineStatistics() {
        for (int c = 0; c < 3; ++c) {
            std::int64_t weighted = 0;
            for (int b = 0; b < 128; ++b)
                weighted += static_cast<std::int64_t>(b) * histogram_[c][b];
            double mean = static_cast<double>(weighted) / width_;
            meanLevels_[3 * static_cast<std::size_t>(line_) + c] = mean;

            std::int64_t cum[128];
            std::int64_t above = 0;
            for (int b = 127; b >= 0; --b) cum[b] = above += histogram_[c][b];

            double p1 = PreviousMean(1, c), p2 = PreviousMean(2, c), p3 = PreviousMean(3, c);
            double e = ((p1 * meanCoef1_ + mean * meanCoef0_) + p2 * meanCoef2_) - p3 * meanCoef3_;
            gain_[c] = 1 + e / (e < 0 ? levelDivFall_ : levelDivRise_);

            double acc = 0;
            for (int b = 0; b < 128; ++b) {
                // cum[b] counts the samples in bin b and above: 932 gives 237660 / 1864 = 127, and
                // the larger counts of wide images stop at 255.
                std::int64_t q = (cum[b] * 255) / 1864;
                acc += params_.coverageTable[std::min<std::int64_t>(q, 255)];
                coverageGain_[c][b] = acc / (b + 1);
            }
        }
    }

    void Output() {
        // Counts the lines still to come, at most 100, so the last line takes endGain[0].
        int r = static_cast<int>(std::min<LONG>(height_ - line_ - 1, 100));
        BYTE* target = image_.Line(line_);
        for (std::size_t i = 0; i < n_; ++i) {
            std::size_t c = i % 3;
            double level = level_[i];
            double o = ((coverageGain_[c][SaturatingTrunc(level) >> 9] * gain_[c]) * level) *
                       params_.endGain[r];
            WORD sample;
            if (o > 65535) {
                sample = 65535;
            } else if (o < 0) {
                sample = 0;
            } else {
                sample = static_cast<WORD>(SaturatingTrunc(o));
            }
            PutSample(target, i, sample);
        }
    }

    PDImage& image_;
    const CEffectParams& params_;
    std::vector<double> stateBlock_;
    double* state_ = nullptr;
    std::vector<double> history_;
    double gain_[3] = {1.0, 1.0, 1.0};
    std::uint32_t histogram_[3][128] = {};
    double coverageGain_[3][128] = {};
    std::vector<double> meanLevels_;
    std::vector<WORD> ring_;
    WORD* rowData_[11] = {};
    WORD* rowStart_[11] = {};
    std::vector<double> out_;
    std::vector<double> level_;
    int sharpRow_ = -1;
    LONG width_ = 0;
    LONG height_ = 0;
    LONG line_ = 0;
    std::size_t n_ = 0;
    std::size_t rowLength_ = 0;
    double levelDivRise_ = 0, levelDivFall_ = 0;
    double meanCoef0_ = 0, meanCoef1_ = 0, meanCoef2_ = 0, meanCoef3_ = 0;
};

inline BOOL Process(PDImage& image16, const CEffectParams& params, int sharpRow) {
    return LinePipeline(image16, params, sharpRow).Run();
}

}  // namespace literal
