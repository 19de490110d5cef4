/*
 * Turns a complete settings record into the numbers a device works with, and packs those numbers
 * into the records the engine reads. BuildDevice fills the device in steps: page metrics from
 * paper size, resolution and scale, then the copied job settings, then the sheet size worked out
 * from those copies. FillGdiInfo and SurfaceBandLines read what BuildDevice stored, so it has to
 * run before them.
 */
#include "render/device_core.h"

#include <algorithm>
#include <cstring>

#include "common/record_codes.h"
#include "render/color_conversion.h"

namespace {

// Stored and merged records carry their scale unchecked: one outside the
// range the pages allow is held inside it, so the page metrics never divide
// by zero or grow beyond what the engine can hold.
LONG UsableScale(SHORT scale) {
    return ClampScale(scale);
}

// The scale is a percentage, so 25400 / 10 / 100 gives the 25.4 mm of an inch. For 1864 pixels at
// 300 dpi and scale 100 the steps give 157818, 15781 and 157 mm; at scale 50 the same pixels
// report 315 mm. The product is taken in 64 bits, and fractions are dropped.
LONG SizeMm(LONG pixels, LONG resolution, LONG scale) {
    if (resolution <= 0) return 0;
    return static_cast<LONG>(((static_cast<std::int64_t>(pixels) * 25400) / resolution / 10) /
                             scale);
}

// Dots of an offset in tenths of a millimetre; in 64 bits, as the product
// of two 16-bit fields and ten does not fit 32 bits (the quotient does).
LONG OffsetDots(SHORT tenthsMm, LONG resolution) {
    return static_cast<LONG>(static_cast<std::int64_t>(tenthsMm) * resolution * 10 / 254);
}

// Resolutions and paper sides are stored for portrait, so landscape swaps both pairs together;
// swapping one alone would mix the axes. The page size in pixels is taken as it stands.
void SetPageMetrics(PDDevice& device, const PDDevMode& settings) {
    const DEVMODEW& dm = settings.dm;
    bool portrait = Is(dm.dmOrientation, Orientation::Portrait);
    LONG rx = portrait ? dm.dmPrintQuality : dm.dmYResolution;
    LONG ry = portrait ? dm.dmYResolution : dm.dmPrintQuality;
    LONG pw = portrait ? dm.dmPaperWidth : dm.dmPaperLength;
    LONG pl = portrait ? dm.dmPaperLength : dm.dmPaperWidth;
    LONG scale = UsableScale(dm.dmScale);

    device.horzSizeMm = SizeMm(settings.pageWidthPx, rx, scale);
    device.vertSizeMm = SizeMm(settings.pageHeightPx, ry, scale);
    device.pageWidthPx = settings.pageWidthPx;
    device.pageHeightPx = settings.pageHeightPx;
    // Scaling lowers or raises the reported resolution while the pixel count stays the same: 300
    // dpi at scale 50 is reported as 150, which makes the page look twice as large to the
    // application.
    device.logPixelsX = rx * scale / 100;
    device.logPixelsY = ry * scale / 100;
    device.physOffset =
        POINTL{OffsetDots(settings.physOffsetX, rx), OffsetDots(settings.physOffsetY, ry)};
    // Paper sides are in tenths of a millimetre, 254 to the inch: 1520 at 300 dpi gives 1795 dots.
    device.physSize = SIZEL{pw * rx / 254, pl * ry / 254};
    // The setting describes portrait pages; a landscape page is already turned by a quarter, so it
    // needs the opposite answer.
    device.rotateBand = portrait ? settings.rotatePortrait != 0 : settings.rotatePortrait == 0;

    device.aspectX = device.aspectY = dm.dmPrintQuality;
    // The diagonal of the square pixel, with 1.414 for the root of two: 300 gives 424.
    device.aspectXY = dm.dmPrintQuality * 1414 / 1000;
    device.styleStepX = device.styleStepY = 1;
    device.styleStepDen = dm.dmPrintQuality / 25;
}

void CopySettings(PDDevice& device, const PDDevMode& settings) {
    device.copies = settings.dm.dmCopies;
    device.printDots = settings.printDots;
    device.printLines = settings.printLines;
    std::memcpy(&device.fineAdjust, &settings.fineAdjust, sizeof device.fineAdjust);
    std::memcpy(&device.colorAdjust, &settings.colorAdjust, sizeof device.colorAdjust);
    device.conversionTable = settings.conversionTable;
    device.sharpness = settings.sharpness;
    device.systemColor = Is(settings.colorMatching, ColorMatching::System) ? 1 : 0;
    device.colorCorrection = settings.colorCorrection;
    device.correctionRed = settings.correctionRed;
    device.correctionGreen = settings.correctionGreen;
    device.correctionBlue = settings.correctionBlue;
    device.printFinish = settings.printFinish;
    device.outputPlace = settings.outputPlace;
    device.cutCode = settings.cutCode;

    // PairsLoneLastAlone is split into plain Pairs and a separate flag, so later checks of the
    // device's mode need to test for Pairs alone.
    const bool loneLastAlone = Is(settings.twoUpMode, TwoUpMode::PairsLoneLastAlone);
    device.loneLastPageAlone = loneLastAlone ? kTrue : kFalse;
    device.twoUpMode = loneLastAlone ? Code(TwoUpMode::Pairs) : settings.twoUpMode;
    device.printSpeed = PrintedSpeed(settings);

    device.borderPlacement = settings.borderPlacement;
    device.borderOffsetDots = settings.borderOffsetDots;
    device.borderOffsetLines = settings.borderOffsetLines;
}

// Works from the device's copied fields, so CopySettings must have run. A canvas equals one print
// unless two prints share the sheet: two of 1228 lines and the gap of 38 take 2494 of the 2730
// lines, while two of 614 fill 1228 exactly with no gap.
void SetSheetLayout(PDDevice& device) {
    device.canvasWidth = device.printDots;
    device.canvasHeight = device.printLines;
    device.twoUpGap = 0;
    if (Is(device.twoUpMode, TwoUpMode::Pairs) && device.printDots == 1864) {
        if (device.printLines == 1228) {
            device.canvasHeight = 2730;
            device.twoUpGap = 38;
        } else if (device.printLines == 614) {
            device.canvasHeight = 1228;
        }
    }
}

}  // namespace

