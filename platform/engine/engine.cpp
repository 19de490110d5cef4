/*
 * Keeps 24-bit bitmaps and palettes as heap objects behind opaque handles and copies stretched
 * pixels between bitmaps. EngCreateBitmap returns the address of a Surface as its handle;
 * EngLockSurface exposes the SURFOBJ inside, and EngStretchBlt works on those records. After
 * EngDeleteSurface both the handle and a pointer obtained by locking are dangling. The calls share
 * the single probe behind Engine(): its switches force failures, and its counters follow live
 * objects and stretches.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/memory/large_block.h"

namespace {

struct Surface {
    SURFOBJ obj{};
    LargeBlock memory;
    HDEV device = nullptr;
    bool banding = false;
};

struct Palette {
    ULONG mode = 0;
};

std::mutex engineLock;
ULONG nextUniq = 1;

Surface* AsSurface(HSURF handle) {
    return static_cast<Surface*>(handle);
}

}  // namespace

EngineProbe& Engine() {
    static EngineProbe probe;
    return probe;
}

HSURF EngCreateBitmap(SIZEL size, LONG lineBytes, ULONG format, FLONG flags, PVOID bits) {
    // Lines may be longer than their pixels but not shorter: for 5 pixels, 15 bytes and a padded
    // 16 pass, 14 fails.
    if (Engine().failCreateBitmap || format != BMF_24BPP || size.cx <= 0 || size.cy <= 0 ||
        lineBytes < size.cx * 3) {
        return nullptr;
    }
    auto surface = std::make_unique<Surface>();
    std::size_t bytes = static_cast<std::size_t>(lineBytes) * static_cast<std::size_t>(size.cy);
    // Memory passed in stays the caller's: surface->memory then remains empty, so deleting the
    // surface does not free it.
    BYTE* memory = static_cast<BYTE*>(bits);
    if (!memory) {
        surface->memory = LargeBlock(bytes);
        if (!surface->memory) return nullptr;
        memory = surface->memory.get();
        if (!(flags & BMF_NOZEROINIT)) std::memset(memory, 0, bytes);
    }
    SURFOBJ& obj = surface->obj;
    obj.hsurf = surface.get();
    obj.sizlBitmap = size;
    obj.cjBits = static_cast<ULONG>(bytes);
    obj.pvBits = memory;
    obj.iBitmapFormat = format;
    if (flags & BMF_TOPDOWN) {
        obj.pvScan0 = memory;
        obj.lDelta = lineBytes;
    } else {
        // Bottom-up, the top line lies last: 3 lines of 12 bytes give pvScan0 at memory + 24 and
        // lDelta -12. Adding lDelta thus moves one line down the picture in either layout.
        obj.pvScan0 = memory + static_cast<std::size_t>(lineBytes) * (size.cy - 1);
        obj.lDelta = -lineBytes;
    }
    {
        std::lock_guard guard(engineLock);
        obj.iUniq = nextUniq++;
    }
    ++Engine().liveSurfaces;
    // Ownership passes to the handle; EngDeleteSurface takes it back.
    return surface.release();
}

BOOL EngAssociateSurface(HSURF handle, HDEV device, FLONG) {
    if (!handle || Engine().failAssociate) return kFalse;
    AsSurface(handle)->device = device;
    return kTrue;
}

BOOL EngMarkBandingSurface(HSURF handle) {
    if (!handle) return kFalse;
    AsSurface(handle)->banding = true;
    return kTrue;
}

BOOL EngDeleteSurface(HSURF handle) {
    if (!handle) return kFalse;
    delete AsSurface(handle);
    --Engine().liveSurfaces;
    return kTrue;
}

SURFOBJ* EngLockSurface(HSURF handle) {
    return handle ? &AsSurface(handle)->obj : nullptr;
}

void EngUnlockSurface(SURFOBJ*) {}

DHPDEV EngSurfaceDevice(HSURF handle) {
    return handle ? AsSurface(handle)->device : nullptr;
}

HPALETTE EngCreatePalette(ULONG mode, ULONG, ULONG*, FLONG, FLONG, FLONG) {
    if (Engine().failCreatePalette) return nullptr;
    auto* palette = new (std::nothrow) Palette{mode};
    if (palette) ++Engine().livePalettes;
    return palette;
}

BOOL EngDeletePalette(HPALETTE palette) {
    if (!palette) return kFalse;
    delete static_cast<Palette*>(palette);
    --Engine().livePalettes;
    return kTrue;
}

ULONG EngPaletteMode(HPALETTE palette) {
    return palette ? static_cast<Palette*>(palette)->mode : 0;
}

namespace {

BYTE* PixelAt(SURFOBJ* s, LONG x, LONG y) {
    return static_cast<BYTE*>(s->pvScan0) + static_cast<std::ptrdiff_t>(y) * s->lDelta +
           static_cast<std::ptrdiff_t>(x) * 3;
}

// Source coordinate of destination index i for a span of n mapped onto m.
LONG MapNearest(LONG i, LONG destSpan, LONG sourceSpan) {
    // Takes the source pixel under the centre of the destination pixel, rounding down. Shrinking 4
    // to 2 picks 1 and 3; doubling 2 to 4 picks 0, 0, 1, 1.
    return static_cast<LONG>((static_cast<std::int64_t>(2 * i + 1) * sourceSpan) /
                             (2 * static_cast<std::int64_t>(destSpan)));
}

}  // namespace

BOOL EngStretchBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                   POINTL*, RECTL* destRect, RECTL* sourceRect, POINTL*, ULONG mode) {
    // Recorded ahead of the checks, so refused calls count too.
    Engine().lastStretchMode = mode;
    ++Engine().stretchCalls;
    if (!dest || !source || !destRect || !sourceRect) return kFalse;
    if (dest->iBitmapFormat != BMF_24BPP || source->iBitmapFormat != BMF_24BPP) return kFalse;
    RECTL d = *destRect, s = *sourceRect;
    LONG dw = d.right - d.left, dh = d.bottom - d.top;
    LONG sw = s.right - s.left, sh = s.bottom - s.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return kFalse;
    // A source rectangle reaching outside its bitmap is refused, whereas a destination that
    // overhangs is cut below. Mapping still counts from d.left and d.top: with d.left = -2, column
    // 0 takes index 2, so cutting does not shift the picture.
    if (s.left < 0 || s.top < 0 || s.right > source->sizlBitmap.cx ||
        s.bottom > source->sizlBitmap.cy) {
        return kFalse;
    }
    LONG y0 = std::max<LONG>(0, d.top), y1 = std::min<LONG>(dest->sizlBitmap.cy, d.bottom);
    LONG x0 = std::max<LONG>(0, d.left), x1 = std::min<LONG>(dest->sizlBitmap.cx, d.right);
    for (LONG y = y0; y < y1; ++y) {
        LONG sy = s.top + MapNearest(y - d.top, dh, sh);
        // With equal widths MapNearest returns its index unchanged, so neighbouring pixels stay
        // neighbours and a row needs no mapping.
        if (dw == sw && x0 == d.left) {
            std::memcpy(PixelAt(dest, x0, y), PixelAt(source, s.left + (x0 - d.left), sy),
                        static_cast<std::size_t>(x1 - x0) * 3);
            continue;
        }
        for (LONG x = x0; x < x1; ++x) {
            LONG sx = s.left + MapNearest(x - d.left, dw, sw);
            std::memcpy(PixelAt(dest, x, y), PixelAt(source, sx, sy), 3);
        }
    }
    return kTrue;
}

PVOID EngFindResource(HANDLE module, int id, int type, ULONG* size) {
    DWORD found = 0;
    const void* data = FindModuleResource(static_cast<HMODULE>(module), static_cast<DWORD>(type),
                                          static_cast<DWORD>(id), kLangEnglish, &found);
    if (size) *size = data ? found : 0;
    return const_cast<void*>(data);
}
