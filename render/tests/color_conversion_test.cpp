/*
 * Checks the colour conversion of page bands against plain references: table files built in
 * memory, curves applied by hand and the literal conversion. The fixture makes a temporary
 * directory and a module whose path lies in it, because LoadColorTable looks for the table file
 * beside the device's module. A test writes a file there or fills the device's table directly,
 * picks the steps through the settings and compares the surface's bytes after ConvertBand. The
 * table comes first and the curves read its result. Conversion works in place, so a surface has to
 * be refilled before it is converted again.
 */
#include "render/color_conversion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "render/color_band.h"
#include "render/device.h"
#include "render/tests/color_literal.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// A file whose entry for nodes (r, g, b) holds (blue, green, red) = entry(r, g, b).
Bytes TableFile(const std::function<void(int r, int g, int b, BYTE* bgr)>& entry) {
    // Red runs fastest, then green, then blue, with 289 = 17 x 17 entries to a blue step. Nodes
    // (1, 2, 3) are entry 3 x 289 + 2 x 17 + 1 = 902, at byte 2706.
    Bytes file(kColorTableFileBytes);
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) entry(r, g, b, &file[3 * (289 * b + 17 * g + r)]);
        }
    }
    return file;
}

Bytes RandomBytes(std::mt19937& random, std::size_t count) {
    Bytes bytes(count);
    for (auto& byte : bytes) byte = static_cast<BYTE>(random());
    return bytes;
}

// A band surface made by the engine, bottom-up with padded lines.
class Surface {
  public:
    Surface(LONG width, LONG height) {
        handle_ =
            EngCreateBitmap(SIZEL{width, height}, (3 * width + 3) & ~3, BMF_24BPP, 0, nullptr);
        object_ = EngLockSurface(handle_);
    }
    ~Surface() { EngDeleteSurface(handle_); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    SURFOBJ* Object() { return object_; }
    BYTE* Bits() { return static_cast<BYTE*>(object_->pvBits); }
    // Includes the padding of the lines, so comparing contents also shows a stray write past the
    // last pixel of a line.
    Bytes Contents() const {
        const BYTE* bits = static_cast<const BYTE*>(object_->pvBits);
        return Bytes(bits, bits + object_->cjBits);
    }
    void Fill(const Bytes& bytes) { std::memcpy(Bits(), bytes.data(), object_->cjBits); }
    BYTE* Pixel(LONG x, LONG y) {
        return Bits() + y * ((3 * object_->sizlBitmap.cx + 3) & ~3) + 3 * x;
    }

  private:
    HSURF handle_ = nullptr;
    SURFOBJ* object_ = nullptr;
};

class ColorConversion : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-color-XXXXXX").string();
        // mkdtemp writes the final name into the string it is given, so dir_ can be set only
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        device_.signature = device_.signatureEnd = kDeviceSignature;
        UseModuleAt(dir_ / "libSVR47NK.so");
    }
    void TearDown() override {
        FreeLibraryModule(device_.module);
        fs::remove_all(dir_);
    }

    void UseModuleAt(const fs::path& path) {
        if (device_.module) FreeLibraryModule(device_.module);
        device_.module = CreateTableModule(nullptr, path);
    }
    static void WriteFile(const fs::path& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void WriteTable(const Bytes& bytes) { WriteFile(dir_ / kColorTableFileName, bytes); }
    // systemColor has to be 0 here, since a device with system colour on skips the table whatever
    // conversionTable says.
    void SelectSteps(bool table, bool curves) {
        device_.systemColor = 0;
        device_.conversionTable = table ? 1 : 0;
        device_.colorAdjust.adjustOn = curves ? 1 : 0;
    }
    // Three curves of 256 bytes in the order red, green, blue; `tables` must hold at least 768
    // bytes. The device owns its copy.
    void GiveOutputTables(const Bytes& tables) {
        device_.outputTables = std::make_unique<BYTE[]>(768);
        std::memcpy(device_.outputTables.get(), tables.data(), 768);
    }

    fs::path dir_;
    PDDevice device_{};
    // The fixed seed makes a failing run repeatable, and since a new fixture is made for each
    // test, the bytes do not depend on which tests ran before.
    std::mt19937 random_{20240611};
};

