// Runs the built `svr47 adjust` on adjust files and settings records in a
// scratch folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "tools/tests/shell_run.h"
#include "ui/adjust_file.h"

namespace {

namespace fs = std::filesystem;

using Outcome = test_support::ShellOutcome;

// The command runs inside the folder, so tests pass bare file names and error messages carry them
// in that form. With withErrors false, standard error is dropped and the result holds standard
// output alone, which a JSON parse needs.
Outcome Svr47(const std::string& arguments, const fs::path& folder, bool withErrors = true) {
    return test_support::RunShell("cd '" + folder.string() + "' && " SVR47_BIN_DIR "/svr47 " +
                                  arguments + (withErrors ? " 2>&1" : " 2>/dev/null"));
}

std::vector<BYTE> Bytes(const fs::path& path) {
    return test_support::FileBytes(path);
}

// Gives each test its own folder with two inputs: base.dm, the default settings record made by the
// program itself, and a.svr, an adjust file built in memory from adjust_ and fine_. Tests compare
// results with those two members, so they must keep the values written to the file.
class AdjustCommandTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-adjust-cmd-XXXXXX").string();
        // mkdtemp replaces the X's in the string it is given, so it needs a writable buffer and
        // dir_ is taken from pattern afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Outcome run = Svr47("settings defaults -o base.dm", dir_);
        ASSERT_EQ(run.status, 0) << run.output;
        // Values out of their ranges and check states other than 1, as only a
        // file from elsewhere holds them.
        adjust_ = PDColorAdjust{3, 1, 0, 1, {2, -9, 0}, {-20, 40, 300}, {-20, -20, -20}};
        ResetFineAdjust(fine_);
        fine_.fineOn = 1;
        fine_.eachColor = 1;
        fine_.shownChannel = 1;
        // Point 0 is left as the reset made it, (0,0); with the two points set here red runs
        // (0,0), (100,160), (255,255), which the show test reads back.
        PDFineChannel& red = fine_.channels[0];
        red.pointCount = 3;
        red.pointX[1] = 100;
        red.pointY[1] = 160;
        red.pointX[2] = 255;
        red.pointY[2] = 255;
        std::array<BYTE, kOutputTablesSize> tables{};
        BuildAdjustFileImage(adjust_, fine_, tables, image_);
        std::string error;
        ASSERT_TRUE(WriteAdjustFile((dir_ / "a.svr").string(), image_, error)) << error;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    PDColorAdjust adjust_{};
    PDFineAdjust fine_{};
    PDAdjustFileImage image_{};
};

