/*
 * Runs PrepareImage on small and full-size prints against parameter files written to a scratch
 * folder, and works out from the output which file was used. The fixture gives each file its own
 * tone base and points the device's module at that folder, where PrepareImage looks for the files.
 * Each expected print is rebuilt by loading the same file, applying the device's correction and
 * converting with the literal loop. Two further tests stand apart from the fixture: one covers how
 * the driver folder is derived from the module path, the other the conversion that gives up its
 * source memory as it runs.
 */
#include "render/print_preparation.h"

#include <gtest/gtest.h>

#include <random>

#include "render/color_conversion.h"  // completes the device record
#include "render/device.h"
#include "render/tests/effect_test_support.h"
#include "render/tests/literal_convert.h"
#include "render/tone_conversion.h"

namespace {

// Every file has tone tables base + level, so the output shows which one
// prepared the print: N 1000, S 2000, U 3000, E 4000. The density check
// counts samples of 2200 (level 200 through S) or more; only region R1
// (dots 0..99) has limits that can be reached: 1000 samples per channel.
constexpr int kFineBase = 1000, kSuperFineBase = 2000, kUltraFineBase = 3000, kFallbackBase = 4000;

class PrepareImageTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        WriteParams(kFineParamFile, kFineBase);
        WriteParams(kSuperFineParamFile, kSuperFineBase);
        WriteParams(kUltraFineParamFile, kUltraFineBase);
        WriteParams(kFallbackParamFile, kFallbackBase);
        module_ = CreateTableModule(nullptr, dir_.Path() / "libSVR47NK.so");
        device_.signature = device_.signatureEnd = kDeviceSignature;
        device_.module = module_;
        // Starts out set so that a test can see the fine file's path clear it.
        device_.noFineImage = kTrue;
        device_.sharpness = 4;
    }
    void TearDown() override { FreeLibraryModule(module_); }

    void WriteParams(const char* name, int toneBase) {
        auto p = TransparentParams(toneBase);
        // First puts every limit out of reach: a 1864 x 1228 print has 2,288,992 dots per channel,
        // far below 1 << 30. The entries a test needs are then set one by one, so this loop must
        // come first.
        for (INT& j : p->densityLimits) j = 1 << 30;
        INT* J = p->densityLimits;
        J[0] = 100, J[1] = 1764, J[2] = 614;
        // With the super fine tables a dark dot gives 2000 + 255 = 2255 and counts, while the grey
        // ground gives 2100 and does not.
        J[3] = J[7] = J[11] = J[15] = kSuperFineBase + 200;
        J[4] = J[5] = 1000;
        WriteText(dir_.Path() / name, FormatEffectParams(*p, "test parameters", name));
    }

    // The print as the named file's tables (with the device's correction)
    // turn it into 16-bit samples; the line pipeline leaves it so.
    void ExpectPreparedWith(const char* name, const PDImage& image8, const PDImage& image16) {
        // The file is read afresh here, so the result does not lean on any parameters PrepareImage
        // loaded. A failed ASSERT leaves only this helper; the calling test goes on.
        auto p = ZeroParams();
        ASSERT_TRUE(CImageEffect35::LoadParams(dir_.Path() / name, *p));
        if (device_.colorCorrection) {
            // Blue, green, red is the channel order of the samples, so the red correction acts on
            // channel 2.
            const SHORT q[3] = {device_.correctionBlue, device_.correctionGreen,
                                device_.correctionRed};
            CImageEffect35::AdjustTones(*p, q);
        }
        PDImage expected;
        // Taking over the stride of image16 stores the lines in the same direction, without which
        // the memcmp over the raw memory would compare different lines. It also counts on lines
        // lying back to back, six bytes per dot.
        ASSERT_TRUE(AllocateImage(expected, image16.rect, 6, image16.stride, 0));
        LiteralConvertTo16(image8, expected, *p);
        const std::size_t bytes = std::size_t(6) * image16.Width() * image16.Height();
        EXPECT_EQ(std::memcmp(image16.bits, expected.bits, bytes), 0)
            << "not prepared with " << name;
    }

    ScratchDir dir_;
    HMODULE module_ = nullptr;
    PDDevice device_;
};

struct Print {
    PDImage image8, image16;
};

// A mid-grey print (level 100) with `darkSamples` pixels of level 255 in
// region R1, in a block 10 dots wide.
Print GreyPrint(LONG width, LONG height, int darkPixels, LONG strideSign = 1) {
    Print p;
    AllocateImage(p.image8, {0, 0, width, height}, 3, strideSign, 100);
    AllocateImage(p.image16, p.image8.rect, 6, strideSign, 0);
    for (int i = 0; i < darkPixels; ++i) std::memset(p.image8.Line(i / 10) + 3 * (i % 10), 255, 3);
    return p;
}

