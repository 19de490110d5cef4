// The curve editor's picture and the preview strips, checked pixel by pixel
// in window bitmaps.
#include "ui/fine_adjust_curve_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/printer_tables.h"
#include "common/resource_builder.h"
#include "ui/preview_strips.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// Two pixels from the window's corner leave room for the frame, one pixel outside the area, and
// for one pixel of dialog face beyond it.
constexpr CurveArea kArea{2, 2};

using Rows = std::vector<std::string>;

// Draws into a real popup window and reads a copy of its pixels. The copy is made at the end of
// Paint, so At and Crop need a Paint before them and show the last finished picture. Copying is
// switched off because the destructor destroys the window, which two objects must not share.
class Canvas {
  public:
    Canvas(int width, int height) {
        hwnd_ = CreateWindowExW(0, u"#32770", u"canvas", WS_POPUP, 0, 0, width, height, nullptr, 0,
                                nullptr);
    }
    ~Canvas() { DestroyWindow(hwnd_); }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    template <typename Draw>
    void Paint(Draw draw) {
        HDC dc = GetDC(hwnd_);
        draw(dc);
        ReleaseDC(hwnd_, dc);
        CopyWindowBitmap(hwnd_, &bitmap_);
    }
    COLORREF At(int x, int y) const {
        return bitmap_.pixels[static_cast<std::size_t>(y * bitmap_.width + x)];
    }
    // Rows of the part from (x, y), w x h: '.' face, '#' black, 'w' white,
    // '?' anything else.
    Rows Crop(int x, int y, int w, int h) const {
        Rows rows;
        for (int r = y; r < y + h; ++r) {
            std::string row;
            for (int c = x; c < x + w; ++c) {
                COLORREF p = At(c, r);
                row += p == kDialogFaceColour ? '.' : p == kBlack ? '#' : p == kWhite ? 'w' : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }

  private:
    HWND hwnd_;
    WindowBitmap bitmap_;
};

// Overwrites only the count and the first points of the channel; entries past the count keep their
// old values. Count and levels are stored as bytes, so larger numbers would be cut off.
void SetPoints(PDFineChannel& channel, std::vector<std::pair<int, int>> points) {
    channel.pointCount = static_cast<BYTE>(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        channel.pointX[k] = static_cast<BYTE>(points[k].first);
        channel.pointY[k] = static_cast<BYTE>(points[k].second);
    }
}

// Loads a record and paints it once. Members are built in the order of their declaration and the
// editor is built on curves, so curves has to stand before it. The extra pixels of the canvas hold
// the frame and some dialog face to the right and below.
struct EditorPicture {
    PDToneCurves curves;
    PDCurveEditor editor{curves};
    Canvas canvas{kArea.Right() + 4, kArea.Bottom() + 4};
    explicit EditorPicture(const PDFineAdjust& fine) {
        editor.Load(fine);
        editor.SetArea(kArea);
        canvas.Paint([&](HDC dc) { DrawCurveEditor(dc, editor, curves, true); });
    }
};

PDFineAdjust FineRecord(bool on) {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    fine.fineOn = on ? 1 : 0;
    return fine;
}

TEST(CurveDrawing, FrameCurveAndClippedMarkerAtTheBottomLeftCorner) {
    // A marker is 5 x 5 pixels around its point, so at (0, 0) only inputs 0 to 2 and outputs 0 to
    // 2 remain, the 3 x 3 block in the fourth to sixth rows. In the first row the curve stands at
    // input 5, which is the eighth column because the crop begins two columns left of the area.
    EditorPicture p(FineRecord(true));
    // Columns left - 2 .. left + 5, rows output 5 .. below the frame: the
    // identity curve rising to the right, the marker of the point (0, 0)
    // clipped to the area, the frame one pixel outside it.
    EXPECT_EQ(p.canvas.Crop(kArea.left - 2, kArea.RowOf(5), 8, 8), (Rows{
                                                                       ".#wwwww#",
                                                                       ".#wwww#w",
                                                                       ".#www#ww",
                                                                       ".####www",
                                                                       ".####www",
                                                                       ".####www",
                                                                       ".#######",
                                                                       "........",
                                                                   }));
    // The end point (255, 255) at the top right corner, clipped the same way;
    // the line leaves out its last pixel, which the marker covers.
    EXPECT_EQ(p.canvas.Crop(kArea.Right() - 4, kArea.top - 2, 6, 6), (Rows{
                                                                         "......",
                                                                         "#####.",
                                                                         "w####.",
                                                                         "w####.",
                                                                         "w####.",
                                                                         "#www#.",
                                                                     }));
}

TEST(CurveDrawing, WithFineCurvesOffOnlyFrameAndDottedGridShow) {
    PDFineAdjust fine = FineRecord(false);
    // Falls from 255 to 0, so if it were drawn it would pass output 245 at input 10, the pixel
    // checked at the end, far from where an identity curve would run.
    SetPoints(fine.channels[kFineChannelAll], {{0, 255}, {255, 0}});
    // The first grid lines lie 64 pixels into the area, at index 5 of a crop that starts at 59.
    // Counted from the edge, pixels 60 to 62 are on, 63 to 65 off and 66 to 68 on, so the crossing
    // at 64 falls into a gap and stays white.
    EditorPicture p(fine);
    // Around the crossing of the first vertical and horizontal grid lines:
    // three pixels on, three off, from the area's edge.
    EXPECT_EQ(p.canvas.Crop(kArea.left + 59, kArea.top + 59, 11, 11), (Rows{
                                                                          "wwwwwwwwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwwwwwwwww",
                                                                          "w###www###w",
                                                                          "wwwwwwwwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwww#wwwww",
                                                                          "wwwwwwwwwww",
                                                                      }));
    for (int y = kArea.top; y < kArea.Bottom(); ++y) {
        for (int x = kArea.left; x < kArea.Right(); ++x) {
            COLORREF c = p.canvas.At(x, y);
            ASSERT_TRUE(c == kWhite || c == kBlack) << x << "," << y;
        }
    }
    // The descending curve of the record is not drawn.
    EXPECT_EQ(p.canvas.At(kArea.ColumnOf(10), kArea.RowOf(245)), kWhite);
}

TEST(CurveDrawing, SeparateCurvesShowTheEditedChannelInFullColourWithMarkers) {
    PDFineAdjust fine = FineRecord(true);
    fine.eachColor = 1;
    fine.shownChannel = 1;
    // Flat curves at 100 and 50 put the two other channels on known rows, while the edited
    // channel's points lie on the diagonal, so it passes input 30 at output 30.
    SetPoints(fine.channels[0], {{0, 100}, {255, 100}});
    SetPoints(fine.channels[2], {{0, 50}, {255, 50}});
    SetPoints(fine.channels[1], {{0, 0}, {100, 100}, {255, 255}});
    EditorPicture p(fine);
    const CurveArea& a = kArea;
    EXPECT_EQ(p.canvas.At(a.ColumnOf(30), a.RowOf(100)), RGB(255, 200, 200));
    EXPECT_EQ(p.canvas.At(a.ColumnOf(30), a.RowOf(50)), RGB(100, 160, 255));
    EXPECT_EQ(p.canvas.At(a.ColumnOf(30), a.RowOf(30)), RGB(0, 255, 0));
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            EXPECT_EQ(p.canvas.At(a.ColumnOf(100 + dx), a.RowOf(100 + dy)), RGB(0, 255, 0))
                << dx << "," << dy;
        }
    }
    // This pixel is one column beyond the marker, which ends at input 102, and lies off both the
    // diagonal and the flat line at 100, so only a wider marker could colour it.
    EXPECT_EQ(p.canvas.At(a.ColumnOf(103), a.RowOf(98)), kWhite) << "the marker is 5 x 5";
    // The light curves carry no markers.
    EXPECT_EQ(p.canvas.At(a.ColumnOf(1), a.RowOf(102)), kWhite);
    // A marker on the light curve's end point (0, 50) would reach input 2 and output 52 and cover
    // this pixel.
    EXPECT_EQ(p.canvas.At(a.ColumnOf(1), a.RowOf(52)), kWhite);
}