// Leaves the handles and the allocation list alone, as the caller sets several of them beforehand.
// writeOk has to start true because WriteBlock sends nothing once it is clear. Colour objects and
// images from earlier use are released, so the device starts with no page waiting.
void BuildDevice(PDDevice& device, const PDDevMode& settings) {
    device.signature = device.signatureEnd = kDeviceSignature;
    device.writeOk = kTrue;
    device.flags = 0;
    SetPageMetrics(device, settings);
    device.bandX = device.bandY = 0;
    CopySettings(device, settings);
    device.noFineImage = kTrue;
    device.pendingPages = 0;
    device.outputTables.reset();
    device.colorTable.reset();
    device.pageImage16.Free();
    device.pendingSheet.Free();
    SetSheetLayout(device);
}

GDIINFO FillGdiInfo(const PDDevice& device) {
    GDIINFO info{};
    info.ulVersion = GDI_DRIVER_VERSION;
    info.ulTechnology = DT_RASPRINTER;
    info.ulHorzSize = static_cast<ULONG>(device.horzSizeMm);
    info.ulVertSize = static_cast<ULONG>(device.vertSizeMm);
    info.ulHorzRes = static_cast<ULONG>(device.pageWidthPx);
    info.ulVertRes = static_cast<ULONG>(device.pageHeightPx);
    info.cBitsPixel = 24;
    info.cPlanes = 1;
    // Two to the power of 24, matching the 24 bits per pixel above.
    info.ulNumColors = 0x1000000;
    info.ulLogPixelsX = static_cast<ULONG>(device.logPixelsX);
    info.ulLogPixelsY = static_cast<ULONG>(device.logPixelsY);
    info.ulAspectX = static_cast<ULONG>(device.aspectX);
    info.ulAspectY = static_cast<ULONG>(device.aspectY);
    info.ulAspectXY = static_cast<ULONG>(device.aspectXY);
    info.xStyleStep = device.styleStepX;
    info.yStyleStep = device.styleStepY;
    info.denStyleStep = device.styleStepDen;
    info.ptlPhysOffset = device.physOffset;
    info.szlPhysSize = device.physSize;
    // Chromaticities and gammas carry four implied decimals: white is 0.3127, 0.3290 and each
    // gamma is 1.25.
    COLORINFO& c = info.ciDevice;
    c.Red = {6380, 3350, 0};
    c.Green = {2345, 6075, 0};
    c.Blue = {1410, 932, 0};
    c.Cyan = {2000, 2450, 0};
    c.Magenta = {5210, 2100, 0};
    c.Yellow = {4750, 5100, 0};
    c.AlignmentWhite = {3127, 3290, 0};
    c.RedGamma = c.GreenGamma = c.BlueGamma = 12500;
    c.MagentaInCyanDye = 585;
    c.YellowInCyanDye = 120;
    c.MagentaInYellowDye = 10000;
    info.ulPrimaryOrder = PRIMARY_ORDER_CBA;
    info.ulHTPatternSize = HT_PATSIZE_SUPERCELL_M;
    info.ulHTOutputFormat = HT_FORMAT_24BPP;
    return info;
}

// Character set 1 is the default set; pitch 2 asks for a variable-pitch font and 1 for a fixed
// one. The palette handle is passed on here, but the device keeps it and deletes it when disabled.
DEVINFO FillDevInfo(HPALETTE palette) {
    DEVINFO info{};
    info.lfDefaultFont.lfCharSet = 1;
    info.lfAnsiVarFont.lfCharSet = 1;
    info.lfAnsiVarFont.lfPitchAndFamily = 2;
    info.lfAnsiFixFont.lfCharSet = 1;
    info.lfAnsiFixFont.lfPitchAndFamily = 1;
    info.iDitherFormat = BMF_24BPP_DITHER;
    info.hpalDefault = palette;
    return info;
}

LONG SurfaceBandLines(const PDDevice& device) {
    if (device.pageWidthPx <= 0 || device.pageHeightPx <= 0) return 0;
    // 24 x width is the byte count of eight lines, so the band grows in steps of eight. At width
    // 1864 that is 44736 bytes, which fits 351 times and allows 2808 lines, so a 2730-line page
    // needs one band. Above 655360 pixels the quotient is 0, which DrvEnableSurface treats as
    // failure.
    LONG perBand = 8 * (0xF00000 / (24 * device.pageWidthPx));
    return std::min(device.pageHeightPx, perBand);
}

LONG SurfaceLineBytes(LONG width) {
    // Pads each line to the four-byte boundary that bitmaps use: width 1866 has 5598 bytes and
    // takes 5600.
    return (3 * width + 3) & ~3;
}
