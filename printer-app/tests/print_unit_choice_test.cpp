// The print unit a job whose output place is auto goes to: the unit with
// more prints left, or the preferred one until it is empty; never a unit
// that is empty or reports nothing. Chosen by the real server from the
// stand-in printer's "RemainPaper", seen in the print headers it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "printer-app/print_units.h"
#include "printer-app/tests/printer_app_fixture.h"
#include "printhost/stream_reader.h"

namespace {

using namespace printer_app_test;
namespace fs = std::filesystem;

PrintUnitLevel Unit(int capacity, int remaining) {
    return {"unit", capacity, remaining};
}

TEST(PrintUnitChoice, TakesTheUnitWithPrintsLeftThePreferredOneFirst) {
    struct Case {
        PrintUnitLevel upper, lower;
        UnitPreference preference;
        SHORT place;
    } cases[] = {
        {Unit(700, 10), Unit(700, 300), UnitPreference::MostPrintsLeft, kOutputPlaceLower},
        {Unit(700, 300), Unit(700, 10), UnitPreference::MostPrintsLeft, kOutputPlaceUpper},
        {Unit(700, 50), Unit(700, 50), UnitPreference::MostPrintsLeft, kOutputPlaceUpper},
        {Unit(700, 1), Unit(700, 300), UnitPreference::Upper, kOutputPlaceUpper},
        {Unit(700, 0), Unit(700, 300), UnitPreference::Upper, kOutputPlaceLower},
        {Unit(700, 300), Unit(700, 1), UnitPreference::Lower, kOutputPlaceLower},
        {Unit(700, 300), Unit(700, 0), UnitPreference::Lower, kOutputPlaceUpper},
        // A unit that reports nothing is never chosen, even when preferred.
        {Unit(0, 0), Unit(700, 5), UnitPreference::Upper, kOutputPlaceLower},
        {Unit(700, 5), Unit(0, 0), UnitPreference::Lower, kOutputPlaceUpper},
        // Nothing to choose: the printer decides (and reports what it lacks).
        {Unit(700, 0), Unit(700, 0), UnitPreference::MostPrintsLeft, kOutputPlaceAuto},
        {Unit(0, 0), Unit(0, 0), UnitPreference::Upper, kOutputPlaceAuto},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseOutputPlace({c.upper, c.lower}, c.preference), c.place)
            << c.upper.remaining << "/" << c.upper.capacity << " and " << c.lower.remaining << "/"
            << c.lower.capacity << " preferring " << static_cast<int>(c.preference);
    }
}

class PrintUnitServerTest : public PrinterAppTest {
  protected:
    // The stand-in with both units' CAPACITY:REMAINING (or none), following
    // the prints of the device folder.
    void StartStandIn(const std::string& upper, const std::string& lower) {
        simulator_.reset();
        simulator_ = std::make_unique<Child>(
            std::vector<std::string>{kBin + "/svr47", "printer-sim", "svr47", "--upper", upper,
                                     "--lower", lower, "--device", Devices().string()},
            env_, root_ / "sim.out");
        for (int i = 0; i < 100 && !fs::exists(root_ / "sim.out"); ++i)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(300ms);  // it has written RemainPaper
    }

    // The output place of each print of the job's stream ("upper", ...).
    std::vector<std::string> PlacesPrinted(const std::string& jobName) {
        std::vector<uint8_t> bytes = ReadBytes(DeviceFile(jobName).string());
        StreamContents contents;
        StreamError error;
        EXPECT_TRUE(ReadStream(bytes, contents, error)) << jobName << ": " << error.expected;
        std::vector<std::string> places;
        for (const StreamPrint& print : contents.prints)
            places.push_back(OutputPlaceName(print.outputPlaceCode));
        return places;
    }

    fs::path Photo() {
        fs::path jpeg = root_ / "photo.jpg";
        if (!fs::exists(jpeg)) WriteJpeg(jpeg.string(), TestPhoto(600, 400), {});
        return jpeg;
    }
};

TEST_F(PrintUnitServerTest, AnAutoJobGoesToTheUnitWithMorePrintsLeft) {
    struct Case {
        const char* job;
        const char* upper;
        const char* lower;
        const char* attributes;
        const char* place;
    } cases[] = {
        {"more-below", "700:10", "700:300", "", "lower"},
        {"more-above", "700:300", "700:10", "", "upper"},
        {"upper-empty", "700:0", "700:5", "", "lower"},
        {"upper-silent", "none", "700:5", "", "lower"},
        {"none-left", "700:0", "700:0", "", "auto"},
        // What the job names is kept.
        {"named", "700:10", "700:300", "  ATTR keyword svr47-output-place upper\n", "upper"},
    };
    for (const Case& c : cases) {
        StartStandIn(c.upper, c.lower);
        std::string state = PrintAndWait(Photo(), "image/jpeg", c.job, c.attributes);
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        EXPECT_EQ(PlacesPrinted(c.job), std::vector<std::string>{c.place}) << c.job;
    }
}

TEST_F(PrintUnitServerTest, ThePreferredUnitPrintsUntilItIsEmpty) {
    server_.reset();
    serverOptions_ = {"preferred-unit=upper"};
    ASSERT_NO_FATAL_FAILURE(StartServer());
    StartStandIn("700:2", "700:300");
    std::vector<std::string> places;
    for (const char* job : {"first", "second", "third", "fourth"}) {
        std::string state = PrintAndWait(Photo(), "image/jpeg", job, "");
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        std::this_thread::sleep_for(300ms);  // the stand-in takes the print
        for (const std::string& place : PlacesPrinted(job)) places.push_back(place);
    }
    EXPECT_EQ(places, (std::vector<std::string>{"upper", "upper", "lower", "lower"}));
}

}  // namespace