TEST_F(ColorConversion, NodeLevelsGiveTheFileEntriesInPixelOrder) {
    const Bytes file = RandomBytes(random_, kColorTableFileBytes);
    WriteTable(file);
    ASSERT_TRUE(LoadColorTable(&device_));
    ASSERT_NE(device_.colorTable, nullptr);
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 17; ++g) {
            for (int b = 0; b < 17; ++b) {
                const BYTE* entry = &file[3 * (289 * b + 17 * g + r)];
                const BYTE* node = device_.colorTable->grid[r][g][b];
                // The grid is indexed red, green, blue and stores its entries in that order too,
                // so both the index order and the byte order are turned round from the file's.
                ASSERT_EQ(node[0], entry[2]);
                ASSERT_EQ(node[1], entry[1]);
                ASSERT_EQ(node[2], entry[0]);
            }
        }
    }
    // A pixel at levels (16 ri, 16 gi, 16 bi) is the node's entry, stored
    // blue, green, red, the same byte order as in the file.
    SelectSteps(true, false);
    Surface surface(64, 64);
    // The 4096 pixels are the 16 x 16 x 16 nodes a byte can hit exactly; the seventeenth node
    // stands at 256 and only takes part in interpolation. With n = 291 the pixel has blue node 3,
    // green 2 and red 1 and lies at (35, 4).
    for (int n = 0; n < 4096; ++n) {
        BYTE* pixel = surface.Pixel(n % 64, n / 64);
        pixel[0] = static_cast<BYTE>(16 * (n & 15));
        pixel[1] = static_cast<BYTE>(16 * ((n >> 4) & 15));
        pixel[2] = static_cast<BYTE>(16 * (n >> 8));
    }
    ASSERT_TRUE(ConvertBand(&device_, surface.Object()));
    for (int n = 0; n < 4096; ++n) {
        const int bi = n & 15, gi = (n >> 4) & 15, ri = n >> 8;
        const BYTE* entry = &file[3 * (289 * bi + 17 * gi + ri)];
        ASSERT_EQ(0, std::memcmp(surface.Pixel(n % 64, n / 64), entry, 3)) << "node " << n;
    }
    EXPECT_EQ(0, std::memcmp(surface.Pixel(0, 0), file.data(), 3));
}

TEST_F(ColorConversion, RampTableKeepsLevelsUpToTheLastNode) {
    WriteTable(TableFile([](int r, int g, int b, BYTE* bgr) {
        bgr[0] = static_cast<BYTE>(std::min(16 * b, 255));
        bgr[1] = static_cast<BYTE>(std::min(16 * g, 255));
        bgr[2] = static_cast<BYTE>(std::min(16 * r, 255));
    }));
    ASSERT_TRUE(LoadColorTable(&device_));
    SelectSteps(true, false);
    struct Case {
        BYTE in, out;
    };
    // The last node holds 255 instead of 256, so above 240 a step of one level adds only 15/16:
    // 250 gives 240 + 10 x 15/16 = 249.4, cut to 249, and 255 gives 254.06, cut to 254.
    const Case cases[] = {{0, 0},     {1, 1},     {128, 128}, {239, 239},
                          {240, 240}, {250, 249}, {255, 254}};
    for (const Case& c : cases) {
        // Each channel in turn, the others at levels that must stay put.
        const BYTE inputs[3][3] = {{c.in, 128, 0}, {0, c.in, 128}, {128, 0, c.in}};
        const BYTE outputs[3][3] = {{c.out, 128, 0}, {0, c.out, 128}, {128, 0, c.out}};
        for (int k = 0; k < 3; ++k) {
            BYTE pixel[3] = {inputs[k][0], inputs[k][1], inputs[k][2]};
            ConvertPixel(&device_, pixel);
            EXPECT_EQ(Bytes(pixel, pixel + 3), Bytes(outputs[k], outputs[k] + 3))
                << "level " << int(c.in) << " in channel " << k;
            Surface surface(9, 1);  // past one group of eight pixels
            for (LONG x = 0; x < 9; ++x) std::memcpy(surface.Pixel(x, 0), inputs[k], 3);
            ASSERT_TRUE(ConvertBand(&device_, surface.Object()));
            for (LONG x = 0; x < 9; ++x) {
                EXPECT_EQ(0, std::memcmp(surface.Pixel(x, 0), outputs[k], 3))
                    << "level " << int(c.in);
            }
        }
    }
}

