#include "platform/window/dialog_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kFamilies[] = {"Nimbus Sans", "IPAPGothic"};
constexpr int kDotsPerInch = 96;
constexpr int kPointsPerInch = 72;
constexpr int kDefaultPointSize = 8;
// 26.6 fixed point: FreeType's unit of advances.
constexpr double kFixedOne = 64.0;
// Without the fonts: about what a proportional Latin letter and a
// full-width character take, in parts of the font's size.
constexpr double kEstimatedNarrow = 0.6;
constexpr double kEstimatedWide = 1.0;

struct FontFace {
    FT_Face face = nullptr;
    int pixels = 0;
};

// The fonts found for the families, opened once per process.
class FontSet {
  public:
    static FontSet& Get() {
        static FontSet fonts;
        return fonts;
    }
    // Advance of a code point in 26.6 pixels at `pixels`; false when no
    // family has it.
    bool Advance(char32_t c, int pixels, long& advance) {
        std::lock_guard guard(lock_);
        for (FontFace& font : faces_) {
            FT_UInt glyph = FT_Get_Char_Index(font.face, c);
            if (glyph == 0) continue;
            if (font.pixels != pixels) {
                if (FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(pixels)) != 0) continue;
                font.pixels = pixels;
            }
            // Unhinted, as a browser places glyphs at fractions of pixels.
            if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
                continue;
            advance = font.face->glyph->advance.x;
            return true;
        }
        return false;
    }

  private:
    FontSet() {
        if (FT_Init_FreeType(&library_) != 0) return;
        initialised_ = FcInit();
        if (!initialised_) return;
        for (const char* family : kFamilies) {
            std::string path;
            int index = 0;
            if (!FindFamily(family, path, index)) continue;
            FT_Face face = nullptr;
            if (FT_New_Face(library_, path.c_str(), index, &face) == 0) faces_.push_back({face});
        }
    }
    ~FontSet() {
        for (FontFace& font : faces_) FT_Done_Face(font.face);
        if (library_) FT_Done_FreeType(library_);
        // Nothing else of the process uses fontconfig: its configuration
        // goes with the fonts.
        if (initialised_) FcFini();
    }

    // The file of the family itself: a substitute fontconfig would offer for
    // a missing family is not what the view draws with.
    static bool FindFamily(const char* family, std::string& path, int& index) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
        if (!pattern) return false;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return false;
        FcChar8* file = nullptr;
        FcChar8* found = nullptr;
        bool same = FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
                    std::string(reinterpret_cast<char*>(found)) == family &&
                    FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
        if (same) {
            path = reinterpret_cast<char*>(file);
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        }
        FcPatternDestroy(match);
        return same;
    }

    std::mutex lock_;
    bool initialised_ = false;
    FT_Library library_ = nullptr;
    std::vector<FontFace> faces_;
};

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// The code points of a line, mnemonic marks taken out.
std::vector<char32_t> Shown(std::u16string_view line) {
    std::vector<char32_t> shown;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char32_t c = line[i];
        if (c == u'&') {
            if (i + 1 < line.size() && line[i + 1] == u'&')
                ++i;
            else
                continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < line.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (line[i + 1] - 0xDC00);
            ++i;
        }
        shown.push_back(c);
    }
    return shown;
}

double LineWidth(std::u16string_view line, int pixels) {
    double width = 0;
    for (char32_t c : Shown(line)) {
        long advance = 0;
        if (FontSet::Get().Advance(c, pixels, advance)) {
            width += advance / kFixedOne;
        } else {
            width += pixels * (IsWide(c) ? kEstimatedWide : kEstimatedNarrow);
        }
    }
    return width;
}

}  // namespace

std::span<const char* const> DialogFontFamilies() {
    return kFamilies;
}

int DialogFontPixels(int pointSize) {
    int points = pointSize > 0 ? pointSize : kDefaultPointSize;
    return (points * kDotsPerInch + kPointsPerInch / 2) / kPointsPerInch;
}

TextExtent MeasureDialogText(std::u16string_view text, int pointSize) {
    int pixels = DialogFontPixels(pointSize);
    TextExtent extent;
    double widest = 0;
    for (;;) {
        std::size_t end = text.find(u'\n');
        widest = std::max(widest, LineWidth(text.substr(0, end), pixels));
        ++extent.lines;
        if (end == std::u16string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    extent.width = static_cast<int>(std::ceil(widest));
    return extent;
}
