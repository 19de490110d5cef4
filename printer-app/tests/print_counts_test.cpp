// A unit's warning under the two thresholds, and the print record read back
// from its file, damaged lines left out.
#include <gtest/gtest.h>

#include "printer-app/print_record.h"
#include "printer-app/supply_counts.h"

namespace {

TEST(PrintCounts, AUnitIsLowUnderEitherThresholdAndEmptyAtNone) {
    struct Case {
        int capacity, remaining, percent, prints;
        SupplyWarning warning;
    } cases[] = {
        {400, 60, 10, 0, SupplyWarning::None},   // 15 percent
        {400, 60, 10, 80, SupplyWarning::Low},   // under the count
        {400, 39, 10, 0, SupplyWarning::Low},    // under 10 percent
        {400, 40, 10, 40, SupplyWarning::None},  // at both thresholds
        {400, 0, 10, 0, SupplyWarning::Empty},
        {0, 0, 10, 80, SupplyWarning::None},  // reports nothing
    };
    for (const Case& c : cases) {
        PrintUnitLevel unit{"Upper print unit", c.capacity, c.remaining};
        EXPECT_EQ(WarningFor(unit, c.percent, c.prints), c.warning)
            << c.remaining << " of " << c.capacity;
    }
}

TEST(PrintCounts, TheRecordReadsBackWhatItWroteAndLeavesOutDamagedLines) {
    const std::vector<RecordRow> rows{{"2027-01-02", "upper", {3, 4, 4, 1, 0}},
                                      {"2027-01-02", "auto", {0, 0, 1, 0, 1}}};
    const std::string csv = CsvOfRows(rows);
    const std::vector<RecordRow> back = RowsOfCsv(csv);
    ASSERT_EQ(back.size(), rows.size()) << csv;
    EXPECT_EQ(back[0].counts.photos, 4);
    EXPECT_EQ(back[1].counts.canceled, 1);
    const std::string damaged = csv +
                                "2027-01-03,upper,1,1,1,0\n"              // a field short
                                "2027-01-03,middle,1,1,1,0,0\n"           // no such unit
                                "2027-1-3,upper,1,1,1,0,0\n"              // not a day
                                "2027-01-03,upper,-1,1,1,0,0\n"           // not a count
                                "2027-01-03,upper,99999999999,1,1,0,0\n"  // too large
                                "2027-01-03,lower,2,2";                   // cut short
    EXPECT_EQ(RowsOfCsv(damaged).size(), rows.size());
}

}  // namespace