// A band of 13 x 5 pixels (rows of 40 bytes) as the table, when given, and
// then the curves, when given, turn it.
Bytes ExpectedBand(const Bytes& drawn, const Bytes* tableFile, const Bytes* curves) {
    Bytes expected = drawn;
    for (LONG y = 0; y < 5; ++y) {
        for (LONG x = 0; x < 13; ++x) {
            BYTE* pixel = &expected[y * 40 + 3 * x];
            BYTE b = pixel[0], g = pixel[1], r = pixel[2];
            if (tableFile) {
                CColorConv3D table;
                table.Load(tableFile->data());
                literal::Convert(table.grid, r, g, b);
            }
            // The curves come second and are indexed with the table's output; swapping the two
            // steps would give other bytes.
            if (curves) {
                r = (*curves)[r];
                g = (*curves)[256 + g];
                b = (*curves)[512 + b];
            }
            pixel[0] = b;
            pixel[1] = g;
            pixel[2] = r;
        }
    }
    return expected;
}

// Which steps a device takes, and what it needs for them.
TEST_F(ColorConversion, StepsFollowTheSettingsAndNeedTheirObjects) {
    enum Expect { kUntouched, kTable, kCurves, kBoth };
    struct Case {
        const char* name;
        SHORT systemColor, conversionTable;
        BYTE adjustOn;
        bool haveTable, haveCurves;
        BOOL result;
        Expect expect;
    };
    // An object that is present but not selected must be ignored, and one that is wanted but
    // missing must make the call fail before a pixel changes: with the curves missing, the table
    // alone is not applied either.
    const Case cases[] = {
        {"table and curves", 0, 1, 1, true, true, kTrue, kBoth},
        {"table only", 0, 1, 0, true, true, kTrue, kTable},
        {"curves only", 0, 0, 1, true, true, kTrue, kCurves},
        {"system colour keeps curves", 1, 1, 1, true, true, kTrue, kCurves},
        {"system colour, adjustment off", 1, 1, 0, false, false, kTrue, kUntouched},
        {"no table, adjustment off", 0, 0, 0, false, false, kTrue, kUntouched},
        {"table wanted but missing", 0, 1, 0, false, true, kFalse, kUntouched},
        {"curves wanted but missing", 0, 0, 1, true, false, kFalse, kUntouched},
        {"both wanted, curves missing", 0, 1, 1, true, false, kFalse, kUntouched},
    };
    const Bytes file = RandomBytes(random_, kColorTableFileBytes);
    const Bytes curves = RandomBytes(random_, 768);
    const Bytes drawn = RandomBytes(random_, ((3 * 13 + 3) & ~3) * 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_.systemColor = c.systemColor;
        device_.conversionTable = c.conversionTable;
        device_.colorAdjust.adjustOn = c.adjustOn;
        device_.colorTable.reset();
        device_.outputTables.reset();
        if (c.haveTable) {
            device_.colorTable = std::make_unique<CColorConv3D>();
            device_.colorTable->Load(file.data());
        }
        if (c.haveCurves) GiveOutputTables(curves);
        Surface surface(13, 5);
        surface.Fill(drawn);
        EXPECT_EQ(ConvertBand(&device_, surface.Object()), c.result);
        EXPECT_EQ(surface.Contents(),
                  ExpectedBand(drawn, c.expect == kTable || c.expect == kBoth ? &file : nullptr,
                               c.expect == kCurves || c.expect == kBoth ? &curves : nullptr));
    }
}