// A bitmap file image of a ramp: pixel x is (x * r, x * g, x * b) for the
// unit colour (r, g, b).
std::vector<BYTE> Ramp(int r, int g, int b, int height) {
    // Rows of a bitmap file are padded to a multiple of 4 bytes; 768 already is one, so the rows
    // follow each other without gaps.
    const int row = 256 * 3;
    std::vector<BYTE> file(14 + 40 + static_cast<std::size_t>(row * height));
    file[0] = 'B';
    file[1] = 'M';
    DWORD size = static_cast<DWORD>(file.size());
    std::memcpy(&file[2], &size, 4);
    DWORD offset = 54;
    std::memcpy(&file[10], &offset, 4);
    BITMAPINFOHEADER header{40, 256, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(&file[14], &header, 40);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 256; ++x) {
            BYTE* pixel = &file[54 + static_cast<std::size_t>(y * row + x * 3)];
            // Pixels are stored blue, green, red. The unit colour's parts are 0 or 1, so the
            // products stay within a byte.
            pixel[0] = static_cast<BYTE>(x * b);
            pixel[1] = static_cast<BYTE>(x * g);
            pixel[2] = static_cast<BYTE>(x * r);
        }
    }
    return file;
}

// Provides one module handle with both the four ramps and the gamma table, since the tests pass
// the same handle to the strip drawing and to the tone curves. The destructor's body runs before
// the members are destroyed, so the module is freed while the table and the ramp bytes still
// exist.
struct StripModule {
    std::vector<BYTE> ramps[kStripCount] = {Ramp(1, 0, 0, 20), Ramp(0, 1, 0, 20), Ramp(0, 0, 1, 16),
                                            Ramp(1, 1, 1, 20)};
    ResourceTableBuilder table;
    HMODULE module;
    StripModule() {
        for (int s = 0; s < kStripCount; ++s) {
            table.Add(kStripResourceType, kStripResourceIds[s], 0, ramps[s].data(),
                      static_cast<DWORD>(ramps[s].size()));
        }
        table.Add(kGammaResourceType, kInterfaceGamma.id, 0, GammaTable(), kGammaTableSize);
        module = CreateTableModule(table.Table(), "/tmp/strips.so");
    }
    ~StripModule() { FreeLibraryModule(module); }
};

