// Runs the built `svr47 settings` on record files in a scratch folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "tools/tests/shell_run.h"

namespace {

namespace fs = std::filesystem;

using Outcome = test_support::ShellOutcome;  // output holds stdout and stderr

// Runs one command with the scratch folder as its working directory, so plain file names in
// `arguments` mean files in that folder. RunShell captures standard output only, hence the 2>&1:
// without it no test could see an error message. The arguments reach the shell unquoted, so a
// space splits words and a name with spaces or parentheses needs its own quotes.
Outcome Settings(const std::string& arguments, const fs::path& folder) {
    return test_support::RunShell("cd '" + folder.string() +
                                  "' && " SVR47_BIN_DIR "/svr47 settings " + arguments + " 2>&1");
}

std::vector<BYTE> Bytes(const fs::path& path) {
    return test_support::FileBytes(path);
}

// Replaces a file already there. The stream is a temporary that closes at the end of the
// statement, so the bytes are in the file before the next command reads it.
void Store(const fs::path& path, const void* bytes, std::size_t count) {
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// Loads a record for field checks. The size check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value. A file of another size fails the test and yields an all-zero
// record, without a copy past the end of `bytes`.
PDDevMode Record(const fs::path& path) {
    std::vector<BYTE> bytes = Bytes(path);
    PDDevMode record{};
    EXPECT_EQ(bytes.size(), kDevModeSize) << path;
    if (bytes.size() == kDevModeSize) std::memcpy(&record, bytes.data(), kDevModeSize);
    return record;
}

// Gives each test a new folder holding one file, base.dm, written by the program itself. Tests may
// therefore edit base.dm in place without affecting one another.
class SettingsCommandTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so `pattern` must be a writable string
        // and names the real folder only after the call.
        std::string pattern = (fs::temp_directory_path() / "svr47-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Most tests start from this file, so a fatal failure here keeps the test body from
        // running.
        Outcome run = Settings("defaults -o base.dm", dir_);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Lists whatever the folder holds, leftover temporary files included, so comparing with the
    // expected names shows that a command left nothing else behind. Directory order is
    // unspecified, hence the sort.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(SettingsCommandTest, DefaultsWriteTheModelsRecordForPaper501) {
    Outcome run = Settings("defaults", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("settings.dm"), std::string::npos);
    EXPECT_EQ(Bytes(dir_ / "settings.dm"), Bytes(dir_ / "base.dm"));
    const PDDevMode r = Record(dir_ / "settings.dm");
    EXPECT_TRUE(HasRecordSignature(r.dm));
    EXPECT_EQ(r.modelIndex, 1);
    EXPECT_EQ(r.paperCode, 501);
    EXPECT_EQ(r.dm.dmPaperSize, 501);
    EXPECT_EQ(r.dm.dmOrientation, 1);
    EXPECT_EQ(r.dm.dmScale, 100);
    EXPECT_EQ(r.dm.dmCopies, 1);
    EXPECT_EQ(r.dm.dmPrintQuality, 300);
    EXPECT_EQ(r.printSpeed, 1);
    EXPECT_EQ(r.sharpness, 4);
    EXPECT_EQ(r.pageWidthPx, 1228);
    EXPECT_EQ(r.pageHeightPx, 1864);
    // DEVMODE lengths are in tenths of a millimetre: 1050 by 1580 is 105 by 158 mm.
    EXPECT_EQ(r.dm.dmPaperWidth, 1050);
    EXPECT_EQ(r.dm.dmPaperLength, 1580);
    EXPECT_EQ(r.twoUpMode, 2);
}

// Assigns only a few fields and checks that the geometry follows from them. With no -o the edit
// replaces base.dm.
TEST_F(SettingsCommandTest, SetLandscapeWhiteBorderDerivesItsGeometry) {
    Outcome run = Settings(
        "set base.dm dmOrientation=2 dmPaperSize=520 dmScale=50 sharpness=7 "
        "colorAdjust.gamma.blue=-5 correctionRed=-200",
        dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    const PDDevMode r = Record(dir_ / "base.dm");
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.dm.dmPaperSize, 520);
    // The paper code is held twice, in the public DEVMODE part and in the driver's own part;
    // assigning dmPaperSize must move both from 501 to 520.
    EXPECT_EQ(r.paperCode, 520);
    EXPECT_EQ(r.pageWidthPx, 1676);
    EXPECT_EQ(r.pageHeightPx, 1086);
    EXPECT_EQ(r.physOffsetX, 8);
    EXPECT_EQ(r.physOffsetY, 7);
    EXPECT_EQ(r.borderPlacement, 1);
    EXPECT_EQ(r.borderOffsetDots, 94);
    EXPECT_EQ(r.borderOffsetLines, 71);
    // The default paper 501 has 2 here, so this value also has to change with the paper.
    EXPECT_EQ(r.twoUpMode, 0);
    EXPECT_EQ(r.dm.dmScale, 50);
    EXPECT_EQ(r.sharpness, 7);
    // The assignment names the channel `blue`, which is the third element of the array.
    EXPECT_EQ(static_cast<int>(r.colorAdjust.gamma[2]), -5);
    // The lower limit itself is accepted; the range -200..200 includes both ends.
    EXPECT_EQ(r.correctionRed, -200);
    EXPECT_EQ(Files(), std::vector<std::string>{"base.dm"});
}

// Every case puts a valid dmOrientation=2 before the bad assignment. A command that applied
// assignments as it went and saved what it had would leave out.dm behind, so this checks that an
// edit is taken whole or not at all.
TEST_F(SettingsCommandTest, RefusedEditsWriteNothing) {
    struct Case {
        const char* assignment;
        const char* message;
    };
    // The range cases sit one step past a limit, such as 401 against 400 and 0 against 1. 502 is a
    // well-formed number that names no paper, and 5x must not pass as 5. The last three are a
    // computed field, a fixed field and an unknown name.
    const Case cases[] = {
        {"dmScale=401", "dmScale=401 is out of range (25..400)"},
        {"dmCopies=0", "dmCopies=0 is out of range (1..450)"},
        {"dmOrientation=3", "dmOrientation=3 is out of range (1..2)"},
        {"correctionGreen=201", "correctionGreen=201 is out of range (-200..200)"},
        {"dmPaperSize=502", "dmPaperSize=502 is not a paper of this model"},
        {"dmScale=5x", "dmScale='5x' is not a whole number"},
        {"pageWidthPx=1000", "pageWidthPx is derived"},
        {"dmColor=1", "dmColor is fixed"},
        {"paperSize=501", "no setting or field 'paperSize': write a setting (paper,"},
    };
    const std::vector<BYTE> before = Bytes(dir_ / "base.dm");
    for (const Case& c : cases) {
        Outcome run = Settings(
            std::string("set base.dm dmOrientation=2 ") + c.assignment + " -o out.dm", dir_);
        EXPECT_NE(run.status, 0) << c.assignment;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(Files(), std::vector<std::string>{"base.dm"}) << c.assignment;
    }
    // The input must also survive the refusals unchanged, although each command wrote to another
    // name.
    EXPECT_EQ(Bytes(dir_ / "base.dm"), before);
}

// The settings named and written as svr47 print takes them, beside the
// record's own fields, with the flags and their negations.
TEST_F(SettingsCommandTest, SetTakesTheSettingsAsPrintNamesThem) {
    // The paper name 5x7 and the name 13x18 in the table below both stand for code 504.
    Outcome run = Settings("set base.dm paper=5x7 finish=matte -o out.dm", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    PDDevMode r = Record(dir_ / "out.dm");
    EXPECT_EQ(r.dm.dmPaperSize, 504);
    EXPECT_EQ(r.pageHeightPx, 2128);
    EXPECT_EQ(r.printFinish, 1);

    // Edits out.dm in place, starting from the matte finish set above, so --no-finish has a 1 to
    // turn into 0. The upper-case X in the paper name checks that case is ignored.
    run = Settings(
        "set out.dm --no-finish paper=13X18-border orientation=landscape copies=3 scale=80 "
        "sharpness=5 speed=UltraFine correction=10,0,-5 conversion=none color-matching=on "
        "output-place=2 acceptSingle=0",
        dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    r = Record(dir_ / "out.dm");
    EXPECT_EQ(r.dm.dmPaperSize, 521);
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.pageWidthPx, 1986);
    EXPECT_EQ(r.dm.dmCopies, 3);
    EXPECT_EQ(r.dm.dmScale, 80);
    EXPECT_EQ(r.sharpness, 5);
    EXPECT_EQ(r.printSpeed, 2);
    // Giving the three correction values also switches the correction on; no separate assignment
    // does it.
    EXPECT_EQ(r.colorCorrection, 1);
    EXPECT_EQ(r.correctionRed, 10);
    EXPECT_EQ(r.correctionBlue, -5);
    EXPECT_EQ(r.conversionTable, 0);
    EXPECT_EQ(r.colorMatching, 1);
    // Colour matching shows in two fields that must agree: on goes with ICM method 2 (handled by
    // the system), off with 1 (none).
    EXPECT_EQ(r.dm.dmICMMethod, 2u);
    EXPECT_EQ(r.acceptSingle, 0);
    EXPECT_EQ(r.outputPlace, 2);
    EXPECT_EQ(r.printFinish, 0);

    ASSERT_EQ(Settings("set out.dm --finish --no-color-matching finish=none", dir_).status, 0);
    r = Record(dir_ / "out.dm");
    EXPECT_EQ(r.printFinish, 1);  // the flag comes after the assignments
    EXPECT_EQ(r.colorMatching, 0);
    EXPECT_EQ(r.dm.dmICMMethod, 1u);
    // A flag with a false value counts as its negation, so the finish goes from 1 back to 0.
    ASSERT_EQ(Settings("set out.dm --finish=false", dir_).status, 0);
    EXPECT_EQ(Record(dir_ / "out.dm").printFinish, 0);

    // Paper names in inches and centimetres, as the dialogs write them, in any case.
    const std::pair<const char*, int> papers[] = {
        {"10x15", 501},        {"4X6", 501},          {"'13x18 (5x7\")'", 504}, {"15X20", 505},
        {"5x15x2-type2", 515}, {"10x15-Border", 520}, {"13x13", 524},           {"6x6", 517},
    };
    // Each pass reads the untouched base.dm and overwrites paper.dm, so no result depends on the
    // paper before it. The name with a space, parentheses and an inch mark carries single quotes
    // for the shell.
    for (auto [name, code] : papers) {
        run = Settings(std::string("set base.dm paper=") + name + " -o paper.dm", dir_);
        ASSERT_EQ(run.status, 0) << name << ": " << run.output;
        EXPECT_EQ(Record(dir_ / "paper.dm").dm.dmPaperSize, code) << name;
    }
}

// Every refusal names what to type instead.
TEST_F(SettingsCommandTest, RefusedSettingsNameWhatToWrite) {
    // The first text is pasted into the command line as it stands: `--finish matte` arrives as two
    // words, and the empty one leaves only the input and -o. The second is a piece of the expected
    // message, so several stop in mid-sentence.
    const std::pair<const char*, const char*> cases[] = {
        {"paper=7x9", "unknown paper '7x9' (one of 4x6 (10x15), 5x7 (13x18),"},
        {"copies=two", "copies='two' is not a whole number (1..450)"},
        {"copies=0", "copies=0 is out of range (1..450)"},
        {"speed=fast", "speed='fast' is not one of fine superfine ultrafine"},
        {"finish=glossy", "finish='glossy' is neither on nor off (matte, on, yes or none"},
        {"orientation=auto", "orientation='auto' is not one of portrait landscape"},
        {"correction=10", "correction='10' is not three whole numbers R,G,B"},
        {"sharpness=9", "sharpness=9 is out of range (0..7)"},
        {"paper", "'paper' is not name=value: write a setting (paper,"},
        {"--finish=matte",
         "--finish takes no value ('matte'): write --finish to turn it on or "
         "--no-finish"},
        {"--finish matte", "--finish takes no value"},
        {"", "nothing to set: write settings such as paper=5x7 finish=matte"},
    };
    const std::vector<BYTE> before = Bytes(dir_ / "base.dm");
    for (auto [arguments, message] : cases) {
        Outcome run = Settings(std::string("set base.dm ") + arguments + " -o out.dm", dir_);
        EXPECT_NE(run.status, 0) << arguments;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(Files(), std::vector<std::string>{"base.dm"}) << arguments;
    }
    EXPECT_EQ(Bytes(dir_ / "base.dm"), before);
    // Help must show the `(set)` marker and must not contain the word `edits`.
    Outcome help = Settings("--help", dir_);
    EXPECT_EQ(help.output.find("edits"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("(set)"), std::string::npos) << help.output;
}

// Covers two ways a file can fail to be a record: wrong length and wrong identity.
TEST_F(SettingsCommandTest, FilesThatAreNoRecordAreRefused) {
    std::vector<BYTE> base = Bytes(dir_ / "base.dm");
    Store(dir_ / "short.dm", base.data(), 2363);
    std::vector<BYTE> unsigned_ = base;
    // Changing one byte of dmDriverVersion keeps the full length, so the refusal has to come from
    // the field's content and not from the size.
    unsigned_[offsetof(DEVMODEW, dmDriverVersion)] = 0x01;
    Store(dir_ / "unsigned.dm", unsigned_.data(), unsigned_.size());
    // The two arguments of merge meet different demands. The first must be a record of this
    // driver; the second need only be a DEVMODE, which is why short.dm gets another message there.
    const std::pair<const char*, const char*> cases[] = {
        {"show short.dm", "short.dm: not a settings record (2363 bytes"},
        {"set short.dm dmScale=50", "short.dm: not a settings record"},
        {"set unsigned.dm dmScale=50", "unsigned.dm: not a settings record of this driver"},
        {"merge unsigned.dm base.dm", "unsigned.dm: not a settings record of this driver"},
        {"merge base.dm short.dm -o out.dm", "short.dm: not a DEVMODE"},
    };
    for (auto [arguments, message] : cases) {
        Outcome run = Settings(arguments, dir_);
        EXPECT_NE(run.status, 0) << arguments;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
    }
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(Files(), (std::vector<std::string>{"base.dm", "short.dm", "unsigned.dm"}));
    EXPECT_EQ(Bytes(dir_ / "base.dm"), base);
}

// The foreign file marks four fields as set, but merge takes only orientation and copies: paper
// stays 501 and scale 100. The page size is worked out again for the new orientation, so 1228 by
// 1864 becomes 1864 by 1228.
TEST_F(SettingsCommandTest, MergeTakesOrientationAndCopiesOfAForeignDevMode) {
    DEVMODEW foreign{};
    foreign.dmSpecVersion = 0x0401;
    foreign.dmDriverVersion = 0x0600;
    foreign.dmSize = sizeof foreign;
    foreign.dmFields = DM_ORIENTATION | DM_COPIES | DM_PAPERSIZE | DM_SCALE;
    foreign.dmOrientation = 2;
    foreign.dmCopies = 5;
    foreign.dmPaperSize = 520;
    foreign.dmScale = 50;
    Store(dir_ / "foreign.dm", &foreign, sizeof foreign);
    Outcome run = Settings("merge base.dm foreign.dm -o merged.dm", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    const PDDevMode r = Record(dir_ / "merged.dm");
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.dm.dmCopies, 5);
    EXPECT_EQ(r.dm.dmPaperSize, 501);
    EXPECT_EQ(r.dm.dmScale, 100);
    EXPECT_EQ(r.pageWidthPx, 1864);
    EXPECT_EQ(r.pageHeightPx, 1228);

    foreign.dmDriverExtra = 16;  // announces bytes the file does not have
    Store(dir_ / "foreign.dm", &foreign, sizeof foreign);
    // Writes to a new name because merged.dm exists from the first merge and could not show
    // whether this one wrote anything.
    run = Settings("merge base.dm foreign.dm -o again.dm", dir_);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("do not fit"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "again.dm"));
}

// The same record is shown as text and as JSON. In JSON the raw numbers stay under their field
// names, and readable forms stand apart under `names`.
TEST_F(SettingsCommandTest, ShowNamesFieldsAndValues) {
    ASSERT_EQ(Settings("set base.dm dmPaperSize=511 printSpeed=2", dir_).status, 0);
    Outcome text = Settings("show base.dm", dir_);
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("10x15x2 Type1(4x6\"x2)"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("UltraFine"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("borderOffsetLines"), std::string::npos) << text.output;

    Outcome json = Settings("show base.dm --json", dir_);
    ASSERT_EQ(json.status, 0) << json.output;
    // Standard error is mixed into the output, so a stray message would make the parse throw and
    // the test fail.
    auto j = nlohmann::json::parse(json.output);
    EXPECT_EQ(j["dmDeviceName"], "SVR47D");
    EXPECT_EQ(j["dmPaperSize"], 511);
    EXPECT_EQ(j["pageHeightPx"], 2730);
    EXPECT_EQ(j["names"]["dmPaperSize"], "10x15x2 Type1(4x6\"x2)");
    EXPECT_EQ(j["names"]["printSpeed"], "UltraFine");
    EXPECT_EQ(j["fineAdjust"]["channels"].size(), 4u);
    // Channel 3 of a record is the one for all colours. Its default curve has two points, whose x
    // values are the ends 0 and 255.
    EXPECT_EQ(j["fineAdjust"]["channels"][3]["pointX"], nlohmann::json::array({0, 255}));
    EXPECT_EQ(j["colorAdjust"]["sameGamma"], 1);
    EXPECT_EQ(j["colorAdjust"]["gamma"], nlohmann::json::array({0, 0, 0}));
}

}  // namespace

namespace {

TEST_F(SettingsCommandTest, MergeTakesAnOlderShorterDevMode) {
    // An older DEVMODE: its public part ends before dmICMMethod (188 bytes).
    DEVMODEW older{};
    older.dmSpecVersion = 0x0320;
    older.dmSize = 188;
    older.dmFields = DM_ORIENTATION | DM_COPIES;
    older.dmOrientation = 2;
    older.dmCopies = 3;
    // Stores only the first 188 bytes of the structure, matching its dmSize.
    Store(dir_ / "older.dm", &older, 188);
    Outcome run = Settings("merge base.dm older.dm -o merged.dm", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    const PDDevMode r = Record(dir_ / "merged.dm");
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.dm.dmCopies, 3);
    // The older file has no such field, so the value must come from base.dm and not from bytes
    // past the file's end.
    EXPECT_EQ(r.dm.dmICMMethod, 1u);
}

// A record from an application that marks only what it changed.
TEST_F(SettingsCommandTest, SetKeepsFieldsThatDmFieldsDoesNotMark) {
    ASSERT_EQ(Settings("set base.dm dmPaperSize=520 dmOrientation=2 dmCopies=4", dir_).status, 0);
    PDDevMode record = Record(dir_ / "base.dm");
    // Clears the marks but leaves the values in place. An edit that trusted the marks would put
    // defaults back: paper 501, portrait, one copy.
    record.dm.dmFields = 0;
    Store(dir_ / "base.dm", &record, sizeof record);
    Outcome run = Settings("set base.dm sharpness=2", dir_);
    ASSERT_EQ(run.status, 0) << run.output;
    const PDDevMode r = Record(dir_ / "base.dm");
    EXPECT_EQ(r.sharpness, 2);
    EXPECT_EQ(r.dm.dmPaperSize, 520);
    EXPECT_EQ(r.dm.dmOrientation, 2);
    EXPECT_EQ(r.dm.dmCopies, 4);
    EXPECT_EQ(r.pageWidthPx, 1676);  // landscape white border
}

// Outputs that are no plain file: standard output, a link, a pipe. Each gets
// the record; the link and the pipe stay what they are.
TEST_F(SettingsCommandTest, OutputsGoToStandardOutputThroughLinksAndIntoPipes) {
    // One copy is already the default, so the `set` below changes nothing and all three outputs
    // can be compared with this record.
    const std::vector<BYTE> record = Bytes(dir_ / "base.dm");
    Outcome run = Settings("set base.dm dmCopies=1 -o -", dir_);
    ASSERT_EQ(run.status, 0);
    // With standard error mixed in, equality also shows that no message accompanies the record
    // when it goes to standard output.
    EXPECT_EQ(std::vector<BYTE>(run.output.begin(), run.output.end()), record);

    fs::create_directory(dir_ / "keep");
    // The target is relative to the link's own folder and does not exist yet, so the command has
    // to create it through the link. Renaming a finished file over link.dm would replace the link
    // and fail the next check.
    fs::create_symlink("keep/record.dm", dir_ / "link.dm");
    ASSERT_EQ(Settings("defaults -o link.dm", dir_).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.dm"));
    EXPECT_EQ(Bytes(dir_ / "keep/record.dm"), record);

    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // The reading end is opened first and without blocking. Opening a pipe normally waits for the
    // other side, so without this reader the command would hang on its output. The record then
    // waits in the pipe until it is read below.
    int reader = open((dir_ / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(Settings("defaults -o pipe", dir_).status, 0);
    std::vector<BYTE> got(4096);
    // read returns -1 on failure; the clamp turns that into an empty vector, which fails the
    // comparison, where a negative size would become a huge one.
    got.resize(std::max<ssize_t>(read(reader, got.data(), got.size()), 0));
    close(reader);
    EXPECT_EQ(got, record);
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
}

}  // namespace
