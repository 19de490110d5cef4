// The driver's three-dimensional colour table and the per-band colour
// conversion: the 17 x 17 x 17 table interpolated trilinearly in integers,
// then the per-channel output tables of the user's tone adjustment.
#pragma once

#include <cstddef>

#include "platform/engine/engine.h"
#include "platform/win_types.h"

struct PDDevice;

inline constexpr std::size_t kColorTableFileBytes = 14739;  // 17^3 entries x 3 bytes
inline constexpr const char* kColorTableFileName = "SVR47L01.LUT";
// The longest module path (and colour table path) taken, terminator included.
inline constexpr std::size_t kColorTablePathLimit = 260;

class CColorConv3D {
  public:
    CColorConv3D() = default;
    virtual ~CColorConv3D() = default;

    // Fills the grid from the file's bytes. The file lists blue slowest and
    // red fastest, each entry blue, green, red; the grid is [r][g][b] with
    // entries red, green, blue.
    void Load(const BYTE* bytes);
    // Replaces the three levels with the interpolated output.
    void Convert(BYTE& r, BYTE& g, BYTE& b);

    BYTE grid[17][17][17][3] = {};
    BYTE corners[8][3] = {};
};

// The two colour steps a device applies: its own table (chosen, and system
// colour management off) and the output tables (the adjustment is on).
bool UsesColorTable(const PDDevice& device);
bool UsesOutputTables(const PDDevice& device);

BOOL LoadColorTable(PDDevice* device);
void ConvertPixel(PDDevice* device, BYTE* pixel);
// Converts every pixel of the band surface in place: all lines of its height,
// each (3 x width + 3) & ~3 bytes from pvBits. FALSE when a colour object the
// device needs is missing or the surface's memory is smaller than its lines.
BOOL ConvertBand(PDDevice* device, SURFOBJ* surface);