// Strips 256 pixels wide, so that column x shows level x.
constexpr RECT kPlaces[kStripCount] = {
    {4, 2, 260, 8}, {4, 8, 260, 14}, {4, 14, 260, 20}, {4, 20, 260, 26}};
constexpr int kUnit[kStripCount][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

// Every pixel of every strip is its ramp's level mapped through the tables.
void ExpectStrips(const Canvas& canvas, const BYTE* red, const BYTE* green, const BYTE* blue) {
    for (int s = 0; s < kStripCount; ++s) {
        for (int y = kPlaces[s].top; y < kPlaces[s].bottom; ++y) {
            for (int x = 0; x < 256; ++x) {
                const int* u = kUnit[s];
                // A part the strip lacks has level 0 but still goes through its table: column 128
                // of the red strip must show red[128], green[0] and blue[0].
                COLORREF expected = RGB(red[x * u[0]], green[x * u[1]], blue[x * u[2]]);
                ASSERT_EQ(canvas.At(kPlaces[s].left + x, y), expected)
                    << "strip " << s << " x " << x << " y " << y;
            }
        }
    }
}

TEST(PreviewStrips, RampsThroughTheBasicTablesOnlyWhileAdjustIsOn) {
    StripModule strips;
    PDToneCurves curves(kInterfaceGamma);
    PDColorAdjust adjust;
    ResetColorAdjust(adjust);
    adjust.adjustOn = 1;
    // Each colour gets a different kind of change, so that drawing a strip with another colour's
    // table does not go unnoticed.
    adjust.gamma[0] = 2;
    adjust.brightness[1] = -20;
    adjust.contrast[2] = 64;
    curves.SetAdjust(adjust, strips.module);
    Canvas canvas(264, 30);
    canvas.Paint(
        [&](HDC dc) { DrawPreviewStrips(dc, strips.module, kPlaces, curves, StripCurves::Basic); });
    ExpectStrips(canvas, curves.BasicTable(0), curves.BasicTable(1), curves.BasicTable(2));
    // The expected pixels come from the same tables the drawing uses, so this makes sure that the
    // red one is not simply the identity.
    EXPECT_NE(curves.BasicTable(0)[128], 128);

    // Off: the ramps as they are, whatever the values say.
    curves.BuildBasicTables(strips.module);
    adjust.adjustOn = 0;
    PDToneCurves off(kInterfaceGamma);
    off.SetAdjust(adjust, strips.module);
    off.BuildBasicTables(strips.module);
    Canvas plain(264, 30);
    plain.Paint(
        [&](HDC dc) { DrawPreviewStrips(dc, strips.module, kPlaces, off, StripCurves::Basic); });
    std::array<BYTE, 256> identity{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<BYTE>(i);
    ExpectStrips(plain, identity.data(), identity.data(), identity.data());
}

TEST(PreviewStrips, RampsThroughTheFineCurvesOfEachColour) {
    StripModule strips;
    PDToneCurves curves(kInterfaceGamma);
    PDFineAdjust fine = FineRecord(true);
    fine.eachColor = 1;
    SetPoints(fine.channels[0], {{0, 0}, {128, 200}, {255, 255}});
    // Starts at 30, so the strips without green must show that lifted level too.
    SetPoints(fine.channels[1], {{0, 30}, {255, 200}});
    // Mode 0 describes the curve by the single point (64, 128) and not by the point list.
    fine.channels[2].mode = 0;
    fine.channels[2].pointIn = 64;
    fine.channels[2].pointOut = 128;
    curves.SetFine(fine);
    Canvas canvas(264, 30);
    canvas.Paint(
        [&](HDC dc) { DrawPreviewStrips(dc, strips.module, kPlaces, curves, StripCurves::Fine); });
    const PDFineWork& work = curves.FineWork();
    ExpectStrips(canvas, work.channels[0].table, work.channels[1].table, work.channels[2].table);
    // Ties the table to the record: the curve has to run through its inner point.
    EXPECT_EQ(work.channels[0].table[128], 200);
}

}  // namespace
