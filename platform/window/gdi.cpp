/*
 * Draws pens, brushes, bitmaps and icons into one in-memory pixel array per window, and keeps
 * track of which part of each window waits to be painted. One process-wide state, guarded by one
 * mutex, holds the surfaces, the open device contexts and the pen and brush objects, and handles
 * are plain keys into its maps. InvalidateRect collects an update rectangle and posts WM_PAINT;
 * BeginPaint takes that rectangle over as the clip of a new context, the drawing functions write
 * through a Painter, and EndPaint closes the context and raises the surface's version. GetDC and
 * ReleaseDC follow the same path with the whole client area as the clip. The mutex is not
 * recursive, so a function that takes it must not be called while a guard or a Painter is alive.
 */
#include "platform/window/gdi.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/window/ui_trace.h"
#include "platform/window/window_paint.h"

namespace {

// The dotted pen's pattern: pixels on, then pixels off.
constexpr int kDotOn = 3;
constexpr int kDotPeriod = 6;
// Must equal the number of entries in MakeGdi's table and the range of the WHITE_BRUSH to NULL_PEN
// indices.
constexpr int kStockCount = 9;
constexpr int kMonoIconSize = 16;

enum class ObjectKind { Pen, Brush };

// Pens and brushes share this record and one handle map, so kind has to be checked wherever a
// handle of the wrong sort could arrive.
struct GdiObject {
    ObjectKind kind;
    int style;  // pen style; for brushes PS_NULL means the null brush
    int width;
    COLORREF colour;
    bool stock;
};

// The pixels are stored row by row from the top, pixel (x, y) at index y * width + x. The update
// rectangle means something only while hasUpdate is set.
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    RECT update{};
    bool hasUpdate = false;
    bool erase = false;
    // Set while a WM_PAINT is under way, so that further invalidations enlarge the update
    // rectangle instead of posting again.
    bool paintPosted = false;
    std::uint64_t version = 0;
};

// The state of one open DC. The pen and brush are kept as handles and looked up at each drawing
// call, which works because DeleteObject refuses objects that an open DC has selected.
struct DeviceContext {
    HWND hwnd;
    POINT position{};
    HGDIOBJ pen;
    HGDIOBJ brush;
    int bkMode = OPAQUE;
    COLORREF bkColour = RGB(255, 255, 255);
    int stretchMode = BLACKONWHITE;
    RECT systemClip{};  // the update rectangle while painting, else the client
    RECT appClip{};
    bool hasAppClip = false;
    // Counts the pixels walked since the last MoveToEx, so a dotted pattern runs on over several
    // LineTo calls.
    int dotPhase = 0;
    // Bounding box of the pixels really written, after clipping; CloseContext reports it.
    RECT dirty{};
    bool hasDirty = false;
};

struct Gdi {
    std::mutex lock;
    std::map<HWND, Surface> surfaces;
    // The values are held by pointer, so a DeviceContext keeps its address while other entries
    // come and go.
    std::map<HDC, std::unique_ptr<DeviceContext>> contexts;
    std::map<HGDIOBJ, std::unique_ptr<GdiObject>> objects;
    HGDIOBJ stock[kStockCount] = {};
    // Starts above zero so that no handle is null. DCs and objects draw from the same counter,
    // which only goes up, so a stale handle is not mistaken for a newer one.
    std::uintptr_t nextHandle = 0x1000;
};

template <typename T>
T NewHandle(Gdi& gdi) {
    return reinterpret_cast<T>(gdi.nextHandle++);
}

