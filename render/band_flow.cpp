#include "render/band_flow.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/tone_curves.h"
#include "platform/system/last_error.h"
#include "render/band_turn.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/print_preparation.h"

namespace {

// Three tables of 256 bytes, for red, green and blue in that order, as ConvertPixel indexes them.
constexpr std::size_t kOutputTablesBytes = 768;
std::atomic<long> preparations{0};

// Every hook gets its device here. On a null surface or an invalid device the last error is set
// and the hook returns kFalse.
PDDevice* SurfaceDevice(SURFOBJ* pso) {
    PDDevice* device = pso ? static_cast<PDDevice*>(pso->dhpdev) : nullptr;
    if (!IsValidDevice(device)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return device;
}

bool InDocument(const PDDevice& device) {
    return (device.flags & kFlagInDocument) != 0;
}

void WhitenSurface(SURFOBJ* pso) {
    if (pso->pvBits) std::memset(pso->pvBits, 0xFF, pso->cjBits);
}

// Rounds up, for positive values: 2500 columns in bands of 1000 give (2500 + 999) / 1000 = 3
// bands.
LONG CeilDiv(LONG a, LONG b) {
    return (a + b - 1) / b;
}

// Acts once per page: the flag is cleared first, so DrvSendPage finds nothing left to do after
// DrvNextBand has closed the page on its last band.
void ClosePage(PDDevice& device) {
    if (device.flags & kFlagPageOpen) {
        device.flags &= ~kFlagPageOpen;
        EndPageColor(&device);
    }
}

// A band on its way onto a canvas: as drawn, or turned a quarter turn when
// the paper lies across the feed direction. Turning straight into the canvas
// saves a turned copy of every band.
struct BandSource {
    // A reference, so the image must outlive this object.
    const PDImage& band;
    bool turn;

    RECTL Rect() const { return turn ? TurnedRect(band) : band.rect; }

    // Copies the part of the band, placed at `placed` in page coordinates,
    // that falls inside the canvas; the rest is dropped and the canvas stays
    // white.
    void PlaceInto(const RECTL& placed, PDImage& canvas) const {
        if (turn) {
            TurnBandClockwiseInto(band, placed, canvas);
            return;
        }
        // Clips to the overlap of both rectangles. With placed.left at -10 and the canvas starting
        // at 0, copying starts 10 pixels, or 30 bytes, into each band line.
        LONG left = std::max(placed.left, canvas.rect.left);
        LONG right = std::min(placed.right, canvas.rect.right);
        LONG top = std::max(placed.top, canvas.rect.top);
        LONG bottom = std::min(placed.bottom, canvas.rect.bottom);
        if (left >= right || top >= bottom) return;
        std::size_t bytes = static_cast<std::size_t>(right - left) * 3;
        for (LONG y = top; y < bottom; ++y) {
            const BYTE* from = band.Line(y - placed.top) + (left - placed.left) * 3;
            BYTE* to = canvas.Line(y - canvas.rect.top) + (left - canvas.rect.left) * 3;
            std::memcpy(to, from, bytes);
        }
    }
};

RECTL Moved(const RECTL& r, LONG dx, LONG dy) {
    return RECTL{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// Only the sign of strideSign is meant to matter; callers pass the band's stride so that the
// canvas keeps the band's line order.
bool NewWhiteImage(PDImage& image, LONG width, LONG height, LONG strideSign) {
    return AllocateSheet(image, RECTL{0, 0, width, height}, strideSign, 0xFF);
}

// Prepares `image8` into the device's 16-bit image and sends it `copies` times.
// `owner`, when given, holds image8's memory and is freed as soon as the
// 16-bit image no longer needs it.
bool PrepareAndSend(PDDevice& device, const PDImage& image8, int copies, PDImage* owner) {
    device.pageImage16.Free();  // made by the preparation
    int speed = device.printSpeed;
    ++preparations;
    // `owner` may be image8 itself or the sheet that image8 is a view of, so image8 must not be
    // read after this call.
    bool ok = PrepareImage(&device, image8, device.pageImage16, speed, owner) != kFalse;
    for (int i = 0; ok && i < copies; ++i) ok = SendImage(&device, device.pageImage16, speed);
    device.pageImage16.Free();
    return ok;
}

// Each copy fills one half of a sheet. Three copies with nothing waiting send one full sheet with
// the first two and leave the third waiting for the next page or for FlushPendingSheet.
BOOL OutputTwoUp(PDDevice& device, const BandSource& source) {
    for (int copy = 0; copy < device.copies; ++copy) {
        if (device.pendingPages == 0) {
            if (!NewWhiteImage(device.pendingSheet, device.canvasWidth, device.canvasHeight,
                               source.band.stride)) {
                return kFalse;
            }
            // The first page of a pair goes below the gap; the second, further down, goes to the
            // top of the sheet.
            source.PlaceInto(Moved(source.Rect(), 0, device.printLines + device.twoUpGap),
                             device.pendingSheet);
            device.pendingPages = 1;
            continue;
        }
        source.PlaceInto(source.Rect(), device.pendingSheet);
        // The waiting state is cleared before sending, so a failed send does not leave the device
        // counting a page it no longer holds.
        PDImage sheet = std::move(device.pendingSheet);
        device.pendingSheet.Free();
        device.pendingPages = 0;
        if (!PrepareAndSend(device, sheet, 1, &sheet)) return kFalse;
    }
    return kTrue;
}

BOOL OutputSingle(PDDevice& device, const BandSource& source) {
    if (device.copies < 1) return kTrue;
    if (!Is(device.borderPlacement, BorderPlacement::OnCanvas)) {
        if (!source.turn) return PrepareAndSend(device, source.band, device.copies, nullptr);
        PDImage turned;
        if (!TurnBandClockwise(source.band, turned)) return kFalse;
        return PrepareAndSend(device, turned, device.copies, &turned);
    }
    PDImage canvas;
    if (!NewWhiteImage(canvas, device.canvasWidth, device.canvasHeight, source.band.stride)) {
        return kFalse;
    }
    source.PlaceInto(Moved(source.Rect(), device.borderOffsetDots, device.borderOffsetLines),
                     canvas);
    return PrepareAndSend(device, canvas, device.copies, &canvas);
}

BOOL OutputSource(PDDevice& device, const BandSource& source) {
    return Is(device.twoUpMode, TwoUpMode::Pairs) ? OutputTwoUp(device, source)
                                                  : OutputSingle(device, source);
}

// The waiting page of a sheet printed alone: the part of the sheet where the
// first page of a pair lies, as an image of its own over the sheet's memory.
PDImage WaitingPage(const PDDevice& device, const PDImage& sheet) {
    LONG top = device.printLines + device.twoUpGap;
    // Cut to what the sheet holds: 1000 print lines, a gap of 20 and a sheet of 2000 lines give
    // top 1020 and 980 lines.
    LONG lines = std::min<LONG>(device.printLines, sheet.Height() - top);
    PDImage page;
    page.stride = sheet.stride;
    page.rect = RECTL{0, 0, sheet.Width(), lines};
    // `bits` is the lowest address of the image: the bottom line when the stride is positive, the
    // top line when it is negative.
    page.bits = sheet.stride > 0 ? sheet.Line(top + lines - 1) : sheet.Line(top);
    return page;
}

PDImage WholeImage(const PDImage& image) {
    PDImage view;
    view.bits = image.bits;
    view.stride = image.stride;
    view.rect = image.rect;
    return view;
}

RECTL Intersection(const RECTL& a, const RECTL& b) {
    RECTL r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = RECTL{0, 0, 0, 0};
    return r;
}

bool CopyOfImage(const PDImage& image, PDImage& copy) {
    if (!AllocateImage(copy, RECTL{0, 0, image.Width(), image.Height()}, 3, image.stride, 0)) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(image.Width()) * 3;
    for (LONG y = 0; y < image.Height(); ++y) std::memcpy(copy.Line(y), image.Line(y), bytes);
    return true;
}

}  // namespace

bool LayOutLonePrint(const PDDevice& device, const PDImage& page, PDImage& print, RECTL& pageRect) {
    const BandSource source{page, device.rotateBand != kFalse};
    if (Is(device.twoUpMode, TwoUpMode::Pairs)) {
        PDImage sheet;
        if (!NewWhiteImage(sheet, device.canvasWidth, device.canvasHeight, page.stride)) {
            return false;
        }
        const LONG firstPageTop = device.printLines + device.twoUpGap;
        pageRect = Moved(source.Rect(), 0, firstPageTop);
        source.PlaceInto(pageRect, sheet);
        if (!device.loneLastPageAlone) {
            pageRect = Intersection(pageRect, sheet.rect);
            print = std::move(sheet);
            return true;
        }
        if (!CopyOfImage(WaitingPage(device, sheet), print)) return false;
        pageRect = Intersection(Moved(pageRect, 0, -firstPageTop), print.rect);
        return true;
    }
    if (Is(device.borderPlacement, BorderPlacement::OnCanvas)) {
        if (!NewWhiteImage(print, device.canvasWidth, device.canvasHeight, page.stride)) {
            return false;
        }
        pageRect = Moved(source.Rect(), device.borderOffsetDots, device.borderOffsetLines);
        source.PlaceInto(pageRect, print);
        pageRect = Intersection(pageRect, print.rect);
        return true;
    }
    const bool made = source.turn ? TurnBandClockwise(page, print) : CopyOfImage(page, print);
    pageRect = print.rect;
    return made;
}

long PreparationsMade() {
    return preparations;
}

BOOL StartPageColor(PDDevice* device) {
    bool wantTable = UsesColorTable(*device);
    if (wantTable) LoadColorTable(device);
    device->outputTables.reset(new (std::nothrow) BYTE[kOutputTablesBytes]());
    if (device->outputTables) {
        PDToneCurves curves;
        curves.BuildOutputTables(
            device->colorAdjust, device->fineAdjust,
            std::span<BYTE, kOutputTablesSize>(device->outputTables.get(), kOutputTablesSize),
            device->module);
    }
    if (wantTable && !device->colorTable) {
        EndPageColor(device);
        return kFalse;
    }
    return kTrue;
}

void EndPageColor(PDDevice* device) {
    device->colorTable.reset();
    device->outputTables.reset();
}

BOOL ProcessBand(PDDevice* device, SURFOBJ* surface) {
    // A page drawn in several bands cannot come from the paper table: such a
    // page is not assembled, every band of it is dropped.
    if (surface->sizlBitmap.cx < device->pageWidthPx ||
        surface->sizlBitmap.cy < device->pageHeightPx || device->bandX != 0 || device->bandY != 0 ||
        device->bandWidth <= 0 || device->bandHeight <= 0) {
        return kFalse;
    }
    // Works in the surface's own memory, so everything after this line, the waiting two-up sheet
    // included, holds converted colours.
    if (!ConvertBand(device, surface)) return kFalse;
    PDImage band;
    band.bits = static_cast<BYTE*>(surface->pvBits);
    // A surface with a positive lDelta runs from the top line down, which PDImage expresses as a
    // negative stride.
    band.stride = -surface->lDelta;
    band.rect = RECTL{0, 0, device->bandWidth, device->bandHeight};
    return OutputSource(*device, BandSource{band, device->rotateBand != kFalse});
}

// Takes a band that needs neither colour conversion nor turning; neither is done here.
BOOL OutputBand(PDDevice* device, const PDImage& band) {
    return OutputSource(*device, BandSource{band, false});
}

BOOL FlushPendingSheet(PDDevice* device) {
    if (!Is(device->twoUpMode, TwoUpMode::Pairs) || device->pendingPages <= 0) return kTrue;
    PDImage sheet = std::move(device->pendingSheet);
    device->pendingSheet.Free();
    device->pendingPages = 0;
    PDImage image = device->loneLastPageAlone ? WaitingPage(*device, sheet) : WholeImage(sheet);
    return PrepareAndSend(*device, image, 1, &sheet) ? kTrue : kFalse;
}

extern "C" BOOL DrvStartDoc(SURFOBJ* pso, WCHAR*, DWORD) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device) return kFalse;
    device->writeOk = kTrue;
    device->flags = (device->flags | kFlagInDocument) & ~kFlagPageOpen;
    WriteDocumentHeader(device);
    return device->writeOk;
}

extern "C" BOOL DrvStartPage(SURFOBJ* pso) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device || !InDocument(*device)) return kFalse;
    return device->writeOk;
}

