/*
 * Drives the printer hooks through whole documents and checks the prints decoded from the stream
 * they write. PrintDocument enables a device, prints pages whose pixels carry their own
 * coordinates, ends the document and decodes the stream; tests that look between the hooks make
 * those calls themselves. On the two-up papers a lone page waits in the device until a partner or
 * the end of the document sends it, and a device reset either moves it or prints it.
 */
#include "render/band_flow.h"

#include <gtest/gtest.h>

#include "render/device_hooks.h"
#include "render/tests/driver_fixture.h"

namespace {

PDDevice& Dev(DHPDEV d) {
    return *static_cast<PDDevice*>(d);
}

// Page pixels carry their own coordinates (blue = x, green = y, low bytes) and
// a page marker in red, so every print can be checked pixel by pixel.
auto PageFill(BYTE marker) {
    // Only low bytes are stored, so column 613 is drawn as 101; expected coordinates must be cast
    // to BYTE before they are compared.
    return [marker](LONG x, LONG y, BYTE* px) {
        px[0] = static_cast<BYTE>(x);
        px[1] = static_cast<BYTE>(y);
        px[2] = marker;
    };
}

bool IsWhite(const test::DecodedPrint& p, int x, int y) {
    return p.Level(0, x, y) == 255 && p.Level(1, x, y) == 255 && p.Level(2, x, y) == 255;
}

class BandFlow : public ::testing::Test {
  protected:
    PDDevMode Settings(SHORT paper, SHORT orientation = 1, SHORT copies = 1) {
        PDDevMode s = bench.Defaults();
        s.dm.dmPaperSize = paper;
        s.dm.dmOrientation = orientation;
        s.dm.dmCopies = copies;
        // Skips the colour table step, so that the table does not alter the coordinates drawn by
        // PageFill.
        s.conversionTable = 0;
        return s;
    }
    // Prints `pages` pages (markers 1, 2, ...) as one document.
    std::vector<test::DecodedPrint> PrintDocument(const PDDevMode& settings, int pages) {
        DHPDEV d = bench.Enable(&settings);
        EXPECT_NE(d, nullptr);
        SURFOBJ* surface = bench.Surface(d);
        EXPECT_TRUE(DrvStartDoc(surface, nullptr, 1));
        for (int page = 1; page <= pages; ++page) {
            EXPECT_TRUE(bench.PrintPage(d, PageFill(static_cast<BYTE>(page))));
        }
        // Taken after the last page and before DrvEndDoc, so a test can tell prints sent by a full
        // sheet from those that the end of the document sends.
        printsBeforeEnd = test::DecodeStream(bench.Stream()).size();
        EXPECT_TRUE(DrvEndDoc(surface, 0));
        bench.Disable(d);
        return test::DecodeStream(bench.Stream());
    }
    test::DriverBench bench;
    std::size_t printsBeforeEnd = 0;
};

// A turned page starting at line `top`: print pixel (i, top + j) is the page's
// pixel at column j, line pageHeight - 1 - i.
void ExpectTurnedPage(const test::DecodedPrint& p, int top, BYTE marker, int pageHeight) {
    for (int j : {0, 7, 613, 1227}) {
        for (int i : {0, 1, 900, pageHeight - 1}) {
            int x = j, y = pageHeight - 1 - i;
            EXPECT_EQ(p.Level(0, i, top + j), static_cast<BYTE>(x)) << i << "," << j;
            EXPECT_EQ(p.Level(1, i, top + j), static_cast<BYTE>(y)) << i << "," << j;
            EXPECT_EQ(p.Level(2, i, top + j), marker) << i << "," << j;
        }
    }
}

TEST_F(BandFlow, OneTwoUpPageWaitsForTheEndOfTheDocument) {
    auto prints = PrintDocument(Settings(501), 1);
    EXPECT_EQ(printsBeforeEnd, 0u);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].width, 1864);
    EXPECT_EQ(prints[0].height, 1228);
    EXPECT_EQ(prints[0].cutCode, 1);
    ExpectTurnedPage(prints[0], 0, 1, 1864);
}

TEST_F(BandFlow, TwoPagesShareOneSheet) {
    auto prints = PrintDocument(Settings(501), 2);
    ASSERT_EQ(prints.size(), 1u);
    const auto& sheet = prints[0];
    EXPECT_EQ(sheet.width, 1864);
    EXPECT_EQ(sheet.height, 2730);
    ExpectTurnedPage(sheet, 0, 2, 1864);
    ExpectTurnedPage(sheet, 1266, 1, 1864);
    for (int line : {1228, 1265, 2494, 2729}) EXPECT_TRUE(IsWhite(sheet, 100, line)) << line;
}

