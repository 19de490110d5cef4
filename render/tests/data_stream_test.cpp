/*
 * Checks the bytes the print writers hand to the spooler against layouts spelled out in the tests.
 * A StreamRig supplies a device, a spooler that keeps what it accepts and, on request, a pattern
 * file. Random 16-bit images go through SendImage, and the tests then read header fields, colour
 * planes, finish plane and zero padding at computed offsets. Other tests spoil the pattern file or
 * the spooler to see a print refused before its first byte or stopped midway; writeOk on the
 * device tells the two apart. The last test compares the plane kernels with a literal writer.
 */
#include "render/data_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "render/finish_pattern.h"
#include "render/plane_writer.h"
#include "render/tests/plane_writer_literal.h"
#include "render/tests/stream_rig.h"

namespace {

// Size of one plane in the stream: two bytes a sample, rounded up to a whole block. The width is
// widened first, so the product is computed in size_t and not in LONG.
std::size_t PlaneBytes(LONG width, LONG height) {
    return PaddedToBlock(static_cast<std::size_t>(width) * height * 2);
}

// High byte first: 0x07, 0x48 gives 0x0748 = 1864. Both bytes must lie inside the vector, as
// nothing here checks the offset.
WORD BigEndianAt(const std::vector<BYTE>& bytes, std::size_t offset) {
    return static_cast<WORD>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Tests the half-open range [from, to). An empty range counts as zero, which lets callers check
// the tail of a plane that needed no padding.
bool AllZero(const std::vector<BYTE>& bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// Checks the three colour planes of `image` at `offset`: samples at the
// corners and a spread of inner pixels, big-endian, and the zero tail.
void ExpectColorPlanes(const std::vector<BYTE>& stream, std::size_t offset, const PDImage& image) {
    const LONG w = image.Width();
    const LONG h = image.Height();
    const std::size_t samples = static_cast<std::size_t>(w) * h * 2;
    for (int channel = 0; channel < 3; ++channel) {
        // Planes follow one another at their padded size, so the zero tail of one plane is part of
        // the distance to the next.
        const std::size_t plane = offset + channel * PlaneBytes(w, h);
        // The inner points fall inside the image only from 7 columns and 3 rows on: at width 7, w
        // / 2 + 3 is 6, the last column; at height 3, h / 2 + 1 is 2, the last row.
        for (LONG y : {LONG{0}, h / 3, h / 2 + 1, h - 1}) {
            for (LONG x : {LONG{0}, w / 5, w / 2 + 3, w - 1}) {
                std::size_t at = plane + (static_cast<std::size_t>(y) * w + x) * 2;
                // A fatal assertion leaves this helper but not the test that called it, so the
                // checks after the call still run.
                ASSERT_EQ(BigEndianAt(stream, at), Sample(image, x, y, channel))
                    << "channel " << channel << " x " << x << " y " << y;
            }
        }
        EXPECT_TRUE(AllZero(stream, plane + samples, plane + PlaneBytes(w, h)));
    }
}

TEST(DataStream, DocumentHeaderIsTagAndZeros) {
    StreamRig rig;
    EXPECT_TRUE(WriteDocumentHeader(&rig.device));
    const auto& bytes = rig.Bytes();
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 4),
              (std::vector<BYTE>{0x1B, 0x45, 0x57, 0x55}));
    EXPECT_TRUE(AllZero(bytes, 4, 512));
}

// One row of device settings and the header bytes they must give; the number in a byte's name is
// its offset in the header.
struct HeaderCase {
    SHORT printFinish, outputPlace, cutCode;
    int speedMode;
    BOOL noFineImage;
    BYTE finish41, place32, cut48, speed24, fine6;
};

TEST(DataStream, PrintHeaderFieldsFromDeviceSettings) {
    // Output place 1 becomes 2, 2 becomes 1 and 3 becomes 0; speed 1 becomes 3 and 2 becomes 4.
    // Cut codes 1 and 5 pass through, while 3 gives 0. The last two rows hold values without a
    // code, such as speed 7 or finish 2, which must end as 0 rather than leak into the header.
    // Byte 6 is the inverse of noFineImage.
    const HeaderCase cases[] = {
        {0, 0, 0, 0, kTrue, 0, 0, 0, 0, 0},     {1, 1, 5, 1, kTrue, 2, 2, 5, 3, 0},
        {0, 2, 3, 2, kFalse, 0, 1, 0, 4, 1},    {0, 3, 1, 7, kTrue, 0, 0, 1, 0, 0},
        {2, -1, -5, -1, kFalse, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        PDDevice device;
        device.printFinish = c.printFinish;
        device.outputPlace = c.outputPlace;
        device.cutCode = c.cutCode;
        device.noFineImage = c.noFineImage;
        auto header = BuildPrintHeader(device, 1864, 1228, c.speedMode);
        // The whole header is compared, so a byte that is set without being expected fails the
        // test too.
        std::vector<BYTE> expected(512, 0);
        expected[0] = 0x1B, expected[1] = 0x5A, expected[2] = 0x54, expected[3] = 0x01;
        expected[6] = c.fine6;
        expected[16] = 0x07, expected[17] = 0x48, expected[18] = 0x04, expected[19] = 0xCC;
        // The size of the finish plane appears only for finish 1: the same width, and 0x04D8 =
        // 1240 lines, 12 more than the 1228 of the image.
        if (c.printFinish == 1) {
            expected[20] = 0x07, expected[21] = 0x48, expected[22] = 0x04, expected[23] = 0xD8;
        }
        expected[24] = c.speed24;
        expected[32] = c.place32;
        expected[41] = c.finish41;
        expected[48] = c.cut48;
        EXPECT_EQ(std::vector<BYTE>(header.begin(), header.end()), expected)
            << "finish " << c.printFinish << " place " << c.outputPlace << " cut " << c.cutCode
            << " speed " << c.speedMode;
    }
}

TEST(DataStream, TenByFifteenPrintWithAndWithoutFinish) {
    StreamRig rig;
    // The pattern file is there from the start, so the first print shows that the setting, not the
    // presence of the file, decides whether a finish plane goes out.
    const auto pattern = rig.WritePattern(kPatternBytes);
    const PDImage image = RandomImage16(1864, 1228, 1, 7);
    // 1864 x 1228 x 2 = 4577984 bytes end 192 bytes into a block, hence 320 bytes of padding.
    // Written as numbers, this also checks PlaneBytes itself.
    const std::size_t plane = 4577984 + 320;
    ASSERT_EQ(PlaneBytes(1864, 1228), plane);

    ASSERT_TRUE(SendImage(&rig.device, image, 1));
    const auto& plain = rig.Bytes();
    ASSERT_EQ(plain.size(), 512 + 3 * plane);
    EXPECT_EQ(std::vector<BYTE>(plain.begin() + 16, plain.begin() + 24),
              (std::vector<BYTE>{0x07, 0x48, 0x04, 0xCC, 0, 0, 0, 0}));
    ExpectColorPlanes(plain, 512, image);

    // Emptied so that the offsets of the second print count from 0 again; `plain` refers to the
    // same buffer and must not be used for the first print after this.
    rig.ClearBytes();
    rig.device.printFinish = 1;
    ASSERT_TRUE(SendImage(&rig.device, image, 1));
    const auto& finished = rig.Bytes();
    const std::size_t finish = 512 + 3 * plane;
    // 1864 x 1240 x 2 = 4622720 bytes, and 128 more fill the last block.
    ASSERT_EQ(finished.size(), finish + 4622720 + 128);
    EXPECT_EQ(std::vector<BYTE>(finished.begin() + 16, finished.begin() + 24),
              (std::vector<BYTE>{0x07, 0x48, 0x04, 0xCC, 0x07, 0x48, 0x04, 0xD8}));
    EXPECT_EQ(finished[41], 2);
    ExpectColorPlanes(finished, 512, image);
    // A pattern line is 3728 bytes, which is 1864 samples and thus exactly the width of this
    // print. Comparing line by line names the first line that differs.
    for (std::size_t line = 0; line < 1240; ++line) {
        ASSERT_TRUE(std::equal(pattern.begin() + line * 3728, pattern.begin() + line * 3728 + 3728,
                               finished.begin() + finish + line * 3728))
            << "finish line " << line;
    }
    EXPECT_TRUE(AllZero(finished, finish + 4622720, finished.size()));
}

TEST(DataStream, ThirteenByEighteenPlanesNeedNoPadding) {
    StreamRig rig;
    const PDImage image = RandomImage16(1568, 2128, -1, 3);
    ASSERT_TRUE(SendImage(&rig.device, image, 0));
    // 1568 x 2128 x 2 = 6673408 bytes are exactly 13034 blocks of 512, so a padding routine that
    // adds a full block to an already even size would show here.
    ASSERT_EQ(rig.Bytes().size(), 512 + 3 * 6673408u);
    EXPECT_EQ(BigEndianAt(rig.Bytes(), 16), 1568);
    EXPECT_EQ(BigEndianAt(rig.Bytes(), 18), 2128);
    ExpectColorPlanes(rig.Bytes(), 512, image);
}

TEST(DataStream, TwoUpSheetFinishCoversWholePatternOfALongerFile) {
    StreamRig rig;
    // The file gets 4096 bytes more than a pattern needs. The copy in memory is cut back to the
    // part that may be printed, so the surplus must not turn up in the stream.
    auto pattern = rig.WritePattern(kPatternBytes + 4096);
    pattern.resize(kPatternBytes);
    rig.device.printFinish = 1;
    const PDImage image = RandomImage16(1864, 2730, 1, 11);
    ASSERT_TRUE(SendImage(&rig.device, image, 2));
    const auto& bytes = rig.Bytes();
    EXPECT_EQ(bytes[18], 0x0A);
    EXPECT_EQ(bytes[19], 0xAA);
    // 2730 image lines plus 12 make 2742, the full height of the pattern.
    EXPECT_EQ(BigEndianAt(bytes, 22), 2742);
    const std::size_t finish = 512 + 3 * PlaneBytes(1864, 2730);
    ASSERT_EQ(bytes.size(), finish + PaddedToBlock(kPatternBytes));
    // At the full width of 1864 the lines of the finish plane join without gaps, so one comparison
    // covers the whole pattern.
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), bytes.begin() + finish));
    EXPECT_TRUE(AllZero(bytes, finish + kPatternBytes, bytes.size()));
}