extern "C" BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device || !InDocument(*device)) return kFalse;
    LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0 || !pptl) return kFalse;
    LONG w = device->pageWidthPx, h = device->pageHeightPx;
    // Bands run from the bottom right corner to the left, then upwards. A 2500 x 3000 page on a
    // 1000 x 1000 surface starts at (2000, 2000) with a band 500 wide and 1000 high.
    device->bandX = (CeilDiv(w, cx) - 1) * cx;
    device->bandY = (CeilDiv(h, cy) - 1) * cy;
    *pptl = POINTL{device->bandX, device->bandY};
    device->bandWidth = w - device->bandX;
    device->bandHeight = h - device->bandY;
    WhitenSurface(pso);
    StartPageColor(device);
    return device->writeOk;
}

extern "C" BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device || !InDocument(*device)) return kFalse;
    LONG cx = pso->sizlBitmap.cx, cy = pso->sizlBitmap.cy;
    if (cx <= 0 || cy <= 0 || !pptl) return kFalse;
    // Set before the band is processed, so that ClosePage will release the colour objects even if
    // the page is ended early.
    device->flags |= kFlagPageOpen;
    ProcessBand(device, pso);
    if (device->bandX != 0) {
        device->bandX -= cx;
        pptl->x = device->bandX;
        // Only the rightmost column can be narrower than the surface, so after a step to the left
        // the width is full.
        device->bandWidth = cx;
    } else if (device->bandY == 0) {
        *pptl = POINTL{-1, -1};
        // The position (-1, -1) tells the engine that no band is left.
        device->bandX = device->bandY = -1;
        ClosePage(*device);
    } else {
        LONG w = device->pageWidthPx;
        device->bandX = (CeilDiv(w, cx) - 1) * cx;
        device->bandY -= cy;
        *pptl = POINTL{device->bandX, device->bandY};
        device->bandWidth = w - device->bandX;
        // Only the bottom row can be cut short; the rows above it have the surface's full height.
        device->bandHeight = cy;
    }
    WhitenSurface(pso);
    return device->writeOk;
}

extern "C" BOOL DrvSendPage(SURFOBJ* pso) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device || !InDocument(*device)) return kFalse;
    ClosePage(*device);
    return device->writeOk;
}

extern "C" BOOL DrvEndDoc(SURFOBJ* pso, FLONG) {
    PDDevice* device = SurfaceDevice(pso);
    if (!device || !InDocument(*device)) return kFalse;
    ClosePage(*device);
    // Must come while the device still holds the sheet of an odd last page, which would otherwise
    // not be printed.
    FlushPendingSheet(device);
    device->flags &= ~kFlagInDocument;
    return device->writeOk;
}