TEST_F(PrepareImageTest, ParameterFileBySpeed) {
    const struct {
        int speed;
        const char* file;
        int toneBase;
        BOOL noFineImageAfter;
    } cases[] = {{1, kSuperFineParamFile, kSuperFineBase, kTrue},
                 {2, kUltraFineParamFile, kUltraFineBase, kTrue},
                 {0, kFineParamFile, kFineBase, kFalse},
                 {7, kFineParamFile, kFineBase, kFalse}};
    // Speed 7 stands for a value without a case of its own: it gets the fine file, as 0 does. The
    // flag is set again on each pass because the fine cases clear it.
    for (const auto& c : cases) {
        device_.noFineImage = kTrue;
        Print p = GreyPrint(40, 30, 300, -1);
        // PrepareImage takes the speed by reference and may change it, so it gets a copy to
        // compare with the table.
        int speed = c.speed;
        ASSERT_TRUE(PrepareImage(&device_, p.image8, p.image16, speed)) << c.file;
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(device_.noFineImage, c.noFineImageAfter) << c.file;
        ExpectPreparedWith(c.file, p.image8, p.image16);
        EXPECT_EQ(Sample16(p.image16, 0, 0, 0), c.toneBase + 255);
    }
}

TEST_F(PrepareImageTest, TenByFifteenSuperFineWithinTheLimitsKeepsItsFile) {
    device_.colorCorrection = 1;
    device_.correctionRed = 3;
    device_.correctionGreen = -2;
    // 999 dark dots are one short of the limit of 1000, so the super fine file and speed 1 must
    // both stay.
    Print p = GreyPrint(1864, 1228, 999);
    int speed = 1;
    ASSERT_TRUE(PrepareImage(&device_, p.image8, p.image16, speed));
    EXPECT_EQ(speed, 1);
    ExpectPreparedWith(kSuperFineParamFile, p.image8, p.image16);
}

TEST_F(PrepareImageTest, TenByFifteenSuperFineOverTheLimitsFallsBack) {
    device_.colorCorrection = 1;
    device_.correctionRed = 3;
    device_.correctionGreen = -2;
    // One dot more than in the test above reaches the limit. Blue carries no correction, so its
    // 1000 dark samples stay at 2255, above the threshold of 2200.
    Print p = GreyPrint(1864, 1228, 1000);
    int speed = 1;
    ASSERT_TRUE(PrepareImage(&device_, p.image8, p.image16, speed));
    // The fallback is reported to the caller through the speed argument, which turns from 1 to 2.
    EXPECT_EQ(speed, 2);
    // The correction reaches the fallback tables too: red 255 gives 4000 + 255 x 195 / 255.
    ExpectPreparedWith(kFallbackParamFile, p.image8, p.image16);
    EXPECT_EQ(Sample16(p.image16, 0, 0, 2), 4195);
    EXPECT_EQ(Sample16(p.image16, 0, 0, 0), 4255);
}

// Each case departs from the checked print in one respect: a greater height, a finish, or width
// and height swapped. With 2000 dark dots, twice the limit, a check that did run would switch to
// the fallback and show as speed 2 and a base of 4000.
TEST_F(PrepareImageTest, OnlyTheBareTenByFifteenIsChecked) {
    const struct {
        LONG width, height;
        SHORT finish;
    } cases[] = {{1864, 2730, 0}, {1864, 1228, 1}, {1228, 1864, 0}};
    for (const auto& c : cases) {
        device_.printFinish = c.finish;
        Print p = GreyPrint(c.width, c.height, 2000);
        int speed = 1;
        ASSERT_TRUE(PrepareImage(&device_, p.image8, p.image16, speed));
        EXPECT_EQ(speed, 1) << c.width << "x" << c.height << " finish " << c.finish;
        EXPECT_EQ(Sample16(p.image16, 0, 0, 0), kSuperFineBase + 255);
    }
}