// Runs once, from the initialiser of TheGdi's static, which C++ performs on one thread while
// others wait; that is why the stock objects are entered without taking the lock.
Gdi& MakeGdi() {
    static Gdi gdi;
    // The order is the contract: each entry sits at the index its constant has in gdi.h, for
    // example BLACK_PEN = 7 is the eighth entry.
    const GdiObject stock[kStockCount] = {
        {ObjectKind::Brush, PS_SOLID, 0, RGB(255, 255, 255), true},
        {ObjectKind::Brush, PS_SOLID, 0, RGB(192, 192, 192), true},
        {ObjectKind::Brush, PS_SOLID, 0, RGB(128, 128, 128), true},
        {ObjectKind::Brush, PS_SOLID, 0, RGB(64, 64, 64), true},
        {ObjectKind::Brush, PS_SOLID, 0, RGB(0, 0, 0), true},
        {ObjectKind::Brush, PS_NULL, 0, 0, true},
        {ObjectKind::Pen, PS_SOLID, 1, RGB(255, 255, 255), true},
        {ObjectKind::Pen, PS_SOLID, 1, RGB(0, 0, 0), true},
        {ObjectKind::Pen, PS_NULL, 1, 0, true},
    };
    for (int i = 0; i < kStockCount; ++i) {
        gdi.stock[i] = NewHandle<HGDIOBJ>(gdi);
        gdi.objects[gdi.stock[i]] = std::make_unique<GdiObject>(stock[i]);
    }
    return gdi;
}

Gdi& TheGdi() {
    static Gdi& gdi = MakeGdi();
    return gdi;
}

// Rectangles that don't meet give an empty result, not an inverted one: {0, 0, 10, 10} with {20,
// 20, 30, 30} has left 20 and right 10, and right is then raised to 20.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The smallest rectangle around both, so it may cover pixels that were in neither. An empty input
// is not skipped, which is why callers test a "has" flag first.
RECT Union(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

RECT ClientOf(HWND hwnd) {
    RECT client{};
    GetClientRect(hwnd, &client);
    return client;
}

// The window's surface at its client size (caller holds the lock).
Surface& SurfaceLocked(Gdi& gdi, HWND hwnd, const RECT& client) {
    Surface& s = gdi.surfaces[hwnd];
    int width = std::max<LONG>(0, client.right), height = std::max<LONG>(0, client.bottom);
    // A change of size throws the old picture away and starts again with the face colour; the
    // update rectangle, flags and version stay as they were.
    if (s.width != width || s.height != height) {
        s.width = width;
        s.height = height;
        s.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                        kDialogFaceColour);
    }
    return s;
}

DeviceContext* ContextLocked(Gdi& gdi, HDC hdc) {
    auto it = gdi.contexts.find(hdc);
    return it == gdi.contexts.end() ? nullptr : it->second.get();
}

GdiObject* ObjectLocked(Gdi& gdi, HGDIOBJ handle) {
    auto it = gdi.objects.find(handle);
    return it == gdi.objects.end() ? nullptr : it->second.get();
}

// Drawing with one DC: the lock is held for the painter's whole life.
class Painter {
  public:
    // The guard is built from gdi_, so gdi_ must stay declared before guard_. An unknown DC or a
    // missing surface leaves dc_ null, and callers must then test Ok() before using anything but
    // Object or TheState.
    explicit Painter(HDC hdc) : gdi_(TheGdi()), guard_(gdi_.lock) {
        dc_ = ContextLocked(gdi_, hdc);
        if (!dc_) return;
        auto it = gdi_.surfaces.find(dc_->hwnd);
        surface_ = it == gdi_.surfaces.end() ? nullptr : &it->second;
        if (!surface_) dc_ = nullptr;
    }
    bool Ok() const { return dc_ != nullptr; }
    DeviceContext& Dc() { return *dc_; }
    GdiObject* Object(HGDIOBJ handle) { return ObjectLocked(gdi_, handle); }
    Gdi& TheState() { return gdi_; }

