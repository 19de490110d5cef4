// The reader of the effect parameter files: two header lines, then 2730 data
// lines whose columns depend on the line number, and the choice of the
// sharpness kernel row.
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "render/image_effect.h"

namespace {

constexpr int kHeaderLines = 2;
// A line holds at most 4095 characters besides its line end.
constexpr std::size_t kMaxLineChars = 4095;
// Everything past the data lines is ignored, so no more than this is read:
// a file whose lines all fit in this much cannot hide an over-long line.
constexpr std::size_t kMaxFileBytes = (kHeaderLines + kParamLines) * (kMaxLineChars + 2) + 1;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadFileHead(const std::filesystem::path& path, std::string& text) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    constexpr std::size_t kChunk = 128 * 1024;
    text.clear();
    while (text.size() < kMaxFileBytes) {
        std::size_t used = text.size();
        std::size_t want = std::min(kChunk, kMaxFileBytes - used);
        text.resize(used + want);
        std::size_t got = std::fread(text.data() + used, 1, want, file.get());
        text.resize(used + got);
        if (got < want) return !std::ferror(file.get());
    }
    return true;
}

// Splits the file text into lines. A line ends at '\n'; a '\r' before it
// belongs to the line end (files written with CR LF line ends).
class LineReader {
  public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    // False at the end of the text or when the line is longer than allowed;
    // an over-long line is never split into two.
    bool Next(std::string_view& line) {
        if (rest_.empty()) return false;
        std::size_t end = rest_.find('\n');
        std::size_t next = end == std::string_view::npos ? rest_.size() : end + 1;
        line = rest_.substr(0, end == std::string_view::npos ? rest_.size() : end);
        rest_.remove_prefix(next);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line.size() <= kMaxLineChars;
    }

  private:
    std::string_view rest_;
};

constexpr bool IsSeparator(char c) {
    return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r';
}

// Decimal integer: an optional sign and digits, ending at the first other
// character; anything else is 0. Values beyond 32 bits saturate.
INT ParseInt(std::string_view token) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    std::int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (token[i] - '0'), std::int64_t{1} << 32);
    }
    if (negative) value = -value;
    return static_cast<INT>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The number behind a token that from_chars found out of range: read again in
// the "C" locale so that an underflow gives its tiny value and an overflow an
// infinity.
double ParseOutOfRange(std::string_view number) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    if (!cLocale) return HUGE_VAL;
    std::string copy(number);
    return strtod_l(copy.c_str(), nullptr, cLocale);
}

// Decimal floating-point number, read up to the first character that cannot
// continue it; a token that does not start with a number is 0.0. The result
// may be an infinity or NaN, which the caller rejects.
double ParseReal(std::string_view token) {
    const char* begin = token.data();
    const char* end = begin + token.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+') {
        ++begin;
    }
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) return ParseOutOfRange({begin, ptr});
    return ec == std::errc() ? value : 0.0;
}

// The tokens of one data line, taken column by column. Each reader fails when
// the token is missing; reals also fail when they are not finite.
class Columns {
  public:
    explicit Columns(std::string_view line) : rest_(line) {}

    bool Skip() {
        std::string_view token;
        return Next(token);
    }

    bool Int(INT& out) {
        std::string_view token;
        if (!Next(token)) return false;
        out = ParseInt(token);
        return true;
    }

    bool Tone(WORD& out) {
        INT value = 0;
        if (!Int(value)) return false;
        out = static_cast<WORD>(std::clamp<INT>(value, 0, 65535));
        return true;
    }

    bool Real(double& out) {
        std::string_view token;
        if (!Next(token)) return false;
        out = ParseReal(token);
        return std::isfinite(out);
    }

  private:
    bool Next(std::string_view& token) {
        std::size_t i = 0;
        while (i < rest_.size() && IsSeparator(rest_[i])) ++i;
        if (i == rest_.size()) return false;
        std::size_t j = i;
        while (j < rest_.size() && !IsSeparator(rest_[j])) ++j;
        token = rest_.substr(i, j - i);
        rest_.remove_prefix(j);
        return true;
    }

    std::string_view rest_;
};

// Reads the columns of data line n that its number calls for, in file order.
bool ReadDataLine(std::string_view line, int n, CEffectParams& p) {
    Columns c(line);
    bool ok = c.Skip();  // the label
    ok = ok && c.Int(p.lineOffset[0][n]) && c.Int(p.lineOffset[1][n]) && c.Int(p.lineOffset[2][n]);
    if (n < 256) {
        ok = ok && c.Tone(p.toneTable[0][n]) && c.Tone(p.toneTable[1][n]) &&
             c.Tone(p.toneTable[2][n]) && c.Real(p.coverageTable[n]);
    }
    if (n < 128) {
        ok = ok && c.Real(p.historyWeightPos[n]) && c.Real(p.historyWeightNeg[n]) &&
             c.Real(p.correctionGainPos[n]) && c.Real(p.correctionGainNeg[n]);
    }
    if (n <= 10) ok = ok && c.Real(p.lineWeightPos[n]) && c.Real(p.lineWeightNeg[n]);
    if (n < 4) ok = ok && c.Real(p.spreadWeights[n]);
    if (n < 3) ok = ok && c.Int(p.spareInts[n]);
    if (n < 5) ok = ok && c.Real(p.levelFilter[n]);
    if (n < 72) ok = ok && c.Real(p.sharpnessKernels[n]);
    if (n <= 100) ok = ok && c.Real(p.endGain[n]);
    if (n < 13 && (p.columnFlags & 3) != 0) ok = ok && c.Int(p.spareInts2[n]);
    if (n < 76 && (p.columnFlags & 2) != 0) ok = ok && c.Int(p.densityLimits[n]);
    return ok;
}

}  // namespace

BOOL CImageEffect35::LoadParams(const std::filesystem::path& path, CEffectParams& params) {
    std::string text;
    if (!ReadFileHead(path, text)) return kFalse;
    LineReader lines(text);
    std::string_view line;
    for (int h = 0; h < kHeaderLines; ++h) {
        if (!lines.Next(line)) return kFalse;
    }
    for (int n = 0; n < kParamLines; ++n) {
        if (!lines.Next(line) || !ReadDataLine(line, n, params)) return kFalse;
    }
    return params.levelFilter[0] >= 1.0 && params.levelFilter[1] >= 1.0 ? kTrue : kFalse;
}

int SharpnessRow(int sharpness) {
    // Rows 1 and 7 of the kernel table are never selected.
    static constexpr int kRows[8] = {-1, 0, 2, 3, 4, 5, 6, 8};
    if (sharpness < 0 || sharpness > 7) sharpness = 4;
    return kRows[sharpness];
}
