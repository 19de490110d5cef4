/*
 * Writes an effect parameter record as text that LoadParams can read back. Each line's number
 * decides its columns, and their order must stay that of ReadDataLine, since nothing in the text
 * names them.
 */
#include "render/effect_params_text.h"

#include <charconv>
#include <cstdio>

namespace {

class LineWriter {
  public:
    explicit LineWriter(std::string& text) : text_(text) {}

    void Int(long long value) {
        // A 64-bit integer takes at most 20 characters with its sign. The text is not
        // null-terminated, so its length comes from the returned pointer.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        Put({buffer, static_cast<std::size_t>(result.ptr - buffer)});
    }

    void Real(double value) {
        // The shortest form of a double takes at most 24 characters.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        Put({buffer, static_cast<std::size_t>(result.ptr - buffer)});
    }

    void Label(int n) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04d", n);
        text_ += buffer;
    }

    void End() { text_ += '\n'; }

  private:
    void Put(std::string_view token) {
        // The separator goes before each value, so the label opens the line and no comma trails.
        text_ += ", ";
        text_ += token;
    }

    std::string& text_;
};

}  // namespace

std::string FormatEffectParams(const CEffectParams& p, std::string_view header1,
                               std::string_view header2) {
    std::string text;
    text.reserve(200 * 1024);
    text.append(header1).append("\n").append(header2).append("\n");
    LineWriter w(text);
    for (int n = 0; n < kParamLines; ++n) {
        w.Label(n);
        for (int c = 0; c < 3; ++c) w.Int(p.lineOffset[c][n]);
        if (n < 256) {
            for (int c = 0; c < 3; ++c) w.Int(p.toneTable[c][n]);
            w.Real(p.coverageTable[n]);
        }
        if (n < 128) {
            w.Real(p.historyWeightPos[n]);
            w.Real(p.historyWeightNeg[n]);
            w.Real(p.correctionGainPos[n]);
            w.Real(p.correctionGainNeg[n]);
        }
        if (n <= 10) {
            w.Real(p.lineWeightPos[n]);
            w.Real(p.lineWeightNeg[n]);
        }
        if (n < 4) w.Real(p.spreadWeights[n]);
        if (n < 3) w.Int(p.spareInts[n]);
        if (n < 5) w.Real(p.levelFilter[n]);
        if (n < 72) w.Real(p.sharpnessKernels[n]);
        if (n <= 100) w.Real(p.endGain[n]);
        // Flags of 1 select this column alone, 2 selects both, 0 neither. The flags are not
        // written, so a reader must already have the same ones.
        if (n < 13 && (p.columnFlags & 3) != 0) w.Int(p.spareInts2[n]);
        if (n < 76 && (p.columnFlags & 2) != 0) w.Int(p.densityLimits[n]);
        w.End();
    }
    return text;
}