    RECT Clip() const {
        // The system clip was fixed when the DC was opened, while the surface may have been
        // resized since; cutting to its present size keeps Put's index inside the pixel array.
        RECT clip = Intersect(dc_->systemClip, {0, 0, surface_->width, surface_->height});
        return dc_->hasAppClip ? Intersect(clip, dc_->appClip) : clip;
    }
    void Put(int x, int y, COLORREF colour) {
        // The clip's right and bottom edges are exclusive. The top byte of the colour is dropped,
        // so stored pixels never equal CLR_INVALID.
        RECT clip = Clip();
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
        surface_->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_->width) +
                         static_cast<std::size_t>(x)] = colour & 0x00FFFFFF;
        Touch({x, y, x + 1, y + 1});
    }
    // Reading is limited by the bitmap only, not by the clip, so pixels outside the update
    // rectangle can be read while painting.
    COLORREF Get(int x, int y) const {
        if (x < 0 || y < 0 || x >= surface_->width || y >= surface_->height) return CLR_INVALID;
        return surface_
            ->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(surface_->width) +
                     static_cast<std::size_t>(x)];
    }
    void Fill(const RECT& rect, COLORREF colour) {
        RECT r = Intersect(rect, Clip());
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) Put(x, y, colour);
    }
    // A pen dot: a square of the pen's width around the point.
    void Dot(int x, int y, const GdiObject& pen) {
        int width = std::max(1, pen.width);
        // An odd width is centred and an even one reaches one pixel further right and down: width
        // 3 starts at -1 and covers x - 1 to x + 1, while width 2 starts at 0 and covers x and x +
        // 1.
        int from = -(width - 1) / 2;
        for (int dy = 0; dy < width; ++dy)
            for (int dx = 0; dx < width; ++dx) Put(x + from + dx, y + from + dy, pen.colour);
    }

  private:
    void Touch(const RECT& r) {
        dc_->dirty = dc_->hasDirty ? Union(dc_->dirty, r) : r;
        dc_->hasDirty = true;
    }

    Gdi& gdi_;
    std::lock_guard<std::mutex> guard_;
    DeviceContext* dc_ = nullptr;
    Surface* surface_ = nullptr;
};

// Takes the lock itself, so callers must have released it. The surface is created here because a
// Painter only looks for one and refuses the DC if there is none.
HDC OpenContext(HWND hwnd, const RECT& clip) {
    Gdi& gdi = TheGdi();
    RECT client = ClientOf(hwnd);
    std::lock_guard guard(gdi.lock);
    SurfaceLocked(gdi, hwnd, client);
    auto dc = std::make_unique<DeviceContext>();
    dc->hwnd = hwnd;
    dc->pen = gdi.stock[BLACK_PEN];
    dc->brush = gdi.stock[WHITE_BRUSH];
    dc->systemClip = clip;
    HDC hdc = NewHandle<HDC>(gdi);
    gdi.contexts[hdc] = std::move(dc);
    return hdc;
}

// Closes the DC; the part it changed is traced.
bool CloseContext(HWND hwnd, HDC hdc) {
    Gdi& gdi = TheGdi();
    RECT dirty{};
    bool changed = false;
    {
        std::lock_guard guard(gdi.lock);
        DeviceContext* dc = ContextLocked(gdi, hdc);
        // A DC is closed only through the window it was opened for; with another window it stays
        // open.
        if (!dc || dc->hwnd != hwnd) return false;
        changed = dc->hasDirty;
        dirty = dc->dirty;
        // The dirty values were copied first because this frees the DC. Its pen and brush count as
        // selected no longer and can then be deleted.
        gdi.contexts.erase(hdc);
        if (changed) ++gdi.surfaces[hwnd].version;
    }
    // Tracing waits until the lock is released, so other threads can draw while the text is built
    // and written.
    if (changed && UiTraceEnabled()) {
        UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) +
                " bitmap x=" + std::to_string(dirty.left) + " y=" + std::to_string(dirty.top) +
                " w=" + std::to_string(dirty.right - dirty.left) +
                " h=" + std::to_string(dirty.bottom - dirty.top));
    }
    return true;
}

// Phases 0 to 2 draw, 3 to 5 are the gap, and 6 draws again. Null pens are not handled here;
// callers leave them out beforehand.
bool PenDrawsAt(const GdiObject& pen, int phase) {
    return pen.style != PS_DOT || phase % kDotPeriod < kDotOn;
}

