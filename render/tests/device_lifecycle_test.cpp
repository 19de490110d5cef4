/*
 * Takes the driver through its entry points on a test bench and checks what each step leaves
 * behind. An enable is judged by two results: the GDIINFO handed back to the engine and the
 * PDDevice behind the opaque handle. Settings reach a device either as a record passed to the
 * bench or, when that pointer is null, as bytes stored with a printer added for the test. Refused
 * calls are told by their result and the last error code. Devices come from an enable and go
 * through a disable, surface before device, while the bench that owns module and spooler is still
 * alive.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/engine/engine.h"
#include "platform/system/last_error.h"
#include "render/band_flow.h"
#include "render/device_core.h"
#include "render/device_hooks.h"
#include "render/driver_entry.h"
#include "render/tests/driver_fixture.h"

namespace {

// The handle is the PDDevice pointer itself, so the reference is good only until the device is
// disabled.
PDDevice& Dev(DHPDEV d) {
    return *static_cast<PDDevice*>(d);
}

TEST(DriverEntry, EnableChecksEngineVersionAndSize) {
    struct Case {
        ULONG version;
        ULONG size;
        // Each refused row misses one condition: 0x30000 is below the lowest accepted version, and
        // 15 is one byte short of the 16 that the first row passes with. The last row shows that a
        // newer engine and a larger structure are accepted.
        bool ok;
    } cases[] = {
        {0x30100, 16, true}, {0x30000, 16, false}, {0x30100, 15, false}, {0x40000, 64, true}};
    for (const auto& c : cases) {
        DRVENABLEDATA data{};
        SetLastError(0);
        EXPECT_EQ(DrvEnableDriver(c.version, c.size, &data) != 0, c.ok) << std::hex << c.version;
        if (c.ok) {
            EXPECT_EQ(data.iDriverVersion, c.version);
            // An ASSERT, because entry 12 is read next and must exist. The table is not indexed by
            // function number: entry 1 already holds function 7, so the engine has to go by iFunc.
            ASSERT_EQ(data.c, 13u);
            EXPECT_EQ(data.pdrvfn[0].iFunc, 0u);
            EXPECT_EQ(data.pdrvfn[1].iFunc, 7u);
            EXPECT_EQ(data.pdrvfn[12].iFunc, 20u);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_BAD_DRIVER_LEVEL);
        }
    }
}

TEST(DriverEntry, QueryDriverInfo) {
    DWORD needed = 0;
    BYTE small[3];
    SetLastError(0);
    // One byte short of the 4-byte answer. The call must fail yet still report the size needed, so
    // that a caller can retry with a buffer that fits.
    EXPECT_FALSE(DrvQueryDriverInfo(1, small, 3, &needed));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    DWORD value = 0;
    EXPECT_TRUE(DrvQueryDriverInfo(1, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    // The buffer is large enough here, so the refusal can come only from the query number. The
    // error differs from the one left above, which makes a stale code visible.
    EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DeviceLifecycle, PortraitTenByFifteenMetrics) {
    test::DriverBench bench;
    GDIINFO gdi{};
    DHPDEV d = bench.Enable(nullptr, &gdi);
    ASSERT_NE(d, nullptr);
    // Pixels and millimetres describe the same printable area, with the fraction dropped: 1228 x
    // 25.4 / 300 = 103.97 gives 103, and 1864 x 25.4 / 300 = 157.8 gives 157.
    EXPECT_EQ(gdi.ulHorzRes, 1228u);
    EXPECT_EQ(gdi.ulVertRes, 1864u);
    EXPECT_EQ(gdi.ulHorzSize, 103u);
    EXPECT_EQ(gdi.ulVertSize, 157u);
    EXPECT_EQ(gdi.ulLogPixelsX, 300u);
    EXPECT_EQ(gdi.ulLogPixelsY, 300u);
    // The diagonal of the two resolutions: the root of 300² + 300² is 424.26, cut to 424.
    EXPECT_EQ(gdi.ulAspectXY, 424u);
    EXPECT_EQ(gdi.denStyleStep, 12);
    EXPECT_EQ(gdi.szlPhysSize.cx, 1240);
    EXPECT_EQ(gdi.szlPhysSize.cy, 1866);
    EXPECT_EQ(gdi.ptlPhysOffset.x, 0);
    EXPECT_EQ(gdi.cBitsPixel, 24u);
    EXPECT_EQ(gdi.ulNumColors, 0x1000000u);
    EXPECT_EQ(gdi.ciDevice.Blue.y, 932);
    EXPECT_EQ(gdi.ciDevice.MagentaInYellowDye, 10000);
    EXPECT_EQ(gdi.ulHTPatternSize, 17u);
    const PDDevice& dev = Dev(d);
    // A portrait page is turned for printing, so the canvas width is the page height, 1864, and
    // not its width.
    EXPECT_TRUE(dev.rotateBand);
    EXPECT_EQ(dev.canvasWidth, 1864);
    EXPECT_EQ(dev.canvasHeight, 2730);
    EXPECT_EQ(dev.twoUpGap, 38);
    EXPECT_TRUE(dev.loneLastPageAlone);
    EXPECT_EQ(dev.twoUpMode, 1);
    SURFOBJ* surface = bench.Surface(d);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->sizlBitmap.cx, 1228);
    EXPECT_EQ(surface->sizlBitmap.cy, 1864);
    // 1228 pixels x 3 bytes = 3684, already a multiple of 4 and so without padding. The negative
    // sign means a bottom-up bitmap: the next line down lies at a lower address.
    EXPECT_EQ(surface->lDelta, -3684);
    bench.Disable(d);
}

TEST(DeviceLifecycle, LandscapeAndWhiteBorderGeometry) {
    test::DriverBench bench;
    PDDevMode landscape = bench.Defaults();
    landscape.dm.dmOrientation = 2;
    GDIINFO gdi{};
    DHPDEV d = bench.Enable(&landscape, &gdi);
    ASSERT_NE(d, nullptr);
    // Orientation 2 swaps both axes of every metric below, and the band then needs no turning.
    EXPECT_EQ(gdi.ulHorzRes, 1864u);
    EXPECT_EQ(gdi.ulVertRes, 1228u);
    EXPECT_EQ(gdi.ulHorzSize, 157u);
    EXPECT_EQ(gdi.ulVertSize, 103u);
    EXPECT_EQ(gdi.szlPhysSize.cx, 1866);
    EXPECT_EQ(gdi.szlPhysSize.cy, 1240);
    EXPECT_FALSE(Dev(d).rotateBand);
    bench.Disable(d);

    PDDevMode border = bench.Defaults();
    border.dm.dmPaperSize = 520;
    d = bench.Enable(&border, &gdi);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gdi.ptlPhysOffset.x, 82);
    EXPECT_EQ(gdi.ptlPhysOffset.y, 94);
    EXPECT_EQ(Dev(d).canvasWidth, 1864);
    EXPECT_EQ(Dev(d).canvasHeight, 1228);
    // The portrait page is turned, so its vertical offset of 94 becomes the offset in dots along
    // the 1864-wide canvas. The offset in lines is a value of its own, 71, and not the horizontal
    // 82.
    EXPECT_EQ(Dev(d).borderOffsetDots, 94);
    EXPECT_EQ(Dev(d).borderOffsetLines, 71);
    bench.Disable(d);
}

TEST(DeviceLifecycle, FinishNeverPrintsAtFineSpeed) {
    test::DriverBench bench;
    for (SHORT finish : {0, 1}) {
        PDDevMode settings = bench.Defaults();
        settings.printSpeed = 0;
        settings.printFinish = finish;
        DHPDEV d = bench.Enable(&settings);
        ASSERT_NE(d, nullptr);
        // Speed 0 is Fine. Without the finish it stays 0, and with the finish it is raised to 1,
        // so the expected speed happens to equal the finish value of the loop.
        EXPECT_EQ(Dev(d).printSpeed, finish);
        bench.Disable(d);
    }
}

TEST(DeviceLifecycle, DevicesShareNothingButTheModule) {
    test::DriverBench bench;
    DHPDEV first = bench.Enable(nullptr);
    PDDevMode landscape = bench.Defaults();
    landscape.dm.dmOrientation = 2;
    DHPDEV second = bench.Enable(&landscape);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(Dev(first).module, Dev(second).module);
    EXPECT_EQ(Dev(first).pageWidthPx, 1228);
    // Disabling the second device must not release the module or alter the first one's page: the
    // path lookup and the width are checked while the first is still enabled.
    bench.Disable(second);
    std::filesystem::path path;
    EXPECT_TRUE(GetModuleFilePath(Dev(first).module, path));
    EXPECT_EQ(Dev(first).pageWidthPx, 1228);
    bench.Disable(first);
}

TEST(DeviceLifecycle, InvalidDevicesAreRefused) {
    // A non-null pointer that no enable returned, so a null check alone would not refuse it.
    PDDevice bogus;
    SetLastError(0);
    EXPECT_EQ(DrvEnableSurface(&bogus), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DrvResetPDEV(&bogus, nullptr));
    DrvDisableSurface(nullptr);
    DrvCompletePDEV(nullptr, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DeviceLifecycle, StretchOntoTheSurfaceAlwaysDeletesLines) {
    test::DriverBench bench;
    DHPDEV d = bench.Enable(nullptr);
    SURFOBJ* surface = bench.Surface(d);
    std::vector<BYTE> pixels(12 * 2, 0x40);
    HSURF source = EngCreateBitmap(SIZEL{4, 2}, 12, BMF_24BPP, BMF_TOPDOWN, pixels.data());
    RECTL dest{0, 0, 8, 4}, src{0, 0, 4, 2};
    EXPECT_TRUE(DrvStretchBlt(surface, EngLockSurface(source), nullptr, nullptr, nullptr, nullptr,
                              nullptr, &dest, &src, nullptr, HALFTONE));
    EXPECT_EQ(Engine().lastStretchMode, COLORONCOLOR);
    EXPECT_EQ(static_cast<BYTE*>(surface->pvScan0)[0], 0x40);
    EngDeleteSurface(source);
    bench.Disable(d);
}

// A stored record is used unchecked: a scale or resolution of 0 must still
// give defined page metrics.
TEST(DeviceLifecycle, StoredRecordWithZeroScaleAndResolution) {
    test::DriverBench bench;
    PDDevMode stored = bench.Defaults();
    stored.dm.dmScale = 0;
    stored.dm.dmPrintQuality = 0;
    stored.dm.dmYResolution = 0;
    // The spooler keeps the record as plain bytes, hence the copy of the whole structure, private
    // fields included.
    std::vector<BYTE> bytes(sizeof stored);
    std::memcpy(bytes.data(), &stored, sizeof stored);
    bench.Spooler().AddPrinter(PrinterRecord{u"Stored", u"TREMONTANE SVR47D", u"USB002", bytes, 0},
                               std::make_unique<MemorySink>());
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Stored", &printer, nullptr));
    GDIINFO gdi{};
    DEVINFO devInfo{};
    // Called directly because the bench's Enable would use its own printer. The null first
    // argument leaves the record stored with this printer as the source of the settings.
    DHPDEV d =
        DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi),
                      sizeof devInfo, &devInfo, nullptr, nullptr, printer);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gdi.ulHorzSize, 0u);
    EXPECT_EQ(gdi.ulLogPixelsX, 0u);
    EXPECT_EQ(EngPaletteMode(devInfo.hpalDefault), PAL_BGR);
    // No surface was made for this device, so disabling the device is enough.
    DrvDisablePDEV(d);
    ClosePrinter(printer);
}

// The fields a stored record derives from its paper come from the tables
// again; hostile ones would overflow the offsets and size a sheet of
// gigabytes.
TEST(DeviceLifecycle, StoredRecordDerivedFieldsAreDerivedAgain) {
    test::DriverBench bench;
    PDDevMode stored = bench.Defaults();
    stored.pageWidthPx = stored.pageHeightPx = 30000;
    stored.printDots = stored.printLines = 30000;
    stored.physOffsetX = stored.physOffsetY = 32767;
    stored.twoUpMode = 1;
    std::vector<BYTE> bytes(sizeof stored);
    std::memcpy(bytes.data(), &stored, sizeof stored);
    bench.Spooler().AddPrinter(PrinterRecord{u"Stored", u"TREMONTANE SVR47D", u"USB002", bytes, 0},
                               std::make_unique<MemorySink>());
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Stored", &printer, nullptr));
    // Both start zeroed, so fields the driver does not write compare equal in the memcmp below.
    GDIINFO hostile{}, clean{};
    DHPDEV d =
        DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof hostile,
                      reinterpret_cast<ULONG*>(&hostile), 0, nullptr, nullptr, nullptr, printer);
    ASSERT_NE(d, nullptr);
    const PDDevMode defaults = bench.Defaults();
    // The reference goes through the bench with an explicit record of defaults. Equal metrics then
    // mean that none of the altered fields reached the page geometry.
    DHPDEV reference = bench.Enable(&defaults, &clean);
    EXPECT_EQ(std::memcmp(&hostile, &clean, sizeof hostile), 0);
    const auto* device = static_cast<PDDevice*>(d);
    const auto* expected = static_cast<PDDevice*>(reference);
    EXPECT_EQ(device->canvasWidth, expected->canvasWidth);
    EXPECT_EQ(device->canvasHeight, expected->canvasHeight);
    EXPECT_EQ(device->twoUpMode, expected->twoUpMode);
    bench.Disable(reference);
    DrvDisablePDEV(d);
    ClosePrinter(printer);
}

// The settings merge takes any scale; the device divides by it and sizes
// its metrics with it only inside 25..400, the range the pages accept.
TEST(DeviceLifecycle, ScalesOutsideTheAcceptedRangeGiveTheNearestEndsMetrics) {
    test::DriverBench bench;
    auto metrics = [&](SHORT scale) {
        PDDevMode settings = bench.Defaults();
        settings.dm.dmScale = scale;
        GDIINFO gdi{};
        DHPDEV d = bench.Enable(&settings, &gdi);
        EXPECT_NE(d, nullptr) << scale;
        // An ASSERT cannot be used in a lambda that returns a value, so a failed enable is
        // recorded above and the zeroed metrics are returned.
        if (!d) return gdi;
        EXPECT_NE(bench.Surface(d), nullptr) << scale;
        bench.Disable(d);
        return gdi;
    };
    const GDIINFO smallest = metrics(25), largest = metrics(400);
    // The logical resolution follows the scale: 300 x 25 / 100 = 75 and 300 x 400 / 100 = 1200.
    EXPECT_EQ(smallest.ulLogPixelsX, 75u);
    EXPECT_EQ(largest.ulLogPixelsX, 1200u);
    // 24 here and 401 below sit one step outside the range; the others cover zero, negatives and
    // both ends of SHORT.
    for (SHORT scale : {SHORT{0}, SHORT{-1}, SHORT{24}, SHORT{-32768}}) {
        GDIINFO gdi = metrics(scale);
        EXPECT_EQ(std::memcmp(&gdi, &smallest, sizeof gdi), 0) << scale;
    }
    for (SHORT scale : {SHORT{401}, SHORT{32767}}) {
        GDIINFO gdi = metrics(scale);
        EXPECT_EQ(std::memcmp(&gdi, &largest, sizeof gdi), 0) << scale;
    }
}

TEST(DeviceCore, OffsetsOfExtremeRecordsDoNotOverflow) {
    PDDevMode settings{};
    settings.dm.dmOrientation = 1;
    settings.dm.dmPrintQuality = settings.dm.dmYResolution = 32767;
    settings.dm.dmScale = 100;
    settings.physOffsetX = 32767;
    settings.physOffsetY = -32768;
    PDDevice device{};
    // Called without a bench, since building the device needs nothing but the record.
    BuildDevice(device, settings);
    // 32767 x 32767 / 25.4 = 42270720.04 and -32768 x 32767 / 25.4 = -42272010.08, both cut toward
    // zero. The results fit 32 bits, but the product times ten, as a division by 254 needs, does
    // not.
    EXPECT_EQ(device.physOffset.x, 42270720);
    EXPECT_EQ(device.physOffset.y, -42272010);
}

}  // namespace
