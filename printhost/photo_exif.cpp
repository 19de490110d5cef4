/*
 * Reads the orientation and an Adobe RGB flag out of a raw EXIF block. ReadExif hands libexif a
 * copy that starts with the EXIF header, then looks up entries in the parsed directories. The
 * helpers check an entry's format and size before its bytes are read, and what fails a check
 * leaves the defaults of ExifFacts. Entries belong to the ExifData and are used only while it
 * lives.
 */
#include "printhost/photo_exif.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// The ColorSpace values of the EXIF standard, and the Adobe RGB value some
// cameras write in place of the interoperability index.
constexpr int kColourSpaceAdobeRgb = 2;
constexpr int kColourSpaceUncalibrated = 0xFFFF;
// The interoperability index of the DCF option file: Adobe RGB.
constexpr std::string_view kAdobeRgbInterop = "R03";

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

const ExifEntry* ShortEntry(ExifContent* ifd, ExifTag tag) {
    ExifEntry* entry = exif_content_get_entry(ifd, tag);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 ||
        !entry->data) {
        return nullptr;
    }
    return entry;
}

int ShortValue(ExifData* exif, const ExifEntry& entry) {
    return exif_get_short(entry.data, exif_data_get_byte_order(exif));
}

bool InteropNamesAdobeRgb(ExifContent* ifd) {
    ExifEntry* entry = exif_content_get_entry(ifd, EXIF_TAG_INTEROPERABILITY_INDEX);
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data ||
        entry->size < kAdobeRgbInterop.size()) {
        return false;
    }
    // Only the first three bytes are compared, so a stored "R03" matches with or without its
    // closing zero.
    return std::string_view(reinterpret_cast<const char*>(entry->data), kAdobeRgbInterop.size()) ==
           kAdobeRgbInterop;
}

}  // namespace

ExifFacts ReadExif(std::span<const std::uint8_t> block) {
    ExifFacts facts;
    std::vector<unsigned char> bytes;
    // The size is tested first, so memcmp never reads past a block shorter than the header.
    if (block.size() < sizeof kExifHeader ||
        std::memcmp(block.data(), kExifHeader, sizeof kExifHeader) != 0) {
        bytes.assign(kExifHeader, kExifHeader + sizeof kExifHeader);
    }
    bytes.insert(bytes.end(), block.begin(), block.end());
    std::unique_ptr<ExifData, ExifDataRelease> exif(exif_data_new());
    if (!exif) return facts;
    // With this option on, libexif corrects the loaded entries and adds mandatory ones, so a tag
    // the block lacks could seem present.
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), bytes.data(), static_cast<unsigned int>(bytes.size()));
    if (const ExifEntry* entry = ShortEntry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        const int value = ShortValue(exif.get(), *entry);
        if (value >= 1 && value <= 8) facts.orientation = value;
    }
    if (const ExifEntry* entry = ShortEntry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_COLOR_SPACE)) {
        const int space = ShortValue(exif.get(), *entry);
        // A ColorSpace of 2 is enough alone, 0xFFFF needs the index "R03" as well, and 1 gives
        // false.
        facts.adobeRgb = space == kColourSpaceAdobeRgb ||
                         (space == kColourSpaceUncalibrated &&
                          InteropNamesAdobeRgb(exif->ifd[EXIF_IFD_INTEROPERABILITY]));
    }
    return facts;
}