// Bresenham from (x0, y0) towards (x1, y1), leaving out the last point.
template <typename Plot>
void WalkLine(int x0, int y0, int x1, int y1, Plot plot) {
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1), dx = 3,
    // dy = -1 and error = 2; the points plotted are (0, 0), (1, 0) and (2, 1). Equal end points
    // plot nothing.
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    while (x0 != x1 || y0 != y1) {
        plot(x0, y0);
        // Taken once before both tests, since the first step changes error and the second must
        // still judge the old value.
        int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x0 += sx;
        }
        if (twice <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// The colour of source pixel (x, y) of a DIB (y counted from the top).
struct DibReader {
    const BITMAPINFO* info;
    const BYTE* bits;
    int width;
    int height;
    std::size_t stride;
    bool bottomUp;

    COLORREF At(int x, int y) const {
        // With a height of 10, the top line y = 0 of a bottom-up bitmap is stored as row 9.
        std::size_t row = static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        const BYTE* line = bits + row * stride;
        const RGBQUAD* palette = info->bmiColors;
        switch (info->bmiHeader.biBitCount) {
            case 1: {
                // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
                // right by 5.
                int index = (line[x / 8] >> (7 - x % 8)) & 1;
                return RGB(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue);
            }
            case 8: {
                int index = line[x];
                return RGB(palette[index].rgbRed, palette[index].rgbGreen, palette[index].rgbBlue);
            }
            case 24:
                // The bytes of a pixel are stored blue, green, red, hence the reversed offsets.
                return RGB(line[x * 3 + 2], line[x * 3 + 1], line[x * 3]);
            // Only 32-bit pixels get here, because MakeReader lets no other depth through; their
            // fourth byte is ignored.
            default:
                return RGB(line[x * 4 + 2], line[x * 4 + 1], line[x * 4]);
        }
    }
};

bool MakeReader(const BITMAPINFO* info, const void* bits, DibReader& reader) {
    if (!info || !bits) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    int depth = h.biBitCount;
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return false;
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    // A count of 0 stands for the full table, 256 colours at 8 bits. A count larger than the depth
    // can index is refused below.
    DWORD colours = h.biClrUsed ? h.biClrUsed : (depth <= 8 ? 1u << depth : 0);
    if (depth <= 8 && colours > (1u << depth)) return false;
    reader.info = info;
    reader.bits = static_cast<const BYTE*>(bits);
    reader.width = h.biWidth;
    // A negative height marks a top-down bitmap; the sign goes into bottomUp and the reader keeps
    // the absolute value.
    reader.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    reader.bottomUp = h.biHeight > 0;
    // Lines are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 units, so 16 bytes for 15 used.
    reader.stride =
        ((static_cast<std::size_t>(h.biWidth) * static_cast<std::size_t>(depth) + 31) / 32) * 4;
    return true;
}

// Samples at the middle of each destination pixel. Shrinking 4 to 2 picks source pixels 1 and 3;
// enlarging 2 to 4 gives 0, 0, 1, 1. For indices below destCount the result stays below srcCount;
// destCount must not be 0. The 64-bit product avoids overflow.
int SourceIndex(int destIndex, int destCount, int srcCount) {
    return static_cast<int>((2LL * destIndex + 1) * srcCount / (2LL * destCount));
}

}  // namespace

bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase) {
    if (!IsWindow(hwnd)) return false;
    RECT client = ClientOf(hwnd);
    RECT area = rect ? Intersect(*rect, client) : client;
    bool post = false;
    {
        Gdi& gdi = TheGdi();
        std::lock_guard guard(gdi.lock);
        Surface& s = SurfaceLocked(gdi, hwnd, client);
        // An area outside the client adds nothing to the update rectangle, but an erase request is
        // still remembered for the next paint.
        if (!IsEmpty(area)) {
            s.update = s.hasUpdate ? Union(s.update, area) : area;
            s.hasUpdate = true;
        }
        s.erase = s.erase || erase;
        post = s.hasUpdate && !s.paintPosted;
        if (post) s.paintPosted = true;
    }
    // Posted after the lock is released, so the window layer is not entered with the drawing state
    // locked. The decision was made under the lock, so two threads can't both post for the same
    // update.
    if (post) PostMessageW(hwnd, WM_PAINT, 0, 0);
    return true;
}

// The rectangle is not looked at: the whole update area and the erase request are dropped.
// paintPosted stays, so a WM_PAINT still waiting in the queue also serves a later invalidation.
bool ValidateRect(HWND hwnd, const RECT*) {
    if (!IsWindow(hwnd)) return false;
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    Surface& s = gdi.surfaces[hwnd];
    s.hasUpdate = false;
    s.erase = false;
    return true;
}

