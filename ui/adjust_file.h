// The colour adjust file (*.svr): a whole colour adjustment, fine curves
// included, as the Color Adjust page loads and saves it. Exactly 2873 bytes,
// little-endian, no padding. The file groups each "Same" flag with its three
// values and orders the groups gamma, brightness, contrast, and holds the
// fine channels as All, Red, Green, Blue; the settings record orders both
// differently. The three output tables are written for other readers of the
// file; loading ignores them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>

#include "common/color_adjust.h"
#include "common/tone_curves.h"
#include "platform/win_types.h"

inline constexpr std::size_t kAdjustFileSize = 2873;
inline constexpr BYTE kAdjustFileSignature[8] = {0x53, 0x56, 0x7F, 0x1A, 0x33, 0x35, 0x20, 0x20};

#pragma pack(push, 1)
struct PDAdjustFileImage {
    BYTE signature[8];
    BYTE reserved[8];        // zero
    BYTE tables[3][256];     // red, green, blue output tables of the saved adjustment
    BYTE adjustOn;           // 784
    BYTE sameGamma;          // 785
    SHORT gamma[3];          // 786
    BYTE sameBrightness;     // 792
    SHORT brightness[3];     // 793, at odd offsets
    BYTE sameContrast;       // 799
    SHORT contrast[3];       // 800
    BYTE fineOn;             // 806
    BYTE eachColor;          // 807
    BYTE shownChannel;       // 808
    PDFineChannel slots[4];  // 809: All Color, Red, Green, Blue
};
#pragma pack(pop)

static_assert(sizeof(PDAdjustFileImage) == kAdjustFileSize);
static_assert(offsetof(PDAdjustFileImage, reserved) == 8);
static_assert(offsetof(PDAdjustFileImage, tables) == 16);
static_assert(offsetof(PDAdjustFileImage, adjustOn) == 784);
static_assert(offsetof(PDAdjustFileImage, sameGamma) == 785);
static_assert(offsetof(PDAdjustFileImage, gamma) == 786);
static_assert(offsetof(PDAdjustFileImage, sameBrightness) == 792);
static_assert(offsetof(PDAdjustFileImage, brightness) == 793);
static_assert(offsetof(PDAdjustFileImage, sameContrast) == 799);
static_assert(offsetof(PDAdjustFileImage, contrast) == 800);
static_assert(offsetof(PDAdjustFileImage, fineOn) == 806);
static_assert(offsetof(PDAdjustFileImage, eachColor) == 807);
static_assert(offsetof(PDAdjustFileImage, shownChannel) == 808);
static_assert(offsetof(PDAdjustFileImage, slots) == 809);
static_assert(offsetof(PDAdjustFileImage, slots) + 3 * sizeof(PDFineChannel) == 2357);

// Record channel held in file slot `slot`: slot 0 is All Color (record
// channel 3), slots 1..3 are red, green, blue (record channels 0..2).
constexpr int RecordChannelOfSlot(int slot) {
    return slot == 0 ? kFineChannelAll : slot - 1;
}

// The image of a file: signature, zero bytes, the given output tables, then
// the two records' fields in the file's order.
void BuildAdjustFileImage(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                          std::span<const BYTE, kOutputTablesSize> tables,
                          PDAdjustFileImage& image);
// The same, with the output tables computed from the two records.
void BuildAdjustFileImage(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                          PDToneCurves& curves, HMODULE module, PDAdjustFileImage& image);
// The two records a file holds, with the channel order changed back. The
// values are taken as the file gives them.
void TakeAdjustFileImage(const PDAdjustFileImage& image, PDColorAdjust& adjust, PDFineAdjust& fine);

// What the page's controls make of loaded values: check boxes hold 0 or 1,
// spinners keep each value within its range, and a checked Same box gives
// green and blue the red value.
void SettleLoadedAdjust(PDColorAdjust& adjust);

inline constexpr int kGammaMin = -5;
inline constexpr int kGammaMax = 5;
inline constexpr int kLevelShiftMin = -128;  // brightness and contrast
inline constexpr int kLevelShiftMax = 128;

enum class AdjustFileRead {
    Loaded,
    CannotOpen,      // missing, unreadable or not a regular file
    TooShort,        // fewer than 2873 bytes
    OtherSignature,  // not the signature of an adjust file
};
// Reads the first 2873 bytes of `path`; bytes after them are ignored. `image`
// changes only when the file loads.
AdjustFileRead ReadAdjustFile(const std::string& path, PDAdjustFileImage& image);

// The write call a save goes through; tests put a failing one in its place.
using FileWriteCall = ssize_t (*)(int fd, const void* bytes, std::size_t count);
// Writes the image under a temporary name beside `path` and renames it over
// `path` once it is whole: a save that fails part-way leaves the former file
// (or none) and no partial file that could load. `error` names the fault.
bool WriteAdjustFile(const std::string& path, const PDAdjustFileImage& image, std::string& error,
                     FileWriteCall write = nullptr);
