#include "printer-app/media_table.h"

#include <array>

namespace {

constexpr std::array<IppMedia, 8> kMedia{{
    {.name = "na_index-4x6_4x6in", .borderlessCode = 501, .borderedCode = 520},
    {.name = "na_5x7_5x7in", .borderlessCode = 504, .borderedCode = 521},
    {.name = "na_index-4x6-ext_6x8in", .borderlessCode = 505, .borderedCode = 522},
    // Two 4x6 prints on one 6x9 sheet, cut by the printer.
    {.name = "na_6x9_6x9in", .borderlessCode = 511, .borderedCode = 0},
    // A 4x6 page cut into two 2x6 strips.
    {.name = "oe_photo-cut-2x6_4x6in", .borderlessCode = 514, .borderedCode = 0},
    // 2x6 pages, two to a print.
    {.name = "oe_photo-strip_2x6in", .borderlessCode = 515, .borderedCode = 0},
    {.name = "oe_square-photo_6x6in", .borderlessCode = 517, .borderedCode = 0},
    {.name = "oe_square-photo_5x5in", .borderlessCode = 524, .borderedCode = 0},
}};

}  // namespace

std::span<const IppMedia> IppMediaTable() {
    return kMedia;
}

std::optional<int> PaperCodeForMedia(const std::string& name, bool hasMargins) {
    for (const IppMedia& media : kMedia) {
        if (name != media.name) continue;
        return hasMargins && media.borderedCode != 0 ? media.borderedCode : media.borderlessCode;
    }
    return std::nullopt;
}
