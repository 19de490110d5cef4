// The records a printer graphics driver hands the engine when it is enabled:
// the hook table, the enable data, GDIINFO with its COLORINFO, and DEVINFO.
// Field widths are those of the Windows definitions.
#pragma once

#include "platform/engine/engine.h"
#include "platform/win_types.h"

using PFN = void (*)();

// pfn has a generic signature and must be cast back to the hook's real type before a call; calling
// it as a PFN with other parameters is undefined.
struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};

// Holds only a pointer to the hook table, so the table must live as long as hooks are looked up
// through this record.
struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

// Engine indexes of the hooks.
inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
// The indexes have gaps, such as 4 to 7 and 7 to 20, so a hook is found by comparing iFunc, not by
// its position in the table.
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;

// The values rise with the version, so a minimum can be tested with >=: 0x30100 meets a demand for
// 0x30000, 0x20000 does not.
inline constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x20000;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x30000;
inline constexpr ULONG DDI_DRIVER_VERSION_NT5_01 = 0x30100;
inline constexpr ULONG GDI_DRIVER_VERSION = 0x500;

inline constexpr DWORD DRVQUERY_USERMODE = 1;

using LDECI4 = LONG;

// LDECI4 is fixed-point with four decimal places: 0.3127 is held as 3127. Note that y and Y are
// separate members.
struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};

struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
    ULONG xPanningAlignment;
    ULONG yPanningAlignment;
    ULONG cxHTPat;
    ULONG cyHTPat;
    // Copying a GDIINFO copies these pointers and not the bytes behind them, which must outlive
    // each copy in use.
    BYTE* pHTPatA;
    BYTE* pHTPatB;
    BYTE* pHTPatC;
    ULONG flShadeBlend;
    ULONG ulPhysicalPixelCharacteristics;
    ULONG ulPhysicalPixelGamma;
};

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[32];
};
// Five LONGs, eight BYTEs and 32 WCHARs give 20 + 8 + 64 = 92, which leaves no room for padding.
static_assert(sizeof(LOGFONTW) == 92);

struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    // A handle such as EngCreatePalette returns. Copies of the record share it, so
    // EngDeletePalette must run once for the palette, not once per copy.
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};

inline constexpr ULONG DT_RASPRINTER = 2;
inline constexpr ULONG PRIMARY_ORDER_CBA = 4;
inline constexpr ULONG HT_PATSIZE_SUPERCELL_M = 17;
inline constexpr ULONG HT_FORMAT_24BPP = 6;
inline constexpr ULONG BMF_24BPP_DITHER = 5;