TEST_F(ColorConversion, TableFileMustHoldAllEntriesAndIsReadEveryTime) {
    struct Case {
        const char* name;
        std::size_t size;  // 0: no file
        BOOL result;
    };
    const Case cases[] = {
        {"missing", 0, kFalse},
        {"one byte short", kColorTableFileBytes - 1, kFalse},
        {"exact", kColorTableFileBytes, kTrue},
        {"longer", kColorTableFileBytes + 5000, kTrue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / kColorTableFileName);
        const Bytes file = RandomBytes(random_, c.size);
        if (c.size > 0) WriteTable(file);
        // With the old table gone, a pointer found after the call can only come from this load,
        // and a failed load has to leave it null.
        device_.colorTable.reset();
        EXPECT_EQ(LoadColorTable(&device_), c.result);
        ASSERT_EQ(device_.colorTable != nullptr, c.result == kTrue);
        if (c.result) {
            // The first 14739 bytes are the table, whatever follows.
            EXPECT_EQ(device_.colorTable->grid[16][16][16][0], file[kColorTableFileBytes - 1]);
            EXPECT_EQ(device_.colorTable->grid[0][0][0][2], file[0]);
        }
    }
    // Every load reads the file again.
    WriteTable(Bytes(kColorTableFileBytes, 7));
    ASSERT_TRUE(LoadColorTable(&device_));
    EXPECT_EQ(device_.colorTable->grid[3][4][5][1], 7);
    WriteTable(Bytes(kColorTableFileBytes, 9));
    ASSERT_TRUE(LoadColorTable(&device_));
    EXPECT_EQ(device_.colorTable->grid[3][4][5][1], 9);
}

TEST_F(ColorConversion, TablePathComesFromTheModuleWithinThePathLimit) {
    const Bytes file(kColorTableFileBytes, 1);
    // Directories that make the table's full path 259 and 260 characters long.
    const std::size_t base = (dir_ / "").string().size() + 1 + std::strlen(kColorTableFileName);
    for (std::size_t length : {kColorTablePathLimit - 1, kColorTablePathLimit}) {
        const fs::path folder = dir_ / std::string(length - base, 'd');
        fs::create_directories(folder);
        WriteFile(folder / kColorTableFileName, file);
        ASSERT_EQ((folder / kColorTableFileName).string().size(), length);
        UseModuleAt(folder / "a.so");
        EXPECT_EQ(LoadColorTable(&device_), length < kColorTablePathLimit ? kTrue : kFalse)
            << "path of " << length << " characters";
    }
    UseModuleAt("libSVR47NK.so");  // no directory at all
    EXPECT_FALSE(LoadColorTable(&device_));
    // Freed by hand and set to null so that TearDown does not free the same module a second time.
    FreeLibraryModule(device_.module);
    device_.module = nullptr;
    EXPECT_FALSE(LoadColorTable(&device_));
}

TEST_F(ColorConversion, SurfaceSmallerThanItsLinesIsRefused) {
    SelectSteps(true, true);
    device_.colorTable = std::make_unique<CColorConv3D>();
    GiveOutputTables(Bytes(768, 0));
    // Five pixels take 15 bytes and a line 16; three lines need 48 bytes.
    Bytes memory(48, 0xAB);
    SURFOBJ surface{};
    surface.sizlBitmap = SIZEL{5, 3};
    surface.pvBits = memory.data();
    surface.cjBits = 47;
    EXPECT_FALSE(ConvertBand(&device_, &surface));
    EXPECT_EQ(memory, Bytes(48, 0xAB));
    surface.cjBits = 48;
    EXPECT_TRUE(ConvertBand(&device_, &surface));
    EXPECT_EQ(memory[15], 0xAB) << "line padding is not a pixel";
    EXPECT_EQ(memory[0], 0);
    surface.sizlBitmap = SIZEL{-5, 3};
    EXPECT_FALSE(ConvertBand(&device_, &surface));
    EXPECT_FALSE(ConvertBand(&device_, nullptr));
}

// Tables that push the arithmetic to its ends as well as random ones.
Bytes MakeTable(std::mt19937& random, int kind) {
    // Kind 0 brings the weighted sums to their largest value, and kind 1 puts 0 and 255 on
    // neighbouring nodes, the steepest change there is. Kind 2 sends red inverted to blue, blue to
    // green and green to red, so a mixed-up channel shows.
    switch (kind) {
        case 0:
            return Bytes(kColorTableFileBytes, 255);
        case 1:
            return TableFile([](int r, int g, int b, BYTE* bgr) {
                bgr[0] = bgr[1] = bgr[2] = ((r + g + b) & 1) ? 255 : 0;
            });
        case 2:
            return TableFile([](int r, int g, int b, BYTE* bgr) {
                bgr[0] = static_cast<BYTE>(255 - std::min(16 * r, 255));
                bgr[1] = static_cast<BYTE>(std::min(16 * b, 255));
                bgr[2] = static_cast<BYTE>(std::min(16 * g, 255));
            });
        default:
            return RandomBytes(random, kColorTableFileBytes);
    }
}