TEST(DataStream, PlaneOfWholeBuffersHasNoTailWrite) {
    StreamRig rig;
    const PDImage image = RandomImage16(256, 1024, 1, 5);  // 2 x 262144 bytes a plane
    ASSERT_TRUE(SendImage(&rig.device, image, 0));
    // One write for the header and two full buffers for each of three planes make 7. An extra call
    // would mean an empty write after the last full buffer.
    EXPECT_EQ(rig.Spooler().WriteCalls(), 1 + 3 * 2);
    EXPECT_EQ(rig.Bytes().size(), 512 + 3 * 524288u);
}

TEST(DataStream, TwoCopiesSendEverythingTwiceAndReadThePatternEachTime) {
    StreamRig rig;
    rig.device.printFinish = 1;
    const PDImage image = RandomImage16(301, 97, -1, 13);
    const auto first = rig.WritePattern(kPatternBytes, 1);
    ASSERT_TRUE(SendImage(&rig.device, image, 1));
    // Copied by value, because the buffer behind Bytes() grows with the second print.
    const std::vector<BYTE> firstPrint = rig.Bytes();
    // The file is replaced between the two prints. A pattern kept in memory from the first print
    // would make the second finish plane match `first` instead of `second`.
    const auto second = rig.WritePattern(kPatternBytes, 2);
    ASSERT_TRUE(SendImage(&rig.device, image, 1));
    const auto& bytes = rig.Bytes();
    ASSERT_EQ(bytes.size(), 2 * firstPrint.size());

    const std::size_t finish = 512 + 3 * PlaneBytes(301, 97);
    EXPECT_TRUE(std::equal(firstPrint.begin(), firstPrint.begin() + finish,
                           bytes.begin() + firstPrint.size()));
    // The finish plane has 97 + 12 = 109 lines of 301 x 2 = 602 bytes. Each is the left end of a
    // 3728-byte pattern line, so the source advances by 3728 while the stream advances by 602.
    for (std::size_t line = 0; line < 97 + 12; ++line) {
        const std::size_t a = finish + line * 602;
        const std::size_t b = firstPrint.size() + a;
        ASSERT_TRUE(std::equal(first.begin() + line * 3728, first.begin() + line * 3728 + 602,
                               bytes.begin() + a));
        ASSERT_TRUE(std::equal(second.begin() + line * 3728, second.begin() + line * 3728 + 602,
                               bytes.begin() + b));
    }
}

