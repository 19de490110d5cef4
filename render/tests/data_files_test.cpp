// Which data files a job reads, as the preparation reads them and the host
// checks them beforehand.
#include "render/data_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/record_codes.h"

namespace {

std::vector<std::string> Names(const PDDevMode& record) {
    std::vector<std::string> names;
    for (const DataFile& file : DataFilesFor(record)) names.push_back(file.name);
    return names;
}

TEST(DataFiles, FollowTheSpeedTheFinishAndTheColourTable) {
    struct Case {
        SHORT colorMatching, conversionTable;
        PrintFinish finish;
        PrintSpeed speed;
        std::vector<std::string> files;
    } cases[] = {
        {0,
         1,
         PrintFinish::Off,
         PrintSpeed::SuperFine,
         {"SVR47L01.LUT", "SVR47S01.CPC", "SVR47E01.CPC"}},
        {1, 1, PrintFinish::Off, PrintSpeed::Fine, {"SVR47N01.CPC"}},  // system colour matching
        {0, 0, PrintFinish::Off, PrintSpeed::UltraFine, {"SVR47U01.CPC"}},
        // The finish prints a Fine job at SuperFine, and a finished print
        // has no density fallback.
        {0, 0, PrintFinish::On, PrintSpeed::Fine, {"SVR47S01.CPC", "R47MAT01.raw"}},
        {0, 0, PrintFinish::On, PrintSpeed::UltraFine, {"SVR47U01.CPC", "R47MAT01.raw"}},
    };
    for (const Case& c : cases) {
        PDDevMode record{};
        record.colorMatching = c.colorMatching;
        record.conversionTable = c.conversionTable;
        record.printFinish = Code(c.finish);
        record.printSpeed = Code(c.speed);
        EXPECT_EQ(Names(record), c.files)
            << c.colorMatching << c.conversionTable << Code(c.finish) << Code(c.speed);
    }
}

}  // namespace
