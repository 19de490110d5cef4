// The printer's status codes and RemainPaper to IPP state reasons and
// supply levels.
#include <gtest/gtest.h>

#include "printer-app/printer_state.h"

namespace {

TEST(PrinterState, EveryStatusCodeHasItsReasons) {
    struct Case {
        int code;
        std::optional<pappl_preason_t> reasons;
    } cases[] = {
        {2000, PAPPL_PREASON_NONE},
        {2001, PAPPL_PREASON_OTHER},
        {2002, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
        {2003, PAPPL_PREASON_MEDIA_EMPTY},
        {2004, PAPPL_PREASON_MEDIA_EMPTY},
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
            EXPECT_EQ(*c.reasons & ~kStatusReasons, 0u) << c.code;
        }
    }
}

std::vector<std::uint8_t> RemainPaper(std::uint32_t upper, std::uint32_t lower) {
    std::vector<std::uint8_t> value;
    for (std::uint32_t unit : {upper, lower})
        for (int shift = 0; shift < 32; shift += 8) value.push_back(std::uint8_t(unit >> shift));
    return value;
}

TEST(PrinterState, RemainPaperGivesALevelPerPrintUnit) {
    struct Case {
        std::vector<std::uint8_t> value;
        int upper, lower;
    } cases[] = {
        {RemainPaper(700 | 350u << 16, 680 | 400u << 16), 50, 58},
        {RemainPaper(0xFFFFFFFFu, 700 | 700u << 16), -1, 100},
        {RemainPaper(400 | 680u << 16, 0 | 5u << 16), 0, -1},  // more left than fits; no capacity
        {{1, 2, 3}, -1, -1},                                   // damaged value
        {{}, -1, -1},
    };
    for (const Case& c : cases) {
        std::vector<pappl_supply_t> supplies = SuppliesFor(PrintUnitLevels(c.value));
        ASSERT_EQ(supplies.size(), 2u);
        EXPECT_STREQ(supplies[0].description, "Upper print unit");
        EXPECT_EQ(supplies[0].level, c.upper);
        EXPECT_STREQ(supplies[1].description, "Lower print unit");
        EXPECT_EQ(supplies[1].level, c.lower);
    }
}

}  // namespace