TEST(DataStream, PrintThatCannotTakeItsFinishOrHeaderWritesNothing) {
    struct Case {
        const char* name;
        long patternBytes;  // -1: no file
        SHORT printFinish;
        LONG width, height;
    };
    // The limits are missed by one: 1865 is one sample wider than the pattern, 2731 + 12 = 2743 is
    // one line more than it holds, and 65536 is one more than a 16-bit header field can carry. The
    // last case has no finish, so only the header can refuse it.
    const Case cases[] = {
        {"no pattern file", -1, 1, 64, 32},
        {"pattern one byte short", static_cast<long>(kPatternBytes) - 1, 1, 64, 32},
        {"wider than the pattern", static_cast<long>(kPatternBytes), 1, 1865, 4},
        {"taller than the pattern", static_cast<long>(kPatternBytes), 1, 4, 2731},
        {"wider than the header can say", -1, 0, 65536, 1},
    };
    for (const auto& c : cases) {
        StreamRig rig;
        if (c.patternBytes >= 0) rig.WritePattern(static_cast<std::size_t>(c.patternBytes));
        rig.device.printFinish = c.printFinish;
        const PDImage image = RandomImage16(c.width, c.height, 1, 1);
        EXPECT_FALSE(SendImage(&rig.device, image, 0)) << c.name;
        EXPECT_EQ(rig.Spooler().WriteCalls(), 0) << c.name;
        // A refusal before the first write leaves the document usable, unlike a failed write,
        // which clears writeOk.
        EXPECT_TRUE(rig.device.writeOk) << c.name;
    }
    StreamRig rig;
    EXPECT_FALSE(SendImage(&rig.device, PDImage{}, 0));
    EXPECT_EQ(rig.Spooler().WriteCalls(), 0);
}

