// The model's printer and paper records as they are stored in the drivers'
// resources (types 500 and 600): arrays of little-endian signed 16-bit words.
// Both driver libraries carry the same records; this file is their one
// definition.
#pragma once

#include <cstddef>
#include <span>

#include "platform/win_types.h"

inline constexpr DWORD kPrinterResourceType = 500;
inline constexpr DWORD kPaperResourceType = 600;
inline constexpr DWORD kGammaResourceType = 2002;
inline constexpr DWORD kPrinterResourceBase = 300;  // id = 300 + modelIndex
inline constexpr DWORD kPaperResourceBase = 199;    // id = paper code - 199
inline constexpr int kPaperNameBase = 436;          // string id = paper code - 436
inline constexpr int kModelNameBase = 15;           // string id = 15 + modelIndex
inline constexpr int kPortNameBase = 799;           // string id = 799 + modelIndex

struct PDPrinterInfo {
    SHORT defaultResX;
    SHORT defaultResY;
    SHORT maxCopies;
    SHORT reserved;
    SHORT paperCount;
    SHORT paperCodes[1];  // paperCount entries
};

struct PDResolutionEntry {
    SHORT pixelWidth;
    SHORT pixelHeight;
    SHORT resX;
    SHORT resY;
};

struct PDPaperInfo {
    SHORT paperCode;
    SHORT paperWidthMm;
    SHORT paperLengthMm;
    SHORT sizeWidthMm;
    SHORT sizeLengthMm;
    SHORT sizeWidthTenthInch;
    SHORT sizeLengthTenthInch;
    SHORT offsetPortraitX;
    SHORT offsetPortraitY;
    SHORT offsetLandscapeX;
    SHORT offsetLandscapeY;
    SHORT rotatePortrait;
    SHORT cutCode;
    SHORT twoUpMode;
    SHORT borderPlacement;
    SHORT borderOffsetDots;
    SHORT borderOffsetLines;
    SHORT printDots;
    SHORT printLines;
    SHORT resolutionCount;
    PDResolutionEntry resolutions[1];  // resolutionCount entries
};

static_assert(offsetof(PDPrinterInfo, paperCodes) == 10);
static_assert(offsetof(PDPaperInfo, resolutions) == 40);
static_assert(sizeof(PDPaperInfo) == 48);

// The stored records of the model, for the resource tables of the libraries.
struct StoredRecord {
    DWORD id;
    std::span<const SHORT> words;
};
std::span<const StoredRecord> PrinterRecords();
std::span<const StoredRecord> PaperRecords();

// The gamma table: 11 rows of 256 levels, row r for gamma step r - 5.
inline constexpr std::size_t kGammaTableSize = 11 * 256;
const BYTE* GammaTable();
