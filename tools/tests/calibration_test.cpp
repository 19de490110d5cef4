/*
 * Runs `svr47 calibration` into scratch folders and checks the six files it writes, as bytes and
 * sizes and through the renderer's own code. Tests that only read share one folder, filled once
 * with seed 5; the parameter files go through CImageEffect35::LoadParams, and the SuperFine tables
 * then convert whole test images for the density check. The last two tests use folders of their
 * own, to compare the default set with the one in the driver directory and to see bad arguments
 * refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "render/color_conversion.h"  // completes the device record
#include "render/data_stream.h"
#include "render/device.h"
#include "render/print_preparation.h"
#include "render/tests/effect_test_support.h"
#include "tools/tests/shell_run.h"

namespace {

const char* const kFileNames[] = {"SVR47L01.LUT", "SVR47N01.CPC", "SVR47S01.CPC",
                                  "SVR47U01.CPC", "SVR47E01.CPC", "R47MAT01.raw"};
const char* const kParamFiles[] = {"SVR47N01.CPC", "SVR47S01.CPC", "SVR47U01.CPC", "SVR47E01.CPC"};

// The output holds stdout and stderr.
using RunResult = test_support::ShellOutcome;

RunResult RunSvr47(const std::string& arguments) {
    return test_support::RunShell(std::string(SVR47_BIN_DIR) + "/svr47 " + arguments + " 2>&1");
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A generated set in a scratch folder, shared by the tests that only read it.
class CalibrationSet : public testing::Test {
  protected:
    // Runs once for the suite. A failed run is not reported here but by WritesAndNamesEveryFile,
    // which checks run_; the other tests then fail on the files they cannot read.
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        run_ = RunSvr47("calibration --out '" + dir_->Path().string() + "' --seed 5");
    }
    static void TearDownTestSuite() { delete dir_; }
    static std::filesystem::path File(const char* name) { return dir_->Path() / name; }

    static std::unique_ptr<CEffectParams> Load(const char* name) {
        auto p = ZeroParams(2);
        EXPECT_TRUE(CImageEffect35::LoadParams(File(name), *p)) << name;
        return p;
    }

    static inline ScratchDir* dir_ = nullptr;
    static inline RunResult run_;
};

TEST_F(CalibrationSet, WritesAndNamesEveryFile) {
    ASSERT_EQ(run_.status, 0) << run_.output;
    for (const char* name : kFileNames) {
        EXPECT_NE(run_.output.find(File(name).string()), std::string::npos) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(File(name))) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(File("SVR47L01.LUT")), kColorTableFileBytes);
    EXPECT_EQ(std::filesystem::file_size(File("R47MAT01.raw")), kPatternBytes);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_->Path()),
                            std::filesystem::directory_iterator()),
              6);
}

TEST_F(CalibrationSet, SameSeedSameBytesOtherSeedOtherValues) {
    ScratchDir again, other;
    ASSERT_EQ(RunSvr47("calibration --out '" + again.Path().string() + "' --seed 5").status, 0);
    ASSERT_EQ(RunSvr47("calibration --out '" + other.Path().string() + "' --seed 6").status, 0);
    for (const char* name : kFileNames) {
        // The shared set has seed 5 as well, so again must equal it byte for byte, while seed 6
        // must alter each of the six files.
        const std::string bytes = ReadFile(File(name));
        EXPECT_EQ(bytes, ReadFile(again.Path() / name)) << name;
        EXPECT_NE(bytes, ReadFile(other.Path() / name)) << name;
    }
}

TEST_F(CalibrationSet, ParameterFilesAreValidAndPlausible) {
    std::set<std::vector<WORD>> toneSets;
    for (const char* name : kParamFiles) {
        SCOPED_TRACE(name);
        auto p = Load(name);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GT(p->toneTable[c][0], 55000);
            EXPECT_LT(p->toneTable[c][255], 6000);
            // Strictly falling, so no two neighbouring levels share a value; ASSERT stops at the
            // first break instead of reporting each one.
            for (int j = 1; j < 256; ++j) ASSERT_LT(p->toneTable[c][j], p->toneTable[c][j - 1]);
        }
        // Takes the 3 * 256 values of the three channels as one vector, which works because the
        // rows lie next to each other. Two files with the same tables would leave fewer than four
        // vectors in the set.
        toneSets.insert({&p->toneTable[0][0], &p->toneTable[0][0] + 3 * 256});
        EXPECT_NEAR(2 * (p->spreadWeights[0] + p->spreadWeights[1] + p->spreadWeights[2] +
                         p->spreadWeights[3]),
                    1.0, 1e-12);
        const double* f = p->levelFilter;
        EXPECT_NEAR((f[3] - f[2]) + f[2] + (f[4] - f[3]) - f[4], 0.0, 1e-15);
        std::set<std::vector<double>> rows;
        for (int r = 0; r < 9; ++r) {
            // Row r is the eight doubles from index 8 * r; the set keeps nine rows only if no two
            // are equal.
            rows.insert({p->sharpnessKernels + 8 * r, p->sharpnessKernels + 8 * r + 8});
        }
        EXPECT_EQ(rows.size(), 9u);
        EXPECT_LT(p->sharpnessKernels[1], 0.0);          // row 0 softens
        EXPECT_GT(p->sharpnessKernels[8 * 8 + 1], 0.0);  // row 8 sharpens
        EXPECT_EQ(p->endGain[100], 1.0);
        EXPECT_LT(p->endGain[0], 1.0);
        for (double g : p->coverageTable) EXPECT_NEAR(g, 1.0, 0.05);
    }
    EXPECT_EQ(toneSets.size(), 4u);  // every speed has its own tables
}

TEST_F(CalibrationSet, ColourTableIsNearTheIdentity) {
    const std::string lut = ReadFile(File("SVR47L01.LUT"));
    ASSERT_EQ(lut.size(), kColorTableFileBytes);
    for (int k = 0; k < 17; ++k) {
        // The diagonal entry (k, k, k) of a 17 x 17 x 17 table with three bytes an entry: each
        // step moves 289 + 17 + 1 = 307 entries. k = 1 starts at byte 921 and k = 16 at 14736, the
        // last of the 4913 entries.
        const std::size_t at = 3 * (289 * k + 17 * k + k);
        for (int c = 0; c < 3; ++c) {
            // At k = 16 the product is 256, one too many for a byte, hence the cap at 255.
            EXPECT_NEAR(static_cast<BYTE>(lut[at + c]), std::min(16 * k, 255), 5) << k;
        }
    }
    // Black must be exact, where the loop above allows a difference of 5.
    EXPECT_EQ(lut.substr(0, 3), std::string(3, '\0'));
}

// A 1864 x 1228 print of one level, converted through the SuperFine tables.
BOOL DensityOfUniformPrint(const CEffectParams& p, BYTE level) {
    PDImage image8, image16;
    AllocateImage(image8, {0, 0, 1864, 1228}, 3, 1, level);
    AllocateImage(image16, image8.rect, 6, 1, 0);
    CImageEffect35::ConvertTo16(image8, image16, p);
    return CImageEffect35::CheckDensity(image16, p.densityLimits);
}

TEST_F(CalibrationSet, DenseTenByFifteenFailsTheDensityCheck) {
    auto p = Load("SVR47S01.CPC");
    // A low level is a dark print: 30 is too dense for the limits, 128 passes.
    EXPECT_FALSE(DensityOfUniformPrint(*p, 30));
    EXPECT_TRUE(DensityOfUniformPrint(*p, 128));
    // A photo-like ramp from black at the top to white at the bottom.
    PDImage image8, image16;
    AllocateImage(image8, {0, 0, 1864, 1228}, 3, -1, 0);
    AllocateImage(image16, image8.rect, 6, -1, 0);
    // Integer division still hits both ends: row 0 gets 0 and row 1227 gets 255. The picture has
    // black rows and must pass all the same, so dark parts alone may not fail the check.
    for (LONG y = 0; y < 1228; ++y) std::memset(image8.Line(y), y * 255 / 1227, 3 * 1864);
    CImageEffect35::ConvertTo16(image8, image16, *p);
    EXPECT_TRUE(CImageEffect35::CheckDensity(image16, p->densityLimits));
}

TEST_F(CalibrationSet, DarkSuperFinePrintFallsBackThroughTheDriver) {
    // The module's path lies in the generated folder, among the six data files, though no library
    // of that name is written there.
    HMODULE module = CreateTableModule(nullptr, File("libSVR47NK.so"));
    PDDevice device;
    device.signature = device.signatureEnd = kDeviceSignature;
    device.module = module;
    PDImage image8, image16;
    AllocateImage(image8, {0, 0, 1864, 1228}, 3, 1, 20);
    AllocateImage(image16, image8.rect, 6, 1, 0);
    // The call changes speed: SuperFine goes in as 1 and comes back as 2. Level 20 is darker than
    // the 30 that failed the density check above, and the fallback still counts as success.
    int speed = 1;
    EXPECT_TRUE(PrepareImage(&device, image8, image16, speed));
    EXPECT_EQ(speed, 2);
    FreeLibraryModule(module);
}

TEST(CalibrationBuild, DriverDirectoryHoldsTheDefaultSet) {
    ScratchDir dir;
    // No --seed, so the default applies. The driver directory's copies must come from the same
    // generator and seed; changing either without remaking them fails here.
    ASSERT_EQ(RunSvr47("calibration --out '" + dir.Path().string() + "'").status, 0);
    for (const char* name : kFileNames) {
        EXPECT_EQ(ReadFile(std::filesystem::path(SVR47_DRIVER_DIR) / name),
                  ReadFile(dir.Path() / name))
            << name;
    }
}

TEST(CalibrationCommand, ReportsWhatItCannotDo) {
    ScratchDir dir;
    const auto blocker = dir.Path() / "file";
    // A plain file where the folder should be makes the path unusable for output.
    WriteText(blocker, "x");
    const RunResult notAFolder = RunSvr47("calibration --out '" + blocker.string() + "'");
    EXPECT_NE(notAFolder.status, 0);
    EXPECT_NE(notAFolder.output.find(blocker.string()), std::string::npos) << notAFolder.output;
    EXPECT_NE(RunSvr47("calibration").status, 0);
    EXPECT_NE(RunSvr47("calibration --out '" + dir.Path().string() + "' --seed x").status, 0);
}

}  // namespace
