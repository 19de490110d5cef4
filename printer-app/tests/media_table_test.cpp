// The printer's papers found by name or by size, as print dialogs and CUPS
// queues name them.
#include "printer-app/media_table.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(MediaTable, EveryPaperIsFoundByItsNameOrItsSizeWithOrWithoutMargins) {
    struct Case {
        const char* name;
        int borderless;
        int withMargins;
    } cases[] = {
        {"na_index-4x6_4x6in", 501, 520},
        {"na_5x7_5x7in", 504, 521},
        {"na_index-4x6-ext_6x8in", 505, 522},
        {"na_6x9_6x9in", 511, 511},
        {"om_photo-cut-2x6_105x158mm", 514, 514},
        {"oe_photo-cut-2x6_4x6in", 514, 514},  // the name of earlier versions
        {"oe_photo-strip_2x6in", 515, 515},
        {"oe_square-photo_6x6in", 517, 517},
        {"oe_square-photo_5x5in", 524, 524},
        // What a CUPS queue and size-only clients send.
        {"custom_6x6in_6x6in", 517, 517},
        {"custom_5x5in_5x5in", 524, 524},
        {"custom_2x6in_2x6in", 515, 515},
        {"custom_105x158mm_105x158mm", 514, 514},
        {"custom_152.4x101.6mm_152.4x101.6mm", 501, 520},  // landscape, in millimetres
        {"4x6", 501, 520},                                 // a PPD's name
        {"custom_127.5x178.5mm_127.5x178.5mm", 504, 521},  // within the rounding
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaperCodeForMedia(c.name, false), c.borderless) << c.name;
        EXPECT_EQ(PaperCodeForMedia(c.name, true), c.withMargins) << c.name;
    }
    for (const char* other :
         {"iso_a4_210x297mm", "custom_4.5x6in_4.5x6in", "na_letter_8.5x11in", "not a size", ""}) {
        EXPECT_FALSE(PaperCodeForMedia(other, false)) << other;
    }
}

// A CUPS queue merges the sizes that lie within half a millimetre: every
// paper of the printer must be a size of its own there.
TEST(MediaTable, NoTwoMediaShareASizeAQueueWouldMerge) {
    std::set<std::string> sizes;
    for (const IppMedia& media : IppMediaTable()) {
        pwg_media_t* size = pwgMediaForPWG(media.name);
        ASSERT_NE(size, nullptr) << media.name;
        pwg_media_t* named = pwgMediaForSize(size->width, size->length);
        ASSERT_NE(named, nullptr) << media.name;
        EXPECT_TRUE(sizes.insert(named->pwg).second) << media.name << " shares " << named->pwg;
        EXPECT_EQ(MediaOfSize(size->width, size->length), &media);
        EXPECT_EQ(MediaOfSize(size->length, size->width), &media);
    }
}

}  // namespace
