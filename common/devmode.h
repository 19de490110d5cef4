// The print settings record: the public wide-character DEVMODE followed by
// the driver's private extension, 2364 bytes, byte-packed, little-endian.
// Several private fields lie at odd offsets.
#pragma once

#include <cstddef>

#include "common/color_adjust.h"
#include "platform/devmodew.h"

// HasRecordSignature compares the next four values for equality, so changing one makes it refuse
// records written with the old value.
inline constexpr WORD kSpecVersion = 0x0401;
inline constexpr WORD kDriverVersion = 0x0500;
inline constexpr WORD kPublicSize = 220;
inline constexpr WORD kDriverExtra = 2144;
// The public part plus the private extension: 220 + 2144 = 2364.
inline constexpr std::size_t kDevModeSize = 2364;
inline constexpr DWORD kDevModeFields = 0x01806F13;

#pragma pack(push, 1)
// The public part comes first, so the record and its DEVMODEW share one address and the private
// fields start at 220, the value of kPublicSize.
struct PDDevMode {
    DEVMODEW dm;
    SHORT modelIndex;
    SHORT paperCode;
    SHORT pageWidthPx;
    SHORT pageHeightPx;
    SHORT printDots;
    SHORT printLines;
    SHORT rotatePortrait;
    SHORT physOffsetX;
    SHORT physOffsetY;
    SHORT sharpness;
    PDFineAdjust fineAdjust;
    // The 2067 bytes of fineAdjust push this record to the odd offset 240 + 2067 = 2307. Its SHORT
    // arrays are then odd too, gamma at 2311, so a plain SHORT pointer to them would be
    // misaligned.
    PDColorAdjust colorAdjust;
    // One byte at 2329 brings the SHORT fields that follow back to even offsets, from 2330 on.
    BYTE reserved1;
    SHORT colorMatching;
    SHORT conversionTable;
    SHORT colorCorrection;
    SHORT correctionRed;
    SHORT correctionGreen;
    SHORT correctionBlue;
    SHORT printFinish;
    SHORT finishType;
    SHORT outputPlace;
    SHORT cutCode;
    SHORT twoUpMode;
    SHORT printSpeed;
    SHORT acceptSingle;
    SHORT borderPlacement;
    SHORT borderOffsetDots;
    SHORT borderOffsetLines;
    BYTE reserved2[2];
};
#pragma pack(pop)

// These checks stop the build when a field is added, resized or moved. The size alone would not
// show two SHORT fields changing places, but their offsets do.
static_assert(sizeof(PDDevMode) == kDevModeSize);
static_assert(offsetof(PDDevMode, modelIndex) == 220);
static_assert(offsetof(PDDevMode, paperCode) == 222);
static_assert(offsetof(PDDevMode, pageWidthPx) == 224);
static_assert(offsetof(PDDevMode, pageHeightPx) == 226);
static_assert(offsetof(PDDevMode, printDots) == 228);
static_assert(offsetof(PDDevMode, printLines) == 230);
static_assert(offsetof(PDDevMode, rotatePortrait) == 232);
static_assert(offsetof(PDDevMode, physOffsetX) == 234);
static_assert(offsetof(PDDevMode, physOffsetY) == 236);
static_assert(offsetof(PDDevMode, sharpness) == 238);
static_assert(offsetof(PDDevMode, fineAdjust) == 240);
// A change in the size of PDFineAdjust shows up here first, as every later offset depends on it.
static_assert(offsetof(PDDevMode, colorAdjust) == 2307);
static_assert(offsetof(PDDevMode, reserved1) == 2329);
static_assert(offsetof(PDDevMode, colorMatching) == 2330);
static_assert(offsetof(PDDevMode, conversionTable) == 2332);
static_assert(offsetof(PDDevMode, colorCorrection) == 2334);
static_assert(offsetof(PDDevMode, correctionRed) == 2336);
static_assert(offsetof(PDDevMode, correctionGreen) == 2338);
static_assert(offsetof(PDDevMode, correctionBlue) == 2340);
static_assert(offsetof(PDDevMode, printFinish) == 2342);
static_assert(offsetof(PDDevMode, finishType) == 2344);
static_assert(offsetof(PDDevMode, outputPlace) == 2346);
static_assert(offsetof(PDDevMode, cutCode) == 2348);
static_assert(offsetof(PDDevMode, twoUpMode) == 2350);
static_assert(offsetof(PDDevMode, printSpeed) == 2352);
static_assert(offsetof(PDDevMode, acceptSingle) == 2354);
static_assert(offsetof(PDDevMode, borderPlacement) == 2356);
static_assert(offsetof(PDDevMode, borderOffsetDots) == 2358);
static_assert(offsetof(PDDevMode, borderOffsetLines) == 2360);
// The last two bytes fill 2362 and 2363, which brings the record to its full 2364.
static_assert(offsetof(PDDevMode, reserved2) == 2362);

// True when the DEVMODE carries the record signature (spec version, driver
// version, public size and private size all ours).
bool HasRecordSignature(const DEVMODEW& dm);
