#include "printer-app/media_table.h"

#include <cups/cups.h>

#include <array>
#include <cstdlib>

namespace {

constexpr std::array<IppMedia, 8> kMedia{{
    {.name = "na_index-4x6_4x6in", .label = nullptr, .borderlessCode = 501, .borderedCode = 520},
    {.name = "na_5x7_5x7in", .label = nullptr, .borderlessCode = 504, .borderedCode = 521},
    {.name = "na_index-4x6-ext_6x8in",
     .label = nullptr,
     .borderlessCode = 505,
     .borderedCode = 522},
    // Two 4x6 prints on one 6x9 sheet, cut by the printer.
    {.name = "na_6x9_6x9in",
     .label = "10x15x2 Type1 (4x6\\\" x2)",
     .borderlessCode = 511,
     .borderedCode = 0},
    // A 4x6 page cut into two 2x6 strips, at the paper's size (see the header).
    {.name = "om_photo-cut-2x6_105x158mm",
     .label = "5x15x2 Type1 (2x6\\\" x2)",
     .borderlessCode = 514,
     .borderedCode = 0},
    // 2x6 pages, two to a print.
    {.name = "oe_photo-strip_2x6in",
     .label = "5x15x2 Type2 (2x6\\\" x2)",
     .borderlessCode = 515,
     .borderedCode = 0},
    {.name = "oe_square-photo_6x6in",
     .label = "15x15 (6x6\\\")",
     .borderlessCode = 517,
     .borderedCode = 0},
    {.name = "oe_square-photo_5x5in",
     .label = "13x13 (5x5\\\")",
     .borderlessCode = 524,
     .borderedCode = 0},
}};

// Names earlier versions offered, for clients and states that kept them.
struct MediaAlias {
    const char* name;
    const char* media;
};
constexpr MediaAlias kAliases[] = {
    {.name = "oe_photo-cut-2x6_4x6in", .media = "om_photo-cut-2x6_105x158mm"},
};

// How near a size must come to one of the printer's, in hundredths of
// millimetres: clients round inches to millimetres, whole or tenths.
constexpr int kSizeTolerance = 100;

bool Near(int a, int b) {
    return std::abs(static_cast<long long>(a) - b) <= kSizeTolerance;
}

const IppMedia* Named(const std::string& name) {
    for (const IppMedia& media : kMedia) {
        if (name == media.name) return &media;
    }
    return nullptr;
}

pwg_media_t* SizeOfName(const std::string& name) {
    if (pwg_media_t* size = pwgMediaForPWG(name.c_str())) return size;
    if (pwg_media_t* size = pwgMediaForLegacy(name.c_str())) return size;
    return pwgMediaForPPD(name.c_str());
}

}  // namespace

std::span<const IppMedia> IppMediaTable() {
    return kMedia;
}

const IppMedia* MediaOfSize(int width, int length) {
    for (const IppMedia& media : kMedia) {
        pwg_media_t* size = pwgMediaForPWG(media.name);
        if (!size) continue;
        if ((Near(width, size->width) && Near(length, size->length)) ||
            (Near(width, size->length) && Near(length, size->width))) {
            return &media;
        }
    }
    return nullptr;
}

const IppMedia* FindMedia(const std::string& name) {
    if (const IppMedia* media = Named(name)) return media;
    for (const MediaAlias& alias : kAliases) {
        if (name == alias.name) return Named(alias.media);
    }
    pwg_media_t* size = SizeOfName(name);
    return size ? MediaOfSize(size->width, size->length) : nullptr;
}

std::optional<int> PaperCodeForMedia(const std::string& name, bool hasMargins) {
    const IppMedia* media = FindMedia(name);
    if (!media) return std::nullopt;
    return hasMargins && media->borderedCode != 0 ? media->borderedCode : media->borderlessCode;
}

std::string MediaStrings() {
    std::string strings;
    for (const IppMedia& media : kMedia) {
        if (media.label)
            strings += "\"media." + std::string(media.name) + "\" = \"" + media.label + "\";\n";
    }
    return strings;
}
