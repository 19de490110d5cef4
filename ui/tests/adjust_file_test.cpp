/*
 * Tests adjustment files on a real disk: sample records are built into a file image, written,
 * compared byte by byte, then read and taken apart again. Other cases feed the reader files it
 * must refuse and make the writer fail halfway. The last two check the tone tables stored in the
 * image and the correction of loaded values. Each test that touches files gets a temporary folder
 * of its own, removed afterwards.
 */
#include "ui/adjust_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/printer_tables.h"
#include "common/resource_builder.h"

namespace {

namespace fs = std::filesystem;

class AdjustFileTest : public testing::Test {
  protected:
    // mkdtemp replaces the X's in place, so the name is built in a writable string, which then
    // holds the real folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-adjust-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const char* name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

std::vector<BYTE> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed at the end of the statement, so the file is complete when this
// returns.
void Store(const std::string& path, const void* bytes, std::size_t count) {
    std::ofstream(path, std::ios::binary)
        .write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

// Every field different from its neighbours, so that a field read from the
// wrong offset or a channel from the wrong slot shows.
void SampleRecords(PDColorAdjust& adjust, PDFineAdjust& fine) {
    // In memory contrast comes before brightness, both for the Same flags and for the values; the
    // file has them the other way round. Here only contrast is tied, and its values differ from
    // those of brightness, so a mix-up shows.
    adjust = PDColorAdjust{1, 0, 1, 0, {-5, 2, 5}, {-128, 64, 127}, {-20, 0, 128}};
    ResetFineAdjust(fine);
    fine.fineOn = 1;
    fine.eachColor = 1;
    fine.shownChannel = 2;
    for (int c = 0; c < 4; ++c) {
        PDFineChannel& channel = fine.channels[c];
        channel.pointCount = 3;
        // The middle points run from 60 to 63 and their outputs from 200 down to 197, so each
        // tells its channel.
        channel.pointX[1] = static_cast<BYTE>(60 + c);
        channel.pointY[1] = static_cast<BYTE>(200 - c);
        channel.pointX[2] = 255;
        channel.pointY[2] = static_cast<BYTE>(250 - c);
    }
    // Makes green the one channel in single-point mode, with input 70 and output 170.
    fine.channels[1].mode = 0;
    fine.channels[1].pointIn = 70;
    fine.channels[1].pointOut = 170;
}

std::array<BYTE, kOutputTablesSize> RampTables() {
    std::array<BYTE, kOutputTablesSize> tables{};
    // Neighbouring bytes differ by 7, wrapping at 256: index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<BYTE>(i * 7);
    return tables;
}

SHORT ShortAt(const std::vector<BYTE>& bytes, std::size_t offset) {
    // Joins two bytes, low one first, so that odd offsets can be read: FB FF gives -5.
    return static_cast<SHORT>(bytes[offset] | bytes[offset + 1] << 8);
}

TEST_F(AdjustFileTest, SavedFileHasTheFileOrderAndLoadsBackTheSameRecords) {
    PDColorAdjust adjust;
    PDFineAdjust fine;
    SampleRecords(adjust, fine);
    PDAdjustFileImage image;
    BuildAdjustFileImage(adjust, fine, RampTables(), image);
    std::string error;
    ASSERT_TRUE(WriteAdjustFile(Path("a.svr"), image, error)) << error;

    std::vector<BYTE> bytes = Bytes(Path("a.svr"));
    // 16 bytes of head, 768 of tables, 25 of settings and four channel slots of 516 bytes: 16 +
    // 768 + 25 + 2064 = 2873.
    ASSERT_EQ(bytes.size(), 2873u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x53\x56\x7F\x1A\x33\x35\x20\x20", 8));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 8, bytes.begin() + 16), std::vector<BYTE>(8, 0));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16, RampTables().data(), kOutputTablesSize));
    EXPECT_EQ(bytes[784], 1);  // adjustOn
    EXPECT_EQ(bytes[785], 0);  // sameGamma
    EXPECT_EQ(ShortAt(bytes, 786), -5);
    EXPECT_EQ(ShortAt(bytes, 790), 5);
    EXPECT_EQ(bytes[792], 0);  // sameBrightness
    // An odd offset: the fields are packed, with no padding to align the 16-bit values.
    EXPECT_EQ(ShortAt(bytes, 793), -20);
    EXPECT_EQ(ShortAt(bytes, 797), 128);
    EXPECT_EQ(bytes[799], 1);  // sameContrast
    EXPECT_EQ(ShortAt(bytes, 800), -128);
    EXPECT_EQ(ShortAt(bytes, 804), 127);
    EXPECT_EQ(bytes[806], 1);
    EXPECT_EQ(bytes[807], 1);
    EXPECT_EQ(bytes[808], 2);
    // Slots All, Red, Green, Blue: each channel's middle point tells which.
    const std::size_t slotMiddleX[4] = {809 + 5, 1325 + 5, 1841 + 5, 2357 + 5};
    // The joint channel is the last in memory but has the first slot in the file, so its 63 comes
    // before red's 60.
    EXPECT_EQ(bytes[slotMiddleX[0]], 63);
    EXPECT_EQ(bytes[slotMiddleX[1]], 60);
    EXPECT_EQ(bytes[slotMiddleX[2]], 61);
    EXPECT_EQ(bytes[slotMiddleX[3]], 62);
    EXPECT_EQ(bytes[1841], 0);  // green is the single-point channel
    EXPECT_EQ(bytes[1842], 70);

    PDAdjustFileImage loaded{};
    ASSERT_EQ(ReadAdjustFile(Path("a.svr"), loaded), AdjustFileRead::Loaded);
    PDColorAdjust adjustBack{};
    PDFineAdjust fineBack{};
    TakeAdjustFileImage(loaded, adjustBack, fineBack);
    // Equal records show that loading undoes both reorderings, of brightness and contrast and of
    // the channel slots.
    EXPECT_EQ(0, std::memcmp(&adjustBack, &adjust, sizeof adjust));
    EXPECT_EQ(0, std::memcmp(&fineBack, &fine, sizeof fine));
}

TEST_F(AdjustFileTest, ShortFilesOtherSignaturesAndNonFilesAreRefusedAndChangeNothing) {
    PDColorAdjust adjust;
    PDFineAdjust fine;
    SampleRecords(adjust, fine);
    PDAdjustFileImage good;
    BuildAdjustFileImage(adjust, fine, RampTables(), good);
    const auto* goodBytes = reinterpret_cast<const BYTE*>(&good);

    struct Case {
        std::string name;
        std::vector<BYTE> bytes;
        AdjustFileRead expected;
    };
    std::vector<Case> cases;
    // One byte less than a whole file, the longest length that must still be refused.
    cases.push_back({"2872 bytes", {goodBytes, goodBytes + 2872}, AdjustFileRead::TooShort});
    cases.push_back({"empty", {}, AdjustFileRead::TooShort});
    // Flips one bit in each signature byte in turn, so a reader that skips any of the eight fails.
    // The length stays full, which keeps these cases apart from the short ones.
    for (int i = 0; i < 8; ++i) {
        std::vector<BYTE> bytes(goodBytes, goodBytes + kAdjustFileSize);
        bytes[i] ^= 0x01;
        cases.push_back(
            {"signature byte " + std::to_string(i), bytes, AdjustFileRead::OtherSignature});
    }
    for (const Case& c : cases) {
        Store(Path("bad.svr"), c.bytes.data(), c.bytes.size());
        PDAdjustFileImage image;
        // The fill shows whether a refused read wrote to the image. Byte 100 is entry 84 of the
        // tables, which the good image holds as 84 * 7 = 588, stored as 4C, so a copy would be
        // noticed.
        std::memset(&image, 0xA5, sizeof image);
        EXPECT_EQ(ReadAdjustFile(Path("bad.svr"), image), c.expected) << c.name;
        EXPECT_EQ(reinterpret_cast<BYTE*>(&image)[100], 0xA5) << c.name;
    }

    PDAdjustFileImage image{};
    EXPECT_EQ(ReadAdjustFile(Path("missing.svr"), image), AdjustFileRead::CannotOpen);
    // A folder and then a pipe: both names exist but neither is a regular file. Nobody writes to
    // the pipe, so a plain blocking open would wait there for ever.
    EXPECT_EQ(ReadAdjustFile(folder_.string(), image), AdjustFileRead::CannotOpen);
    ASSERT_EQ(mkfifo(Path("pipe.svr").c_str(), 0600), 0);
    EXPECT_EQ(ReadAdjustFile(Path("pipe.svr"), image), AdjustFileRead::CannotOpen);
}

TEST_F(AdjustFileTest, ExtraBytesAreIgnored) {
    PDColorAdjust adjust;
    PDFineAdjust fine;
    SampleRecords(adjust, fine);
    PDAdjustFileImage good;
    BuildAdjustFileImage(adjust, fine, RampTables(), good);
    std::vector<BYTE> longer(reinterpret_cast<const BYTE*>(&good),
                             reinterpret_cast<const BYTE*>(&good) + kAdjustFileSize);
    // Appends 100 bytes that must neither cause a refusal nor reach the image.
    longer.resize(kAdjustFileSize + 100, 0xEE);
    Store(Path("long.svr"), longer.data(), longer.size());
    PDAdjustFileImage image{};
    ASSERT_EQ(ReadAdjustFile(Path("long.svr"), image), AdjustFileRead::Loaded);
    EXPECT_EQ(0, std::memcmp(&image, &good, sizeof good));
}

// Writes half of what it is given once, then fails as a full disk does.
ssize_t HalfThenNoSpace(int fd, const void* bytes, std::size_t count) {
    // The flag is static because a plain function has no other place to keep state between calls.
    // The failing call clears it, so the next save starts with half a write again. This relies on
    // the writer calling once more after a short write.
    static bool wrote = false;
    if (!wrote) {
        wrote = true;
        return ::write(fd, bytes, count / 2);
    }
    wrote = false;
    errno = ENOSPC;
    return -1;
}

TEST_F(AdjustFileTest, AFailedWriteLeavesTheFormerFileAndNoPartialOne) {
    PDColorAdjust adjust;
    PDFineAdjust fine;
    SampleRecords(adjust, fine);
    PDAdjustFileImage former;
    BuildAdjustFileImage(adjust, fine, RampTables(), former);
    std::string error;
    ASSERT_TRUE(WriteAdjustFile(Path("kept.svr"), former, error));

    // The two images differ in `adjustOn`, which tells below which of them is on disk.
    PDAdjustFileImage changed = former;
    changed.adjustOn = 0;
    EXPECT_FALSE(WriteAdjustFile(Path("kept.svr"), changed, error, HalfThenNoSpace));
    EXPECT_NE(error.find("kept.svr"), std::string::npos) << error;
    PDAdjustFileImage loaded{};
    ASSERT_EQ(ReadAdjustFile(Path("kept.svr"), loaded), AdjustFileRead::Loaded);
    EXPECT_EQ(loaded.adjustOn, 1);

    EXPECT_FALSE(WriteAdjustFile(Path("new.svr"), changed, error, HalfThenNoSpace));
    EXPECT_FALSE(fs::exists(Path("new.svr")));
    // Lists the whole folder, so an unfinished file left under any other name would show up too.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.svr"});

    // Uses the ordinary write function; the save fails because the folder does not exist.
    EXPECT_FALSE(WriteAdjustFile(Path("no-folder/x.svr"), changed, error));
    EXPECT_NE(error.find("no-folder/x.svr"), std::string::npos) << error;
}

// A module whose one resource is the gamma table. The destructor's body frees it while the builder
// that supplied its table still exists, since members go only afterwards.
struct GammaModule {
    ResourceTableBuilder table;
    HMODULE module;
    GammaModule() {
        table.Add(kGammaResourceType, kInterfaceGamma.id, 0, GammaTable(), kGammaTableSize);
        module = CreateTableModule(table.Table(), "/tmp/adjust-file-gamma.so");
    }
    ~GammaModule() { FreeLibraryModule(module); }
};

TEST_F(AdjustFileTest, OutputTablesAreThoseOfTheSavedAdjustment) {
    GammaModule gamma;
    PDToneCurves curves(kInterfaceGamma);
    PDColorAdjust adjust;
    PDFineAdjust fine;
    SampleRecords(adjust, fine);

    PDAdjustFileImage image;
    BuildAdjustFileImage(adjust, fine, curves, gamma.module, image);
    std::array<BYTE, kOutputTablesSize> expected{};
    // A second object works out the expected tables, so nothing kept inside `curves` can influence
    // both sides.
    PDToneCurves reference(kInterfaceGamma);
    reference.BuildOutputTables(adjust, fine, expected, gamma.module);
    EXPECT_EQ(0, std::memcmp(image.tables, expected.data(), expected.size()));
    // Guards against a comparison of two untouched ramps: level 128 must really have moved.
    EXPECT_NE(image.tables[0][128], 128);

    // The fine curves are still on in the sample, yet each level must map to itself: this switch
    // turns off both kinds of adjustment.
    adjust.adjustOn = 0;
    BuildAdjustFileImage(adjust, fine, curves, gamma.module, image);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(image.tables[c][i], i) << c << " " << i;
    }
}

TEST(SettleLoadedAdjust, ChecksHoldZeroOrOneValuesStayInRangeAndSameTiesGreenAndBlue) {
    // Flags 7 and 200 become 1. Gamma is not tied, so each value is limited alone: -6 to -5, and
    // 300 to 5. Contrast is tied: red goes from -129 to -128 and replaces green's 128 and blue's
    // -32768. Brightness likewise becomes 128 three times.
    PDColorAdjust adjust{7, 0, 200, 1, {-6, 5, 300}, {-129, 128, -32768}, {129, -128, 0}};
    SettleLoadedAdjust(adjust);
    PDColorAdjust expected{1, 0, 1, 1, {-5, 5, 5}, {-128, -128, -128}, {128, 128, 128}};
    EXPECT_EQ(0, std::memcmp(&adjust, &expected, sizeof adjust));
}

}  // namespace
