// Drawing on windows. Every window owns a bitmap of its client area's size
// (created on first use, filled with the dialog face colour); a device
// context draws into it. What a window painted stays in its bitmap, so the
// window layer holds a complete picture of the screen (window_query.h reads
// it). Each finished drawing (EndPaint, ReleaseDC) is traced as
// "bitmap x= y= w= h=" with the part that may have changed.
//
// The pixel rules are those of the system's GDI with the default mapping
// (one logical unit is one pixel, origin at the client's top-left corner):
// - a line from MoveToEx to LineTo leaves out its last pixel; consecutive
//   LineTo calls continue the dotted pattern of a PS_DOT pen (3 pixels on, 3
//   off; the gaps take the background colour unless the mode is
//   TRANSPARENT);
// - FillRect and Rectangle leave out the right column and the bottom row;
//   Rectangle draws its outline with the pen on the outer pixels and fills
//   the inside with the brush; with the null pen the filled part is one
//   pixel smaller to the right and bottom (as the system does it);
// - everything is clipped to the bitmap, to the update rectangle inside
//   BeginPaint/EndPaint and to IntersectClipRect's rectangle;
// - StretchDIBits maps destination pixel i (of n) to source pixel
//   floor((2i + 1) * m / (2n)) (of m) in each direction, whatever the stretch
//   mode: the colour-on-colour mode deletes or repeats whole lines, which is
//   exactly this; bottom-up bitmaps count the source y from their bottom line.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap_records.h"
#include "platform/window/window.h"

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}
// The colour of dialog faces, the background every window bitmap starts with
// and an erase paints.
inline constexpr COLORREF kDialogFaceColour = RGB(240, 240, 240);

struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;  // always FALSE: BeginPaint has erased what was asked
    RECT rcPaint;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];  // the colour table of 1- and 8-bit bitmaps follows
};

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int COLORONCOLOR = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int ERROR_REGION = 0;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// Paints: the update rectangle (client coordinates) grows with each
// invalidation and WM_PAINT is posted once for it. BeginPaint erases it when
// an invalidation asked for that, clips drawing to it and empties it.
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);
bool ValidateRect(HWND hwnd, const RECT* rect);
// False when nothing waits to be painted.
bool GetUpdateRect(HWND hwnd, RECT* rect);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ GetStockObject(int which);
// The previous object of the same kind; null for a bad DC or object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Stock objects and objects selected into a DC are not deleted (false).
bool DeleteObject(HGDIOBJ object);

int SetBkMode(HDC hdc, int mode);
COLORREF SetBkColor(HDC hdc, COLORREF colour);
int SetStretchBltMode(HDC hdc, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
// With a null region: removes IntersectClipRect's clipping.
int SelectClipRgn(HDC hdc, std::nullptr_t);

bool MoveToEx(HDC hdc, int x, int y, POINT* previous);
bool LineTo(HDC hdc, int x, int y);
bool Rectangle(HDC hdc, int left, int top, int right, int bottom);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
// CLR_INVALID outside the bitmap.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
COLORREF GetPixel(HDC hdc, int x, int y);
// The number of lines drawn; 0 for a bad bitmap, DC or size. 1-, 8-, 24- and
// 32-bit uncompressed bitmaps are read; `bits` must hold the whole bitmap.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
// Draws an icon resource at its own size: a 32 x 32 picture of 32-bit
// pixels (0xAABBGGRR, transparent where alpha is 0) or a 16 x 16 one-bit
// picture (set bits black).
bool DrawIcon(HDC hdc, int x, int y, HICON icon);

// A window's picture: client-area pixels, top row first, each a COLORREF
// (0x00BBGGRR). `version` grows with every finished drawing.
struct WindowBitmap {
    int width = 0;
    int height = 0;
    std::vector<COLORREF> pixels;
    std::uint64_t version = 0;
};
// A copy of the window's bitmap (made on first use); false for no window.
bool CopyWindowBitmap(HWND hwnd, WindowBitmap* bitmap);

// The version of the window's bitmap (0 before anything was drawn).
std::uint64_t WindowBitmapVersion(HWND hwnd);

// For the window layer: a posted WM_PAINT is being handled; the window is
// gone.
void PaintMessageTaken(HWND hwnd);
void ForgetWindowSurface(HWND hwnd);