TEST_F(BandFlow, ThreeCopiesFillASheetAndLeaveOnePage) {
    auto prints = PrintDocument(Settings(501, 1, 3), 1);
    // Copies pair up like pages: two of them complete a sheet that goes out before the document
    // ends, and the third waits for DrvEndDoc.
    ASSERT_EQ(printsBeforeEnd, 1u);
    ASSERT_EQ(prints.size(), 2u);
    EXPECT_EQ(prints[0].height, 2730);
    ExpectTurnedPage(prints[0], 0, 1, 1864);
    ExpectTurnedPage(prints[0], 1266, 1, 1864);
    EXPECT_EQ(prints[1].height, 1228);
    ExpectTurnedPage(prints[1], 0, 1, 1864);
}

TEST_F(BandFlow, LonePageOfTheNarrowPairKeepsItsPlace) {
    auto prints = PrintDocument(Settings(515), 1);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].width, 1864);
    EXPECT_EQ(prints[0].height, 1228);
    EXPECT_EQ(prints[0].cutCode, 5);
    for (int line : {0, 613}) EXPECT_TRUE(IsWhite(prints[0], 500, line));
    // Page 614 x 1864 turned: line j of the page's part is the page's column j.
    EXPECT_EQ(prints[0].Level(0, 0, 614 + 5), 5);
    EXPECT_EQ(prints[0].Level(1, 0, 614 + 5), static_cast<BYTE>(1863));
    EXPECT_EQ(prints[0].Level(2, 1863, 1227), 1);
}

TEST_F(BandFlow, WhiteBorderPageIsTurnedAndPlaced) {
    auto prints = PrintDocument(Settings(520), 1);
    ASSERT_EQ(prints.size(), 1u);
    const auto& p = prints[0];
    EXPECT_EQ(p.width, 1864);
    EXPECT_EQ(p.height, 1228);
    // The turned page of 1676 x 1086 is centred: 94 dots on the left and right (1864 - 1676 = 188)
    // and 71 lines above and below (1228 - 1086 = 142). The four points lie just outside its
    // edges.
    EXPECT_TRUE(IsWhite(p, 93, 71));
    EXPECT_TRUE(IsWhite(p, 94, 70));
    EXPECT_TRUE(IsWhite(p, 94 + 1676, 71));
    EXPECT_TRUE(IsWhite(p, 94, 71 + 1086));
    // Turned page pixel (0, 0) is the page's column 0, line 1675.
    EXPECT_EQ(p.Level(0, 94, 71), 0);
    EXPECT_EQ(p.Level(1, 94, 71), static_cast<BYTE>(1675));
    EXPECT_EQ(p.Level(2, 94 + 1675, 71 + 1085), 1);
}

TEST_F(BandFlow, PortraitFiveBySevenIsPrintedAsDrawnLandscapeIsTurned) {
    auto portrait = PrintDocument(Settings(504, 1), 1);
    ASSERT_EQ(portrait.size(), 1u);
    EXPECT_EQ(portrait[0].width, 1568);
    EXPECT_EQ(portrait[0].height, 2128);
    EXPECT_EQ(portrait[0].Level(0, 300, 7), static_cast<BYTE>(300));
    EXPECT_EQ(portrait[0].Level(1, 300, 7), 7);
}

TEST_F(BandFlow, LandscapeFiveBySevenIsTurned) {
    auto prints = PrintDocument(Settings(504, 2), 1);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].width, 1568);
    EXPECT_EQ(prints[0].height, 2128);
    // Landscape page 2128 x 1568: print pixel (i, j) is page column j, line 1567 - i.
    EXPECT_EQ(prints[0].Level(0, 10, 300), static_cast<BYTE>(300));
    EXPECT_EQ(prints[0].Level(1, 10, 300), static_cast<BYTE>(1567 - 10));
}

TEST_F(BandFlow, CopiesOfANormalPrintArePreparedOnce) {
    // The counter takes no device, so earlier documents may have raised it; only the difference
    // across this one counts.
    long before = PreparationsMade();
    auto prints = PrintDocument(Settings(504, 1, 2), 1);
    EXPECT_EQ(PreparationsMade() - before, 1);
    ASSERT_EQ(prints.size(), 2u);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(prints[0].planes[c], prints[1].planes[c]);
}

TEST_F(BandFlow, HooksOutsideADocumentDoNothing) {
    DHPDEV d = bench.Enable(nullptr);
    SURFOBJ* surface = bench.Surface(d);
    POINTL origin{};
    EXPECT_FALSE(DrvStartPage(surface));
    EXPECT_FALSE(DrvStartBanding(surface, &origin));
    EXPECT_FALSE(DrvNextBand(surface, &origin));
    EXPECT_FALSE(DrvSendPage(surface));
    EXPECT_FALSE(DrvEndDoc(surface, 0));
    EXPECT_TRUE(bench.Stream().empty());
    bench.Disable(d);
}