TEST(DataStream, PatternLoadedWithItsLayout) {
    StreamRig rig;
    const auto content = rig.WritePattern(kPatternBytes);
    PDImage pattern;
    ASSERT_TRUE(LoadFinishPattern(&rig.device, 1000, 600, pattern));
    // The negative stride goes with reading rows from the top: row 611 of the image is the 612th
    // row of the file. The height is 600 + 12.
    EXPECT_EQ(pattern.stride, -3728);
    EXPECT_EQ(pattern.Width(), 1000);
    EXPECT_EQ(pattern.Height(), 612);
    EXPECT_EQ(pattern.Line(611)[5], content[611 * 3728 + 5]);

    HMODULE module = rig.device.module;
    // Without a module the load fails, and it must also empty the image that the earlier load
    // filled, so that no stale pattern is left for the caller.
    rig.device.module = nullptr;
    EXPECT_FALSE(LoadFinishPattern(&rig.device, 1000, 600, pattern));
    EXPECT_TRUE(pattern.Empty());
    rig.device.module = module;
}

// The finish plane is read from the file as it goes out: a pattern that
// shrinks after the print was started cannot complete the print, and the
// document stops rather than go on after a print cut short.
TEST(DataStream, PatternThatShrinksMidPrintStopsTheDocument) {
    StreamRig rig;
    rig.WritePattern(kPatternBytes);
    FinishPatternFile pattern;
    ASSERT_TRUE(pattern.Open(&rig.device, 1864, 2730));
    // The size was already accepted by Open, so the shortage can only be noticed while the plane
    // is being written.
    std::filesystem::resize_file(rig.Directory() / kPatternFileName, kPatternBytes / 2);
    EXPECT_FALSE(WriteFinishPlane(&rig.device, pattern));
    EXPECT_FALSE(rig.device.writeOk);
    // What did go out is whole buffers; a buffer that could not be filled from the file is not
    // sent in part.
    EXPECT_EQ(rig.Bytes().size() % kPlaneBufferBytes, 0u);
    EXPECT_LT(rig.Bytes().size(), kPatternBytes / 2);
}