TEST_F(PrepareImageTest, FailsWithoutAUsableFile) {
    Print p = GreyPrint(1864, 1228, 1000);
    // The print is over the limits, so super fine needs the fallback file, and its absence must
    // fail the call although the super fine file is still there.
    std::filesystem::remove(dir_.Path() / kFallbackParamFile);
    int speed = 1;
    EXPECT_FALSE(PrepareImage(&device_, p.image8, p.image16, speed));

    std::filesystem::remove(dir_.Path() / kUltraFineParamFile);
    speed = 2;
    EXPECT_FALSE(PrepareImage(&device_, p.image8, p.image16, speed));

    // This file exists and opens, but two header lines and a single short row do not make a full
    // set of parameters.
    WriteText(dir_.Path() / kFineParamFile, "header\nheader\n0000, 1, 2, 3\n");
    speed = 0;
    EXPECT_FALSE(PrepareImage(&device_, p.image8, p.image16, speed));

    // This device never receives the signatures or a module, so the call must fail whatever files
    // there are.
    PDDevice invalid;
    speed = 0;
    EXPECT_FALSE(PrepareImage(&invalid, p.image8, p.image16, speed));
}

TEST(DriverDirectory, FolderOfTheModule) {
    PDDevice device;
    device.signature = device.signatureEnd = kDeviceSignature;
    // The folder keeps its closing slash, and a bare file name has none to give. The last two
    // cases mark the length limit: a slash and 259 characters make 260 and pass, 261 fail.
    const struct {
        std::string path;
        bool ok;
        std::string directory;
    } cases[] = {{"/opt/svr47/driver/libSVR47NK.so", true, "/opt/svr47/driver/"},
                 {"/libSVR47NK.so", true, "/"},
                 {"libSVR47NK.so", false, ""},
                 {"/" + std::string(259, 'd'), true, "/"},
                 {"/" + std::string(260, 'd'), false, ""}};
    for (const auto& c : cases) {
        device.module = CreateTableModule(nullptr, c.path);
        std::filesystem::path directory;
        EXPECT_EQ(DriverDirectory(&device, directory), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(directory, c.directory);
        }
        FreeLibraryModule(device.module);
    }
    // Drops the handle freed in the last pass; a device with valid signatures but no module must
    // still fail.
    device.module = nullptr;
    std::filesystem::path directory;
    EXPECT_FALSE(DriverDirectory(&device, directory));
}

}  // namespace

namespace {

// The conversion that hands the 8-bit print's memory back as it goes gives
// the literal conversion's bytes, on one thread and on two, with lines
// stored either way; and the 8-bit lines it has passed no longer hold the print.
TEST(ConvertTo16Consuming, SameBytesAsTheLiteralConversionAndTheSourceIsGivenBack) {
    struct Case {
        LONG width, height, strideSign;
    };
    const Case cases[] = {{1, 1, 1}, {1001, 127, -1}, {1864, 300, 1}, {777, 301, -1}};
    std::mt19937 random(15);
    auto params = ZeroParams();
    for (auto& table : params->toneTable) {
        for (WORD& level : table) level = static_cast<WORD>(random());
    }
    for (const Case& c : cases) {
        PDImage image8, copy8, image16, expected;
        ASSERT_TRUE(AllocateImage(image8, {0, 0, c.width, c.height}, 3, c.strideSign, 0));
        const std::size_t bytes8 = std::size_t(3) * c.width * c.height;
        // Setting the lowest bit keeps every source byte from being zero, so zeros found after the
        // conversion can only mean that the memory was given back.
        for (std::size_t i = 0; i < bytes8; ++i) image8.bits[i] = static_cast<BYTE>(random() | 1);
        // The literal conversion needs the print after the other one has used it up, so it works
        // from this copy.
        ASSERT_TRUE(AllocateImage(copy8, image8.rect, 3, c.strideSign, 0));
        std::memcpy(copy8.bits, image8.bits, bytes8);
        ASSERT_TRUE(AllocateImageUnfilled(image16, image8.rect, 6, c.strideSign));
        ASSERT_TRUE(AllocateImage(expected, image8.rect, 6, c.strideSign, 0));
        ASSERT_TRUE(ConvertTo16Consuming(image8, image16, *params));
        LiteralConvertTo16(copy8, expected, *params);
        EXPECT_EQ(std::memcmp(image16.bits, expected.bits, 2 * bytes8), 0) << c.width;
        // Only the 1 x 1 print falls below these 196,608 bytes; the next smallest, 1001 x 127, has
        // 381,381. A small print need not cover a whole page, so nothing is asked of its source.
        if (bytes8 > 3 * 65536) {
            // A line in the middle lies on pages wholly inside the print.
            const BYTE* middle = image8.Line(c.height / 4);
            EXPECT_EQ(std::count(middle, middle + 3 * c.width, 0), 0 + 3 * c.width) << c.width;
        }
    }
}

}  // namespace