// Only reports; the update stays pending. With nothing pending the caller's rectangle is set to
// all zeros.
bool GetUpdateRect(HWND hwnd, RECT* rect) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    auto it = gdi.surfaces.find(hwnd);
    bool has = it != gdi.surfaces.end() && it->second.hasUpdate;
    if (rect) *rect = has ? it->second.update : RECT{};
    return has;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    if (!paint || !IsWindow(hwnd)) return nullptr;
    RECT client = ClientOf(hwnd);
    RECT update{};
    bool erase = false;
    {
        // Takes the update over and clears it in one locked step, so an invalidation that arrives
        // during painting starts a new update and posts a new WM_PAINT. Without a pending update
        // the clip is empty and drawing has no effect.
        Gdi& gdi = TheGdi();
        std::lock_guard guard(gdi.lock);
        Surface& s = SurfaceLocked(gdi, hwnd, client);
        if (s.hasUpdate) update = s.update;
        erase = s.hasUpdate && s.erase;
        s.hasUpdate = false;
        s.erase = false;
        s.paintPosted = false;
    }
    HDC hdc = OpenContext(hwnd, update);
    // Erasing goes through the new DC, so the erased area counts as changed when EndPaint closes
    // it. The inner scope ends the Painter and with it the lock.
    if (erase) {
        Painter painter(hdc);
        painter.Fill(update, kDialogFaceColour);
    }
    *paint = PAINTSTRUCT{hdc, kFalse, update};
    return hdc;
}

bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    return paint && CloseContext(hwnd, paint->hdc);
}

HDC GetDC(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    return OpenContext(hwnd, ClientOf(hwnd));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    return CloseContext(hwnd, hdc) ? 1 : 0;
}

HWND WindowFromDC(HDC hdc) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    DeviceContext* dc = ContextLocked(gdi, hdc);
    return dc ? dc->hwnd : nullptr;
}

// Styles other than solid, dotted and null give a null handle. A width of 0 or less becomes 1.
HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style != PS_SOLID && style != PS_DOT && style != PS_NULL) return nullptr;
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    HPEN pen = NewHandle<HPEN>(gdi);
    gdi.objects[pen] = std::make_unique<GdiObject>(
        GdiObject{ObjectKind::Pen, style, std::max(1, width), colour & 0x00FFFFFF, false});
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    HBRUSH brush = NewHandle<HBRUSH>(gdi);
    gdi.objects[brush] = std::make_unique<GdiObject>(
        GdiObject{ObjectKind::Brush, PS_SOLID, 0, colour & 0x00FFFFFF, false});
    return brush;
}

HGDIOBJ GetStockObject(int which) {
    if (which < 0 || which >= kStockCount) return nullptr;
    // Read without the lock, since the stock array is not written again after MakeGdi has filled
    // it.
    return TheGdi().stock[which];
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    DeviceContext* dc = ContextLocked(gdi, hdc);
    GdiObject* o = ObjectLocked(gdi, object);
    if (!dc || !o) return nullptr;
    // The object's kind chooses the slot, so selecting a pen leaves the brush alone. Callers can
    // put the returned handle back to free their own object for DeleteObject.
    HGDIOBJ& slot = o->kind == ObjectKind::Pen ? dc->pen : dc->brush;
    HGDIOBJ previous = slot;
    slot = object;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    GdiObject* o = ObjectLocked(gdi, object);
    if (!o || o->stock) return false;
    // An object in use by any open DC is kept; select another one or close that DC first.
    for (auto& [hdc, dc] : gdi.contexts) {
        if (dc->pen == object || dc->brush == object) return false;
    }
    gdi.objects.erase(object);
    return true;
}

