// Drawing into window bitmaps: the pixel rules of lines, rectangles, clipping,
// painting and stretched bitmaps, checked pixel by pixel on small windows.
#include "platform/window/gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/ui_trace.h"

namespace {

// The colours that Picture can turn into letters. Pixels nobody has drawn on are expected to hold
// kFace, so it follows the dialog constant instead of a literal value.
constexpr COLORREF kFace = kDialogFaceColour;
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A frameless window whose client area is `width` x `height` pixels.
class Canvas {
  public:
    Canvas(int width, int height) {
        // WS_POPUP alone brings no border or caption, which is why the size passed here is also
        // the client size.
        hwnd_ = CreateWindowExW(0, u"#32770", u"canvas", WS_POPUP, 0, 0, width, height, nullptr, 0,
                                nullptr);
    }
    ~Canvas() { DestroyWindow(hwnd_); }
    HWND Hwnd() const { return hwnd_; }
    // One text row per pixel row: '.' face, '#' black, 'r' red, 'b' blue, 'w' white.
    std::vector<std::string> Picture() const {
        WindowBitmap bitmap;
        CopyWindowBitmap(hwnd_, &bitmap);
        std::vector<std::string> rows;
        for (int y = 0; y < bitmap.height; ++y) {
            std::string row;
            for (int x = 0; x < bitmap.width; ++x) {
                // Rows follow each other without padding: in a bitmap 6 wide, x=2, y=1 is index 8.
                COLORREF c = bitmap.pixels[static_cast<std::size_t>(y * bitmap.width + x)];
                // A colour outside the five becomes '?', so it shows in the failed comparison
                // instead of passing for a known one.
                row += c == kFace    ? '.'
                       : c == kBlack ? '#'
                       : c == kRed   ? 'r'
                       : c == kBlue  ? 'b'
                       : c == kWhite ? 'w'
                                     : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

  private:
    HWND hwnd_;
};

using Rows = std::vector<std::string>;

// Draws with a DC of the canvas and returns the picture.
template <typename Draw>
Rows DrawOn(int width, int height, Draw draw) {
    // A new window for each call, so no pixels are left over from an earlier drawing.
    Canvas canvas(width, height);
    HDC hdc = GetDC(canvas.Hwnd());
    draw(hdc);
    // Released before the picture is taken, so that the drawing is finished by then.
    ReleaseDC(canvas.Hwnd(), hdc);
    return canvas.Picture();
}

}  // namespace

TEST(Gdi, LinesLeaveOutTheirLastPixelAndDotsFollowTheBackgroundMode) {
    EXPECT_EQ(DrawOn(6, 3,
                     [](HDC hdc) {
                         // The line from x=1 to 5 paints 1 to 4, the one down from y=0 to 3 paints
                         // 0 to 2, and the diagonal from 1,1 to 3,3 paints 1,1 and 2,2.
                         MoveToEx(hdc, 1, 0, nullptr);
                         LineTo(hdc, 5, 0);
                         MoveToEx(hdc, 0, 0, nullptr);
                         LineTo(hdc, 0, 3);
                         MoveToEx(hdc, 1, 1, nullptr);
                         LineTo(hdc, 3, 3);
                     }),
              (Rows{"#####.", "##....", "#.#..."}));
    auto dotted = [](int mode) {
        return DrawOn(9, 1, [mode](HDC hdc) {
            HPEN pen = CreatePen(PS_DOT, 1, kRed);
            HGDIOBJ old = SelectObject(hdc, pen);
            SetBkMode(hdc, mode);
            SetBkColor(hdc, kBlue);
            MoveToEx(hdc, 0, 0, nullptr);
            // Covers x=0 to 3 and so stops one pixel into the first gap. The next line must go on
            // with the gap at 4 and 5; a pattern begun anew would paint them red.
            LineTo(hdc, 4, 0);
            LineTo(hdc, 9, 0);  // the pattern goes on across the corner
            // A pen cannot be deleted while it is selected, so the old one goes back first.
            SelectObject(hdc, old);
            EXPECT_TRUE(DeleteObject(pen));
        });
    };
    // TRANSPARENT leaves the gaps as they were, while OPAQUE fills them with the background
    // colour.
    EXPECT_EQ(dotted(TRANSPARENT), (Rows{"rrr...rrr"}));
    EXPECT_EQ(dotted(OPAQUE), (Rows{"rrrbbbrrr"}));
}

TEST(Gdi, RectanglesLeaveOutTheRightAndBottomEdges) {
    auto rectangle = [](int penKind, int brushColour) {
        return DrawOn(6, 5, [&](HDC hdc) {
            HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(brushColour));
            SelectObject(hdc, GetStockObject(penKind));
            SelectObject(hdc, brush);
            // The corners 1,1 and 5,5 enclose pixels 1 to 4 both ways.
            Rectangle(hdc, 1, 1, 5, 5);
            // Takes `brush` out of the DC so that it can be deleted.
            SelectObject(hdc, GetStockObject(WHITE_BRUSH));
            DeleteObject(brush);
        });
    };
    EXPECT_EQ(rectangle(BLACK_PEN, kRed), (Rows{"......", ".####.", ".#rr#.", ".#rr#.", ".####."}));
    // Without an outline the fill covers pixels 1 to 3, so the shape is 3 x 3 where the black pen
    // gave 4 x 4.
    EXPECT_EQ(rectangle(NULL_PEN, kRed), (Rows{"......", ".rrr..", ".rrr..", ".rrr..", "......"}));
    EXPECT_EQ(DrawOn(4, 3,
                     [](HDC hdc) {
                         RECT r{1, 0, 3, 2};
                         // FillRect uses no pen and fills up to the excluded edges: x=1 and 2, y=0
                         // and 1.
                         FillRect(hdc, &r, GetStockObject(BLACK_BRUSH));
                     }),
              (Rows{".##.", ".##.", "...."}));
}

TEST(Gdi, DrawingIsClippedToTheClipRectangleAndTheBitmap) {
    EXPECT_EQ(DrawOn(5, 4,
                     [](HDC hdc) {
                         // Leaves pixels 1 and 2 both ways; SIMPLEREGION reports that the clip is
                         // a single rectangle.
                         EXPECT_EQ(IntersectClipRect(hdc, 1, 1, 3, 3), SIMPLEREGION);
                         RECT all{-10, -10, 10, 10};
                         FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
                         // A null region lifts the clip. With it still in place the pixel at 4,0
                         // would be lost.
                         SelectClipRgn(hdc, nullptr);
                         SetPixel(hdc, 4, 0, kRed);
                         // One past the right edge. The pixel must be dropped and not wrap round
                         // to the start of the next row, which the picture shows untouched.
                         SetPixel(hdc, 5, 0, kRed);
                         EXPECT_EQ(GetPixel(hdc, 9, 9), CLR_INVALID);
                     }),
              (Rows{"....r", ".##..", ".##..", "....."}));
}

TEST(Gdi, PaintingErasesAndClipsToTheUpdateRectangle) {
    Canvas canvas(4, 3);
    HDC hdc = GetDC(canvas.Hwnd());
    RECT all{0, 0, 4, 3};
    // Black throughout, so that erased pixels stand out in the face colour.
    FillRect(hdc, &all, GetStockObject(BLACK_BRUSH));
    ReleaseDC(canvas.Hwnd(), hdc);
    RECT part{1, 1, 3, 3};
    InvalidateRect(canvas.Hwnd(), &part, true);
    // Asks for no erasing, but must not cancel the request of the call before it: the picture
    // below shows the area erased.
    InvalidateRect(canvas.Hwnd(), &part, false);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_PAINT));
    EXPECT_FALSE(PeekMessageW(&message)) << "one WM_PAINT for both invalidations";
    DispatchMessageW(message);  // the default procedure paints nothing: erased only
    EXPECT_EQ(canvas.Picture(), (Rows{"####", "#..#", "#..#"}));
    // Painting has used up the update rectangle.
    EXPECT_FALSE(GetUpdateRect(canvas.Hwnd(), nullptr));

