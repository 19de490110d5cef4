// The printer's status codes and RemainPaper to IPP state reasons and
// supply levels.
#include <gtest/gtest.h>

#include "printer-app/printer_state.h"

namespace {

// Checks the pure functions that turn what the printer reports into what IPP clients see, with
// tables of cases and no server or device. ReasonsForStatus maps a status code to state reasons,
// or to no value for 2028 and 2029, while unlisted codes such as 3000 become "other".
// PrintUnitLevels decodes the RemainPaper bytes, SuppliesFor turns the result into two supplies,
// upper first, and LowSupplyReasons compares such levels with the owner's threshold.
TEST(PrinterState, EveryStatusCodeHasItsReasons) {
    struct Case {
        int code;
        std::optional<pappl_preason_t> reasons;
    } cases[] = {
        {2000, PAPPL_PREASON_NONE},
        {2001, PAPPL_PREASON_OTHER},
        {2002, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {2003, pappl_preason_t{PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED}},
        {2004, pappl_preason_t{PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED}},
        {2005, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {2006, PAPPL_PREASON_OTHER},
        {2007, PAPPL_PREASON_MEDIA_NEEDED},
        {2008, PAPPL_PREASON_MEDIA_NEEDED},
        {2009, PAPPL_PREASON_MEDIA_JAM},
        {2010, PAPPL_PREASON_COVER_OPEN},
        {2011, PAPPL_PREASON_COVER_OPEN},
        {2012, PAPPL_PREASON_OTHER},
        {2013, PAPPL_PREASON_OTHER},
        {2014, PAPPL_PREASON_OTHER},
        {2015, PAPPL_PREASON_OTHER},
        {2016, PAPPL_PREASON_OFFLINE},
        {2017, PAPPL_PREASON_OFFLINE},
        {2018, PAPPL_PREASON_OFFLINE},
        {2019, PAPPL_PREASON_NONE},
        {2020, PAPPL_PREASON_OTHER},
        {2021, PAPPL_PREASON_OTHER},
        {2022, PAPPL_PREASON_OTHER},
        {2023, PAPPL_PREASON_OTHER},
        {2024, PAPPL_PREASON_NONE},
        {2026, PAPPL_PREASON_NONE},
        {2027, PAPPL_PREASON_OTHER},
        {2028, std::nullopt},
        {2029, std::nullopt},
        {-1, PAPPL_PREASON_OTHER},
        {3000, PAPPL_PREASON_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReasonsForStatus(c.code), c.reasons) << c.code;
        if (c.reasons) {
            // No reason may fall outside the kStatusReasons mask. Codes without a value are
            // skipped, as there is nothing to dereference.
            EXPECT_EQ(*c.reasons & ~kStatusReasons, 0u) << c.code;
        }
    }
}

// Builds the eight-byte value, upper unit first, each unit least significant byte first. The low
// 16 bits are the capacity and the high 16 the prints left: 700 | 350u << 16 becomes BC 02 5E 01.
std::vector<std::uint8_t> RemainPaper(std::uint32_t upper, std::uint32_t lower) {
    std::vector<std::uint8_t> value;
    for (std::uint32_t unit : {upper, lower})
        for (int shift = 0; shift < 32; shift += 8) value.push_back(std::uint8_t(unit >> shift));
    return value;
}

// Levels are percentages rounded down: 400 of 680 is 58.8 and gives 58. All bits set, a capacity
// of 0 or a value of the wrong length gives -1 and a text without counts, while 680 left of 400
// counts as 0 left.
TEST(PrinterState, RemainPaperGivesALevelAndThePrintsLeftPerPrintUnit) {
    struct Case {
        std::vector<std::uint8_t> value;
        int upper, lower;
        const char* upperText;
        const char* lowerText;
    } cases[] = {
        {RemainPaper(700 | 350u << 16, 680 | 400u << 16), 50, 58,
         "Upper print unit: 350 of 700 prints left", "Lower print unit: 400 of 680 prints left"},
        {RemainPaper(0xFFFFFFFFu, 700 | 700u << 16), -1, 100, "Upper print unit",
         "Lower print unit: 700 of 700 prints left"},
        // More left than fits; no capacity.
        {RemainPaper(400 | 680u << 16, 0 | 5u << 16), 0, -1,
         "Upper print unit: 0 of 400 prints left", "Lower print unit"},
        {{1, 2, 3}, -1, -1, "Upper print unit", "Lower print unit"},  // damaged value
        {{}, -1, -1, "Upper print unit", "Lower print unit"},
    };
    for (const Case& c : cases) {
        std::vector<pappl_supply_t> supplies = SuppliesFor(PrintUnitLevels(c.value));
        // Fatal, because both entries are indexed below.
        ASSERT_EQ(supplies.size(), 2u);
        EXPECT_STREQ(supplies[0].description, c.upperText);
        EXPECT_EQ(supplies[0].level, c.upper);
        EXPECT_STREQ(supplies[1].description, c.lowerText);
        EXPECT_EQ(supplies[1].level, c.lower);
    }
}

// A unit under the owner's threshold (and not empty: that is the printer's
// own fault to report) is low; an unknown level is not.
TEST(PrinterState, AUnitUnderTheThresholdIsALowSupply) {
    // The comparison is strict: with a threshold of 10, a level of 9 is low and 10 is not. One low
    // unit is enough, and a threshold of 0 never warns.
    struct Case {
        int upper, lower, threshold;
        bool low;
    } cases[] = {
        {50, 58, 10, false}, {9, 58, 10, true},  {50, 5, 10, true},  {10, 10, 10, false},
        {-1, -1, 10, false}, {0, 50, 10, false}, {15, 50, 20, true}, {5, 50, 0, false},
    };
    for (const Case& c : cases) {
        // Only the levels are filled in; the other fields stay zero.
        std::vector<pappl_supply_t> supplies(2);
        supplies[0].level = c.upper;
        supplies[1].level = c.lower;
        EXPECT_EQ(LowSupplyReasons(supplies, c.threshold),
                  c.low ? kLowSupplyReasons : pappl_preason_t{PAPPL_PREASON_NONE})
            << c.upper << " " << c.lower << " under " << c.threshold;
    }
}

}  // namespace