int SetBkMode(HDC hdc, int mode) {
    Painter p(hdc);
    if (!p.Ok() || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(p.Dc().bkMode, mode);
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
    Painter p(hdc);
    if (!p.Ok()) return CLR_INVALID;
    return std::exchange(p.Dc().bkColour, colour & 0x00FFFFFF);
}

// The mode is stored and handed back without a check; StretchDIBits does not consult it.
int SetStretchBltMode(HDC hdc, int mode) {
    Painter p(hdc);
    if (!p.Ok()) return 0;
    return std::exchange(p.Dc().stretchMode, mode);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Painter p(hdc);
    if (!p.Ok()) return ERROR_REGION;
    RECT r{left, top, right, bottom};
    DeviceContext& dc = p.Dc();
    // Later calls can only narrow the clip: {0, 0, 50, 50} followed by {40, 40, 90, 90} leaves
    // {40, 40, 50, 50}. The result below is judged on the full clip, including the update
    // rectangle.
    dc.appClip = dc.hasAppClip ? Intersect(dc.appClip, r) : r;
    dc.hasAppClip = true;
    return IsEmpty(p.Clip()) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC hdc, std::nullptr_t) {
    Painter p(hdc);
    if (!p.Ok()) return ERROR_REGION;
    // Only the application's clip goes; the limit set by BeginPaint or GetDC remains.
    p.Dc().hasAppClip = false;
    return SIMPLEREGION;
}

bool MoveToEx(HDC hdc, int x, int y, POINT* previous) {
    Painter p(hdc);
    if (!p.Ok()) return false;
    if (previous) *previous = p.Dc().position;
    p.Dc().position = {x, y};
    // A new starting point also restarts the dotted pattern.
    p.Dc().dotPhase = 0;
    return true;
}

bool LineTo(HDC hdc, int x, int y) {
    Painter p(hdc);
    if (!p.Ok()) return false;
    DeviceContext& dc = p.Dc();
    GdiObject* pen = p.Object(dc.pen);
    if (pen && pen->style != PS_NULL) {
        WalkLine(dc.position.x, dc.position.y, x, y, [&](int px, int py) {
            if (PenDrawsAt(*pen, dc.dotPhase)) {
                p.Dot(px, py, *pen);
            } else if (dc.bkMode == OPAQUE) {
                p.Put(px, py, dc.bkColour);
            }
            // Counts clipped pixels too, so clipping does not shift the pattern. After a 4-pixel
            // line the phase is 4, and the next LineTo begins with the two gap pixels that remain.
            ++dc.dotPhase;
        });
    }
    // The position moves even with a null pen. The end point was left undrawn and becomes the
    // first pixel of the next line, so joints are not drawn twice.
    dc.position = {x, y};
    return true;
}

bool Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Painter p(hdc);
    if (!p.Ok()) return false;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    DeviceContext& dc = p.Dc();
    GdiObject* pen = p.Object(dc.pen);
    GdiObject* brush = p.Object(dc.brush);
    bool outlined = pen && pen->style != PS_NULL;
    if (brush && brush->style != PS_NULL) {
        // For (0, 0, 10, 10) an outlined rectangle fills 1 to 8 and has its outline on 0 and 9;
        // with a null pen the fill covers 0 to 8. Filling comes first so that a wide pen's dots
        // end up on top.
        RECT inside = outlined ? RECT{left + 1, top + 1, right - 1, bottom - 1}
                               : RECT{left, top, right - 1, bottom - 1};
        p.Fill(inside, brush->colour);
    }
    if (outlined && right - left >= 1 && bottom - top >= 1) {
        // The outline has its own phase, so the DC's position and dotted pattern are left as they
        // were.
        int phase = 0;
        auto edge = [&](int px, int py) {
            if (PenDrawsAt(*pen, phase)) {
                p.Dot(px, py, *pen);
            } else if (dc.bkMode == OPAQUE) {
                p.Put(px, py, dc.bkColour);
            }
            ++phase;
        };
        int r = right - 1, b = bottom - 1;
        // The four lines run clockwise, and each omits the corner where the next begins, so a 10 x
        // 10 outline takes 4 * 9 = 36 steps.
        WalkLine(left, top, r, top, edge);
        WalkLine(r, top, r, b, edge);
        WalkLine(r, b, left, b, edge);
        WalkLine(left, b, left, top, edge);
        // A single-pixel rectangle makes all four lines empty, so its one pixel is drawn here.
        if (r == left && b == top) edge(r, b);
    }
    return true;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Painter p(hdc);
    GdiObject* b = p.Ok() ? p.Object(brush) : nullptr;
    // Pens and brushes have the same C++ handle type, so a pen passed as the brush can only be
    // caught here. A null brush draws nothing but still counts as success.
    if (!rect || !b || b->kind != ObjectKind::Brush) return 0;
    if (b->style != PS_NULL) p.Fill(*rect, b->colour);
    return 1;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    Painter p(hdc);
    if (!p.Ok()) return CLR_INVALID;
    // A clipped pixel is not written, yet the colour is returned as usual.
    p.Put(x, y, colour);
    return colour & 0x00FFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Painter p(hdc);
    return p.Ok() ? p.Get(x, y) : CLR_INVALID;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
    DibReader reader{};
    if (usage != DIB_RGB_COLORS || rop != SRCCOPY || !MakeReader(info, bits, reader)) return 0;
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
    // A source rectangle reaching outside the bitmap is refused as a whole, not cut down, because
    // the reader checks no coordinates.
    if (xSrc < 0 || ySrc < 0 || xSrc + srcWidth > reader.width || ySrc + srcHeight > reader.height)
        return 0;
    // A bottom-up bitmap's source y counts from its bottom line.
    int srcTop = reader.bottomUp ? reader.height - ySrc - srcHeight : ySrc;
    Painter p(hdc);
    if (!p.Ok()) return 0;
    for (int j = 0; j < destHeight; ++j) {
        int sy = srcTop + SourceIndex(j, destHeight, srcHeight);
        for (int i = 0; i < destWidth; ++i) {
            int sx = xSrc + SourceIndex(i, destWidth, srcWidth);
            p.Put(xDest + i, yDest + j, reader.At(sx, sy));
        }
    }
    // Counts the lines asked for, even when clipping kept some of them from being drawn.
    return destHeight;
}

