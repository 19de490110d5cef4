// The font the windows' texts are drawn in: the families a view of the
// windows draws them with, a Latin one first and a Japanese one for what it
// lacks, at the pixel size of a dialog's point size at 96 dots per inch.
// Widths come from the fonts' own metrics (FreeType, through fontconfig), so
// a box sized from them holds its text as it is drawn, full-width characters
// and all. Without the fonts, a width is estimated from the character cell.
#pragma once

#include <span>
#include <string_view>

// Latin first; a character the first lacks is drawn in the next.
std::span<const char* const> DialogFontFamilies();

// The font's size in pixels for a template's point size (0 counts as 8).
int DialogFontPixels(int pointSize);

struct TextExtent {
    int width = 0;  // the widest line, in pixels, rounded up
    int lines = 0;
};
// The extent of `text` drawn on its lines ("\n" breaks them), without the
// '&' marks of mnemonics ("&&" is one '&').
TextExtent MeasureDialogText(std::u16string_view text, int pointSize);
