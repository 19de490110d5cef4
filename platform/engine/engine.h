// The graphics engine services a printer graphics driver calls: bitmaps and
// banding surfaces, palettes, stretch-blt and the resource finder, with the
// records the driver and the engine exchange.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>

#include "platform/module/module.h"
#include "platform/win_types.h"

using HSURF = void*;
using DHPDEV = void*;
using DHSURF = void*;
using HDEV = void*;
using HPALETTE = void*;

// Bitmap formats and creation flags.
inline constexpr ULONG BMF_24BPP = 4;
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;
// Surface hooks.
inline constexpr FLONG HOOK_STRETCHBLT = 0x0004;
// Palette modes.
inline constexpr ULONG PAL_INDEXED = 0x1;
inline constexpr ULONG PAL_BITFIELDS = 0x2;
inline constexpr ULONG PAL_RGB = 0x4;
inline constexpr ULONG PAL_BGR = 0x8;
// Stretch modes.
inline constexpr ULONG BLACKONWHITE = 1;
inline constexpr ULONG WHITEONBLACK = 2;
inline constexpr ULONG COLORONCOLOR = 3;
inline constexpr ULONG HALFTONE = 4;

struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;
    PVOID pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

struct CLIPOBJ;
struct XLATEOBJ;
struct COLORADJUSTMENT;

// Creates a bitmap of `size` pixels with lines of `lineBytes` bytes. The
// engine allocates the memory (zero-filled unless BMF_NOZEROINIT). Without
// BMF_TOPDOWN the bitmap is stored bottom-up: pvBits is the start of the
// memory (the bottom line), pvScan0 the top line and lDelta negative.
HSURF EngCreateBitmap(SIZEL size, LONG lineBytes, ULONG format, FLONG flags, PVOID bits);
BOOL EngAssociateSurface(HSURF surface, HDEV device, FLONG hooks);
BOOL EngMarkBandingSurface(HSURF surface);
BOOL EngDeleteSurface(HSURF surface);
SURFOBJ* EngLockSurface(HSURF surface);
void EngUnlockSurface(SURFOBJ* surface);
// The device a surface was associated with (its driver's device record).
DHPDEV EngSurfaceDevice(HSURF surface);

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green,
                          FLONG blue);
BOOL EngDeletePalette(HPALETTE palette);
ULONG EngPaletteMode(HPALETTE palette);

// Stretches the source rectangle onto the destination rectangle of 24-bit
// surfaces. COLORONCOLOR (and every mode other than HALFTONE) picks the
// nearest source pixel, deleting lines; HALFTONE averages the covered area.
BOOL EngStretchBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                   COLORADJUSTMENT* colorAdjustment, POINTL* halftoneOrigin, RECTL* destRect,
                   RECTL* sourceRect, POINTL* maskOrigin, ULONG mode);

// The resource finder the driver uses on its own module image: a pointer to
// resource (type, id) in the module and its size, or null.
PVOID EngFindResource(HANDLE module, int id, int type, ULONG* size);

// Counters and fault switches for tests of the drivers; the jobs of several
// threads count at once.
struct EngineProbe {
    std::atomic<ULONG> lastStretchMode = 0;
    std::atomic<int> stretchCalls = 0;
    std::atomic<int> liveSurfaces = 0;
    std::atomic<int> livePalettes = 0;
    std::atomic<bool> failCreateBitmap = false;
    std::atomic<bool> failAssociate = false;
    std::atomic<bool> failCreatePalette = false;
};
EngineProbe& Engine();