TEST_F(AdjustCommandTest, ApplyPutsTheAdjustmentIntoTheRecordAsThePageHoldsIt) {
    Outcome run = Svr47("adjust apply a.svr base.dm -o out.dm", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<BYTE> bytes = Bytes(dir_ / "out.dm");
    ASSERT_EQ(bytes.size(), kDevModeSize);
    PDDevMode record{};
    std::memcpy(&record, bytes.data(), kDevModeSize);
    // Apply brings the file's values into range: the on state 3 becomes 1, contrast 300 is cut to
    // 128, and because gamma is tied across the channels its red value 2 replaces -9 and 0.
    // Contrast is not tied, so -20 and 40 stay apart.
    PDColorAdjust expected{1, 1, 0, 1, {2, 2, 2}, {-20, 40, 128}, {-20, -20, -20}};
    EXPECT_EQ(0, std::memcmp(&record.colorAdjust, &expected, sizeof expected));
    EXPECT_EQ(0, std::memcmp(&record.fineAdjust, &fine_, sizeof fine_));

    // Patching both blocks into the original record and comparing whole buffers catches a change
    // to any other byte.
    std::vector<BYTE> base = Bytes(dir_ / "base.dm");
    std::memcpy(base.data() + offsetof(PDDevMode, colorAdjust), &expected, sizeof expected);
    std::memcpy(base.data() + offsetof(PDDevMode, fineAdjust), &fine_, sizeof fine_);
    EXPECT_EQ(bytes, base) << "only the two colour blocks change";
}

TEST_F(AdjustCommandTest, ShowReadsTheFileBack) {
    Outcome run = Svr47("adjust show a.svr --json", dir_, false);
    ASSERT_EQ(run.status, 0) << run.output;
    auto j = nlohmann::json::parse(run.output);
    // Show reports what is stored: 3, -9 and 300 come back as they are, where apply would change
    // them.
    EXPECT_EQ(j["colorAdjust"]["adjustOn"], 3);
    EXPECT_EQ(j["colorAdjust"]["gamma"], nlohmann::json::array({2, -9, 0}));
    EXPECT_EQ(j["colorAdjust"]["brightness"], nlohmann::json::array({-20, -20, -20}));
    EXPECT_EQ(j["colorAdjust"]["contrast"], nlohmann::json::array({-20, 40, 300}));
    EXPECT_EQ(j["fineAdjust"]["shownChannel"], 1);
    EXPECT_EQ(j["fineAdjust"]["channels"][0]["pointX"], nlohmann::json::array({0, 100, 255}));
    EXPECT_EQ(j["outputTables"]["blue"].size(), 256u);

    run = Svr47("adjust show a.svr", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("gamma          2 -9 0  (same 1)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("channel Red        mode 1, single point 128/128, 3 points: "
                              "(0,0) (100,160) (255,255)"),
              std::string::npos)
        << run.output;
}

TEST_F(AdjustCommandTest, RefusedFilesNameTheFaultAndWriteNothing) {
    std::vector<BYTE> good = Bytes(dir_ / "a.svr");
    // One byte short of the full 2873. It is written before good[3] is altered, so its length is
    // its only fault.
    std::ofstream(dir_ / "short.svr", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), 2872);
    good[3] = 0;
    std::ofstream(dir_ / "other.svr", std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()),
               static_cast<std::streamsize>(good.size()));
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"adjust show short.svr",
         "short.svr: not a colour adjust file (shorter than its 2873 bytes)"},
        {"adjust apply other.svr base.dm -o out.dm",
         "other.svr: not a colour adjust file (another signature)"},
        {"adjust apply missing.svr base.dm -o out.dm", "missing.svr: cannot be opened as a file"},
        {"adjust apply a.svr a.svr -o out.dm", "a.svr: not a settings record"},
    };
    for (const Case& c : cases) {
        Outcome run = Svr47(c.arguments, dir_);
        EXPECT_EQ(run.status, 1) << c.arguments;
        // Found at 0 means the output starts with the message; more text may follow it, which the
        // next check limits to the same line.
        EXPECT_EQ(run.output.find("svr47 adjust: " + c.message), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists(dir_ / "out.dm")) << c.arguments;
    }
}

// A small grey ramp as a binary PPM.
void WriteRamp(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n64 48\n255\n";
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Levels run from 0 to 252 in steps of 4; those above 127 turn negative where char is
            // signed but keep the same byte in the file.
            char level = static_cast<char>(x * 4);
            out << level << level << level;
        }
    }
}

TEST_F(AdjustCommandTest, AnAppliedAdjustmentChangesWhatPrints) {
    WriteRamp(dir_ / "ramp.ppm");
    ASSERT_EQ(Svr47("adjust apply a.svr base.dm -o adjusted.dm", dir_).status, 0);
    Outcome plain = Svr47("print --devmode base.dm ramp.ppm -o plain.prn", dir_);
    ASSERT_EQ(plain.status, 0) << plain.output;
    Outcome adjusted = Svr47("print --devmode adjusted.dm ramp.ppm -o adjusted.prn", dir_);
    ASSERT_EQ(adjusted.status, 0) << adjusted.output;
    std::vector<BYTE> a = Bytes(dir_ / "plain.prn");
    std::vector<BYTE> b = Bytes(dir_ / "adjusted.prn");
    // Adjustment changes sample values, not the picture's size, so the two jobs must match in
    // length and differ in content.
    EXPECT_EQ(a.size(), b.size());
    EXPECT_NE(a, b);
}

}  // namespace