    InvalidateRect(canvas.Hwnd(), &part, false);
    PAINTSTRUCT paint;
    // Called directly, without waiting for the WM_PAINT message; the loop at the end takes
    // whatever is still queued.
    hdc = BeginPaint(canvas.Hwnd(), &paint);
    EXPECT_EQ(paint.rcPaint.left, 1);
    EXPECT_EQ(paint.rcPaint.bottom, 3);
    // Asks for the whole window, but the DC from BeginPaint is limited to the update rectangle, so
    // the black border stays.
    FillRect(hdc, &all, GetStockObject(WHITE_BRUSH));
    EndPaint(canvas.Hwnd(), &paint);
    EXPECT_EQ(canvas.Picture(), (Rows{"####", "#ww#", "#ww#"}));
    while (PeekMessageW(&message)) DispatchMessageW(message);
}

TEST(Gdi, StretchedBitmapsRepeatOrDropWholePixels) {
    struct TwoByTwo {
        BITMAPINFOHEADER header;
        BYTE pixels[2][8];  // 24-bit rows padded to 8 bytes, stored bottom row first
    };
    // The positive height makes the bitmap bottom-up. Pixels are stored blue, green, red, so 0, 0,
    // 255 is red, and two of them take 6 bytes, padded to 8 because rows end on a multiple of
    // four.
    TwoByTwo dib{{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0},
                 {{0, 0, 0, 255, 255, 255, 0, 0},  // bottom: black, white
                  {0, 0, 255, 255, 0, 0, 0, 0}}};  // top: red, blue
    // A 24-bit bitmap with BI_RGB needs no colour table, so the header alone is enough.
    const auto* info = reinterpret_cast<const BITMAPINFO*>(&dib.header);
    EXPECT_EQ(DrawOn(5, 4,
                     [&](HDC hdc) {
                         SetStretchBltMode(hdc, COLORONCOLOR);
                         // Doubling turns each pixel into a 2 x 2 block. The 4 returned matches
                         // the height drawn, not the 2 source lines.
                         EXPECT_EQ(StretchDIBits(hdc, 0, 0, 4, 4, 0, 0, 2, 2, dib.pixels, info,
                                                 DIB_RGB_COLORS, SRCCOPY),
                                   4);
                     }),
              (Rows{"rrbb.", "rrbb.", "##ww.", "##ww."}));
    // Shrinking takes the pixel in the middle of each span: 2 x 2 -> 1 x 1 is the
    // bottom right one.
    EXPECT_EQ(DrawOn(3, 1,
                     [&](HDC hdc) {
                         // Puts the white pixel at x=0. The second call copies the top line
                         // unscaled to x=1 and 2, which adds red and blue.
                         StretchDIBits(hdc, 0, 0, 1, 1, 0, 0, 2, 2, dib.pixels, info,
                                       DIB_RGB_COLORS, SRCCOPY);
                         // The source y of a bottom-up bitmap counts from its bottom line.
                         StretchDIBits(hdc, 1, 0, 2, 1, 0, 1, 2, 1, dib.pixels, info,
                                       DIB_RGB_COLORS, SRCCOPY);
                     }),
              (Rows{"wrb"}));
    // `info` points at this same header, so the next call sees 16 bits. It must draw nothing and
    // return 0.
    dib.header.biBitCount = 16;
    EXPECT_EQ(DrawOn(1, 1,
                     [&](HDC hdc) {
                         EXPECT_EQ(StretchDIBits(hdc, 0, 0, 1, 1, 0, 0, 2, 2, dib.pixels, info,
                                                 DIB_RGB_COLORS, SRCCOPY),
                                   0);
                     }),
              (Rows{"."}));
}

TEST(Gdi, FinishedDrawingsAreHeardWithTheirArea) {
    std::vector<std::string> events;
    // Declared after `events` and before the canvas: the listener hears the window from creation
    // to destruction, and the vector it fills outlives it.
    UiChangeListenerScope listening([&](HWND, std::string_view event) {
        if (event.find("bitmap") != std::string_view::npos) events.emplace_back(event);
    });
    Canvas canvas(8, 8);
    HDC hdc = GetDC(canvas.Hwnd());
    // Two pixels drawn with one DC give one event, whose area is the smallest rectangle around
    // both: w = 5 - 2 + 1 = 4 and h = 4 - 3 + 1 = 2.
    SetPixel(hdc, 2, 3, kRed);
    SetPixel(hdc, 5, 4, kRed);
    ReleaseDC(canvas.Hwnd(), hdc);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(" bitmap x=2 y=3 w=4 h=2"), std::string::npos) << events[0];
    WindowBitmap bitmap;
    ASSERT_TRUE(CopyWindowBitmap(canvas.Hwnd(), &bitmap));
    // The version goes up by finished drawing, not by pixel.
    EXPECT_EQ(bitmap.version, 1u);
}