// Pixel i carries fractions (i >> 8, i >> 4, i) & 15 on random nodes, so a
// 4096-pixel band meets every weight combination.
void FillEveryFraction(std::mt19937& random, Surface& surface, LONG width, LONG height) {
    for (LONG i = 0; i < width * height; ++i) {
        BYTE* pixel = surface.Pixel(i % width, i / width);
        // The high four bits choose the node and the low four the distance towards the next. Pixel
        // i = 2748 (0xABC) gets the fractions 12 in blue, 11 in green and 10 in red.
        pixel[0] = static_cast<BYTE>((random() & 0xF0) | (i & 15));
        pixel[1] = static_cast<BYTE>((random() & 0xF0) | ((i >> 4) & 15));
        pixel[2] = static_cast<BYTE>((random() & 0xF0) | ((i >> 8) & 15));
    }
}

TEST_F(ColorConversion, FastKernelsMatchTheLiteralConversion) {
    // The automatic and portable choices are tested everywhere; the vector kernels are added only
    // where they are supported, so how much this test covers depends on the machine.
    std::vector<ColorKernel> kernels = {ColorKernel::kAuto, ColorKernel::kPortable};
    for (ColorKernel k : {ColorKernel::kSse41, ColorKernel::kAvx2}) {
        if (ColorKernelSupported(k)) kernels.push_back(k);
    }
    for (int round = 0; round < 48; ++round) {
        device_.colorTable = std::make_unique<CColorConv3D>();
        device_.colorTable->Load(MakeTable(random_, round % 6).data());
        GiveOutputTables(RandomBytes(random_, 768));
        const bool everyFraction = round % 8 == 7;
        // Widths of 1 to 70 leave varied remainders behind the groups of pixels a vector kernel
        // takes at once, 1228 gives long lines, and 256 x 16 gives the 4096 pixels that
        // FillEveryFraction needs to meet its combinations.
        const LONG width = everyFraction ? 256 : round % 5 == 4 ? 1228 : 1 + random_() % 70;
        const LONG height = everyFraction ? 16 : 1 + random_() % 7;
        Surface surface(width, height);
        if (everyFraction) {
            FillEveryFraction(random_, surface, width, height);
        } else {
            surface.Fill(RandomBytes(random_, surface.Object()->cjBits));
        }
        const Bytes drawn = surface.Contents();
        // Bit 0 of `steps` selects the table and bit 1 the curves, so 0 must leave the band as
        // drawn.
        for (int steps = 0; steps < 4; ++steps) {
            SelectSteps(steps & 1, steps & 2);
            surface.Fill(drawn);
            // The literal result is made in the same surface and copied out before the kernels
            // run; refilling from `drawn` ahead of the later conversions keeps one result from
            // feeding the next.
            ASSERT_TRUE(literal::ConvertBand(&device_, surface.Object()));
            const Bytes expected = surface.Contents();
            for (ColorKernel kernel : kernels) {
                // Heights go down to one line, so a round can have more threads than lines to
                // share among them.
                for (int threads : {1, 2, 3}) {
                    surface.Fill(drawn);
                    ASSERT_TRUE(ConvertBandWith(&device_, surface.Object(), {kernel, threads}));
                    ASSERT_EQ(surface.Contents(), expected)
                        << ColorKernelName(kernel) << ", " << threads << " threads, width " << width
                        << ", round " << round << ", steps " << steps;
                }
            }
            // The per-pixel path gives the same bytes.
            surface.Fill(drawn);
            for (LONG y = 0; y < height; ++y) {
                for (LONG x = 0; x < width; ++x) ConvertPixel(&device_, surface.Pixel(x, y));
            }
            ASSERT_EQ(surface.Contents(), expected) << "pixel by pixel, round " << round;
        }
    }
}

}  // namespace