// A spooler that takes only part of a write, or fails it, stops the document:
// the writer in progress ends and nothing later reaches the spooler.
TEST(DataStream, FailedOrShortWriteStopsTheDocument) {
    struct Case {
        const char* name;
        std::size_t budget;  // bytes accepted before writes turn short
        int failCalls;
    };
    const std::size_t plane = PlaneBytes(640, 480);
    const std::size_t finish = 512 + 3 * plane;
    // Budgets cut the stream in the header, in the first plane, one byte before the end of the
    // second plane and in the finish plane. The first case fails the call itself and leaves the
    // budget open.
    const Case cases[] = {
        {"failing header write", SIZE_MAX, 1},
        {"short header", 100, 0},
        {"part of the first plane's first block", 512 + 1000, 0},
        {"end of the second plane", 512 + 2 * plane - 1, 0},
        {"inside the finish plane", finish + 300000, 0},
    };
    for (const auto& c : cases) {
        StreamRig rig;
        rig.WritePattern(kPatternBytes);
        rig.device.printFinish = 1;
        if (c.budget != SIZE_MAX) rig.Spooler().LimitBytes(c.budget);
        rig.Spooler().FailCalls(c.failCalls);
        const PDImage image = RandomImage16(640, 480, -1, 2);
        EXPECT_FALSE(SendImage(&rig.device, image, 0)) << c.name;
        EXPECT_FALSE(rig.device.writeOk) << c.name;
        const int calls = rig.Spooler().WriteCalls();
        const std::size_t written = rig.Bytes().size();
        EXPECT_EQ(written, c.failCalls ? 0 : c.budget) << c.name;

        // The spooler would accept everything again from here on. That later calls still fail
        // without reaching it shows that the device remembers the failure in writeOk.
        rig.Spooler().LimitBytes(SIZE_MAX);
        EXPECT_FALSE(SendImage(&rig.device, image, 0)) << c.name;
        EXPECT_FALSE(WriteDocumentHeader(&rig.device)) << c.name;
        EXPECT_EQ(rig.Spooler().WriteCalls(), calls) << c.name;
        EXPECT_EQ(rig.Bytes().size(), written) << c.name;
    }
}

// Runs a plane writer into a fresh rig and returns the bytes it wrote.
template <typename Writer>
std::vector<BYTE> PlaneStream(const PDImage& image, std::size_t budget, Writer write) {
    StreamRig rig;
    rig.Spooler().LimitBytes(budget);
    // The writer has to return true even when the budget cuts its output short; the cut is seen in
    // the bytes, not in this result.
    EXPECT_TRUE(write(&rig.device, image));
    return rig.Bytes();
}

TEST(PlaneWriter, EveryKernelMatchesTheLiteralWriter) {
    struct Size {
        LONG width, height;
    };
    // Widths 7, 15, 16 and 17 lie around steps of 8 and 16 samples, where a vector loop hands over
    // to its remainder. 512 x 256 and 131072 x 1 fill one 262144-byte buffer exactly, 1024 x 384
    // fills three, and 131073 x 2 makes a row run over the end of a buffer.
    std::vector<Size> sizes = {{1, 1},     {7, 3},      {15, 2},     {16, 1},     {17, 5},
                               {512, 256}, {1024, 384}, {131072, 1}, {131073, 2}, {1864, 13}};
    // The fixed seed makes sizes and budgets repeat from run to run. Both are drawn from this
    // generator, so a change in the number of sizes also changes the budgets.
    std::mt19937 random(2024);
    for (int i = 0; i < 24; ++i) {
        // Setting the lowest bit gives odd widths from 1 to 699.
        LONG width = static_cast<LONG>(random() % 700) | 1;  // odd widths
        sizes.push_back({width, 1 + static_cast<LONG>(random() % 120)});
    }
    const PlaneKernel kernels[] = {PlaneKernel::kPlain, PlaneKernel::kSsse3, PlaneKernel::kAvx2,
                                   PlaneKernel::kAuto};
    int index = 0;
    for (const auto& size : sizes) {
        const LONG sign = (index % 2) ? 1 : -1;
        const PDImage image = RandomImage16(size.width, size.height, sign, 100 + index);
        const std::size_t total = 3 * PlaneBytes(size.width, size.height);
        // Every other case cuts the stream short somewhere inside.
        const std::size_t budget = (index % 2) ? SIZE_MAX : random() % total;
        const auto expected = PlaneStream(image, budget, WriteColorPlanesLiteral);
        // Checks the reference first: it must fill the budget to the byte, or the comparisons
        // below would prove little.
        ASSERT_EQ(expected.size(), budget == SIZE_MAX ? total : budget);
        for (PlaneKernel kernel : kernels) {
            // Kernels that this machine cannot run are passed over, so the coverage depends on the
            // processor.
            if (!PlaneKernelSupported(kernel)) continue;
            const auto actual = PlaneStream(image, budget, [kernel](PDDevice* d, const PDImage& i) {
                return WriteColorPlanes(d, i, kernel);
            });
            ASSERT_EQ(actual, expected) << PlaneKernelName(kernel) << " " << size.width << "x"
                                        << size.height << " stride sign " << sign;
        }
        ++index;
    }
}

}  // namespace