bool DrawIcon(HDC hdc, int x, int y, HICON icon) {
    const void* data = nullptr;
    DWORD size = 0;
    if (!IconImage(icon, &data, &size)) return false;
    Painter p(hdc);
    if (!p.Ok()) return false;
    // The byte size alone tells the two icon forms apart.
    if (size == kIconSize * kIconSize * sizeof(std::uint32_t)) {
        const auto* pixels = static_cast<const std::uint32_t*>(data);
        for (int j = 0; j < kIconSize; ++j) {
            for (int i = 0; i < kIconSize; ++i) {
                std::uint32_t pixel = pixels[j * kIconSize + i];
                // Alpha only switches a pixel on or off: a nonzero value draws it in full colour,
                // with no blending.
                if (pixel >> 24) p.Put(x + i, y + j, pixel & 0x00FFFFFF);
            }
        }
        return true;
    }
    // The one-bit form: width, height, then one 16-bit row a line.
    constexpr DWORD kMonoSize = (2 + kMonoIconSize) * sizeof(WORD);
    if (size != kMonoSize) return false;
    const auto* words = static_cast<const WORD*>(data);
    for (int j = 0; j < kMonoIconSize; ++j) {
        for (int i = 0; i < kMonoIconSize; ++i) {
            // The first two words are skipped without being read, and the highest bit of a row is
            // its leftmost pixel.
            if (words[2 + j] & (0x8000 >> i)) p.Put(x + i, y + j, RGB(0, 0, 0));
        }
    }
    return true;
}

bool CopyWindowBitmap(HWND hwnd, WindowBitmap* bitmap) {
    if (!bitmap || !IsWindow(hwnd)) return false;
    RECT client = ClientOf(hwnd);
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    Surface& s = SurfaceLocked(gdi, hwnd, client);
    *bitmap = WindowBitmap{s.width, s.height, s.pixels, s.version};
    return true;
}

std::uint64_t WindowBitmapVersion(HWND hwnd) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    // Looks the window up without creating a surface, so asking leaves no entry behind.
    auto it = gdi.surfaces.find(hwnd);
    return it == gdi.surfaces.end() ? 0 : it->second.version;
}

// Lets the next invalidation post WM_PAINT again even if the handler never calls BeginPaint.
void PaintMessageTaken(HWND hwnd) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    auto it = gdi.surfaces.find(hwnd);
    if (it != gdi.surfaces.end()) it->second.paintPosted = false;
}

void ForgetWindowSurface(HWND hwnd) {
    Gdi& gdi = TheGdi();
    std::lock_guard guard(gdi.lock);
    gdi.surfaces.erase(hwnd);
    // DCs still open on the window are dropped as well: their handles become unknown, later
    // drawing calls with them fail, and the objects they had selected can be deleted.
    for (auto it = gdi.contexts.begin(); it != gdi.contexts.end();) {
        it = it->second->hwnd == hwnd ? gdi.contexts.erase(it) : std::next(it);
    }
}