TEST_F(BandFlow, SendPageAfterTheLastBandChangesNothing) {
    DHPDEV d = bench.Enable(nullptr);
    SURFOBJ* surface = bench.Surface(d);
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(surface, &origin));
    EXPECT_TRUE(Dev(d).outputTables != nullptr);
    // The page fits in one band, so this call finishes it: x becomes -1 and the output tables held
    // since DrvStartBanding are released. DrvSendPage then has nothing left to do and still
    // succeeds.
    ASSERT_TRUE(DrvNextBand(surface, &origin));
    EXPECT_EQ(origin.x, -1);
    EXPECT_EQ(Dev(d).outputTables, nullptr);
    EXPECT_TRUE(DrvSendPage(surface));
    EXPECT_TRUE(DrvEndDoc(surface, 0));
    bench.Disable(d);
}

// A surface smaller than the page makes the engine draw the page in several
// bands; such a page is dropped whole, nothing is printed and nothing breaks.
TEST_F(BandFlow, PageInSeveralBandsIsRejected) {
    PDDevMode s = Settings(504);
    DHPDEV d = bench.Enable(&s);
    HSURF half = EngCreateBitmap(SIZEL{1568, 1000}, 1568 * 3, BMF_24BPP, 0, nullptr);
    SURFOBJ* surface = EngLockSurface(half);
    surface->dhpdev = d;
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(surface, &origin));
    // Bands run from the bottom up: 2128 lines in steps of 1000 begin at 2000, so three calls end
    // the page. The limit of ten keeps a page that never ends from hanging the test.
    EXPECT_EQ(origin.y, 2000);
    int bands = 0;
    while (origin.x != -1 && bands < 10) {
        EXPECT_TRUE(DrvNextBand(surface, &origin));
        ++bands;
    }
    EXPECT_EQ(bands, 3);
    EXPECT_TRUE(DrvEndDoc(surface, 0));
    EXPECT_EQ(test::DecodeStream(bench.Stream()).size(), 0u);
    EngDeleteSurface(half);
    bench.Disable(d);
}

TEST_F(BandFlow, ShortWriteStopsTheDocument) {
    bench.Spooler().LimitBytes(512 + 100);
    PDDevMode s = Settings(504);
    DHPDEV d = bench.Enable(&s);
    SURFOBJ* surface = bench.Surface(d);
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    EXPECT_FALSE(bench.PrintPage(d, PageFill(1)));
    EXPECT_EQ(bench.Stream().size(), 612u);
    // After the failure the document is dead: the next page and DrvEndDoc fail without trying the
    // spooler again, so the count of calls stays put.
    int calls = bench.Spooler().WriteCalls();
    EXPECT_FALSE(bench.PrintPage(d, PageFill(2)));
    EXPECT_FALSE(DrvEndDoc(surface, 0));
    EXPECT_EQ(bench.Spooler().WriteCalls(), calls);
    bench.Disable(d);
}

TEST_F(BandFlow, ResetMovesAWaitingPageWhenLayoutsMatch) {
    PDDevMode s = Settings(501);
    DHPDEV oldDevice = bench.Enable(&s);
    SURFOBJ* surface = bench.Surface(oldDevice);
    ASSERT_TRUE(DrvStartDoc(surface, nullptr, 1));
    ASSERT_TRUE(bench.PrintPage(oldDevice, PageFill(1)));
    ASSERT_EQ(Dev(oldDevice).pendingPages, 1);
    DHPDEV same = bench.Enable(&s);
    EXPECT_TRUE(DrvResetPDEV(oldDevice, same));
    // The page changes owner without being printed: it must be gone from the old device, or both
    // could print it. The sheet keeps its full two-page height of 2730 although it holds one page.
    EXPECT_EQ(Dev(oldDevice).pendingPages, 0);
    EXPECT_TRUE(Dev(oldDevice).pendingSheet.Empty());
    ASSERT_EQ(Dev(same).pendingPages, 1);
    EXPECT_EQ(Dev(same).pendingSheet.Height(), 2730);
    EXPECT_EQ(test::DecodeStream(bench.Stream()).size(), 0u);

    PDDevMode other = Settings(515);
    DHPDEV different = bench.Enable(&other);
    // Paper 515 has another layout, so the waiting page cannot move on; the reset prints it alone,
    // 1228 lines high, and leaves nothing pending in the device it came from.
    EXPECT_TRUE(DrvResetPDEV(same, different));
    EXPECT_EQ(Dev(same).pendingPages, 0);
    auto prints = test::DecodeStream(bench.Stream());
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].height, 1228);
    ExpectTurnedPage(prints[0], 0, 1, 1864);
    bench.Disable(different);
    bench.Disable(same);
    bench.Disable(oldDevice);
}

}  // namespace
