// INTERIM: a plain single-threaded line compensation and sharpness pipeline,
// here only so that the print preparation links and can be exercised on this
// branch. The pipeline's own implementation replaces this file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "render/image_effect.h"
#include "render/saturate.h"

namespace {

double WeightLookup(const double* pos, const double* neg, double value) {
    const std::int64_t n = SaturatingTrunc(value);
    const std::int64_t k = std::min<std::int64_t>((n < 0 ? -n : n) >> 9, 127);
    return n >= 0 ? pos[k] : neg[k];
}

WORD Sample(const BYTE* line, std::int64_t i) {
    WORD v;
    std::memcpy(&v, line + 2 * i, 2);
    return v;
}

}  // namespace

BOOL CImageEffect35::Process(PDImage& image16, const CEffectParams& params, int sharpRowIn) {
    const LONG W = image16.Width();
    const LONG H = image16.Height();
    if (W <= 0 || H <= 0 || image16.stride == 0 || image16.bits == nullptr) return kFalse;
    if (!(params.levelFilter[0] >= 1.0) || !(params.levelFilter[1] >= 1.0)) return kFalse;
    const int sharpRow = sharpRowIn < 0 ? -1 : std::min(sharpRowIn, 8);
    const std::int64_t N = 3 * std::int64_t{W};
    const std::int64_t rowLength = N + 6;

    std::vector<double> stateBlock, history, out, level, meanLevels;
    std::vector<WORD> ring;
    try {
        stateBlock.assign(N + 18, 0.0);
        history.assign(N, 0.0);
        out.assign(N, 0.0);
        level.assign(N, 0.0);
        meanLevels.assign(3 * std::size_t(H), 0.0);
        ring.assign(11 * rowLength, 0);
    } catch (const std::bad_alloc&) {
        return kFalse;
    }
    double* state = stateBlock.data() + 9;
    const double levelDivRise = params.levelFilter[0];
    const double levelDivFall = params.levelFilter[1];
    const double meanCoef0 = params.levelFilter[2];
    const double meanCoef1 = params.levelFilter[3] - params.levelFilter[2];
    const double meanCoef2 = params.levelFilter[4] - params.levelFilter[3];
    const double meanCoef3 = params.levelFilter[4];
    double gain[3] = {1.0, 1.0, 1.0};

    for (std::int64_t i = 0; i < N; ++i) history[i] = params.toneTable[i % 3][255];

    auto row = [&](int j) { return ring.data() + j * rowLength + 3; };
    auto copyLine = [&](int j, LONG y) {
        WORD* r = row(j);
        const BYTE* line = image16.Line(y);
        for (std::int64_t i = 0; i < N; ++i) r[i] = Sample(line, i);
        for (int k = 0; k < 3; ++k) {
            r[k - 3] = r[k];
            r[N + k] = r[N - 3 + k];
        }
    };
    for (int j = 0; j <= 5; ++j) copyLine(j, 0);
    for (int j = 6; j <= 10; ++j) copyLine(j, std::min<LONG>(j - 5, H - 1));

    for (LONG L = 0; L < H; ++L) {
        if (L + 5 < H) copyLine(10, L + 5);
        const WORD* v = row(5);
        for (std::int64_t i = 0; i < N; ++i) {
            const double d = history[i] - v[i];
            const double g1 = WeightLookup(params.historyWeightPos, params.historyWeightNeg, d);
            const double t = (g1 * d + v[i]) - v[i];
            const double g2 = WeightLookup(params.correctionGainPos, params.correctionGainNeg, t);
            double lineSum = 0.0;
            for (int j = 0; j <= 10; ++j) {
                if (j == 5) continue;
                const int e = int{v[i]} - row(j)[i];
                lineSum += e * (e < 0 ? params.lineWeightNeg[j] : params.lineWeightPos[j]);
            }
            double sharp = 0.0;
            if (sharpRow >= 0) {
                const int nb[8] = {row(4)[i - 3], row(4)[i],     row(4)[i + 3], row(5)[i - 3],
                                   row(5)[i + 3], row(6)[i - 3], row(6)[i],     row(6)[i + 3]};
                for (int m = 0; m < 8; ++m) {
                    sharp += (v[i] - nb[m]) * params.sharpnessKernels[8 * sharpRow + m];
                }
            }
            out[i] = ((v[i] - g2 * t) + lineSum) + sharp;
            const double d2 = history[i] - out[i];
            const double g3 = WeightLookup(params.historyWeightPos, params.historyWeightNeg, d2);
            state[i] = g3 * d2 + out[i];
        }
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c) {
                state[-3 * (k + 1) + c] = state[c];
                state[N + 3 * k + c] = state[N - 3 + c];
            }
        }
        std::int32_t histogram[3][128] = {};
        const double* sw = params.spreadWeights;
        for (std::int64_t i = 0; i < N; ++i) {
            const double* s = state + i;
            history[i] = (((s[-3] + s[3]) * sw[1] + 2 * s[0] * sw[0]) + (s[-6] + s[6]) * sw[2]) +
                         (s[-9] + s[9]) * sw[3];
            const int c = static_cast<int>(i % 3);
            double lv = params.lineOffset[c][std::min<LONG>(L, kParamLines - 1)] + out[i];
            int bin;
            if (lv > 65535) {
                lv = 65535;
                bin = 127;
            } else if (lv < 0) {
                lv = 0;
                bin = 0;
            } else {
                bin = SaturatingTrunc(lv) >> 9;
            }
            level[i] = lv;
            ++histogram[c][bin];
        }
        double coverageGain[3][128];
        for (int c = 0; c < 3; ++c) {
            std::int64_t sum = 0;
            for (int b = 0; b < 128; ++b) sum += std::int64_t{b} * histogram[c][b];
            const double mean = static_cast<double>(sum) / W;
            meanLevels[3 * std::size_t(L) + c] = mean;
            auto stored = [&](LONG line) { return meanLevels[3 * std::size_t(line) + c]; };
            const double p1 = L >= 1 ? stored(L - 1) : mean;
            const double p2 = L >= 2 ? stored(L - 2) : (L == 1 ? stored(0) : mean);
            const double p3 = L >= 3 ? stored(L - 3) : (L >= 1 ? stored(0) : mean);
            const double e =
                ((p1 * meanCoef1 + mean * meanCoef0) + p2 * meanCoef2) - p3 * meanCoef3;
            gain[c] = 1 + e / (e < 0 ? levelDivFall : levelDivRise);
            std::int64_t cum = 0;
            std::int64_t cumFromTop[128];
            for (int b = 127; b >= 0; --b) cumFromTop[b] = cum += histogram[c][b];
            double acc = 0;
            for (int b = 0; b < 128; ++b) {
                const std::int64_t q = cumFromTop[b] * 255 / 1864;
                acc += params.coverageTable[std::min<std::int64_t>(q, 255)];
                coverageGain[c][b] = acc / (b + 1);
            }
        }
        const int r = std::min<LONG>(H - L - 1, 100);
        BYTE* line = image16.Line(L);
        for (std::int64_t i = 0; i < N; ++i) {
            const int c = static_cast<int>(i % 3);
            const double o =
                ((coverageGain[c][SaturatingTrunc(level[i]) >> 9] * gain[c]) * level[i]) *
                params.endGain[r];
            const WORD result = o > 65535 ? 65535
                                : o < 0   ? 0
                                          : static_cast<WORD>(SaturatingTrunc(o));
            std::memcpy(line + 2 * i, &result, 2);
        }
        std::memmove(ring.data(), ring.data() + rowLength, 10 * rowLength * sizeof(WORD));
    }
    return kTrue;
}
