/*
 * Paints the curve editor from back to front: frame, grid, then curves, so that later strokes
 * cover earlier ones. Curves are drawn from their tables as they stand, which therefore have to be
 * up to date before painting. Each routine selects the old pen and brush back before its own are
 * deleted.
 */
#include "ui/fine_adjust_curve_drawing.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
// A marker covers inputs level - 2 .. level + 2 and outputs level - 2 ..
// level + 2: corners at + 3 and - 3 with the right and bottom edges left out.
constexpr int kMarkerBefore = 2;
constexpr int kMarkerAfter = 3;

void DrawFrame(HDC dc, const CurveArea& area, bool background) {
    GdiObject pen(CreatePen(PS_SOLID, 1, kBlack));
    HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    // Stock brushes belong to the system, so they need no GdiObject to delete them.
    HGDIOBJ brush = background ? GetStockObject(WHITE_BRUSH) : GetStockObject(NULL_BRUSH);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // Rectangle leaves out its right and bottom edges, so Right() + 1 draws the line in column
    // Right(). The frame thus lies just outside the area and no curve covers it.
    Rectangle(dc, area.left - 1, area.top - 1, area.Right() + 1, area.Bottom() + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void DrawGrid(HDC dc, const CurveArea& area) {
    GdiObject pen(CreatePen(PS_DOT, 1, kBlack));
    HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    // Keeps the gaps between the dots from being filled with the background colour.
    int oldMode = SetBkMode(dc, TRANSPARENT);
    const int w = kCurveAreaSize;
    const int h = kCurveAreaSize;
    for (int q = 1; q <= 3; ++q) {
        MoveToEx(dc, area.left + q * w / 4, area.top, nullptr);
        LineTo(dc, area.left + q * w / 4, area.Bottom());
        MoveToEx(dc, area.left, area.top + q * h / 4, nullptr);
        LineTo(dc, area.Right(), area.top + q * h / 4);
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldPen);
}

}  // namespace

void DrawCurve(HDC dc, const CurveArea& area, const PDCurveChannel& channel, COLORREF colour,
               bool markers) {
    IntersectClipRect(dc, area.left, area.top, area.Right(), area.Bottom());
    GdiObject pen(CreatePen(PS_SOLID, 1, colour));
    GdiObject brush(CreateSolidBrush(colour));
    HGDIOBJ oldPen = SelectObject(dc, pen.Get());
    HGDIOBJ oldBrush = SelectObject(dc, brush.Get());
    MoveToEx(dc, area.ColumnOf(0), area.RowOf(channel.table[0]), nullptr);
    for (int i = 1; i < kCurveAreaSize; ++i)
        LineTo(dc, area.ColumnOf(i), area.RowOf(channel.table[i]));
    if (markers) {
        for (int k = 0; k < channel.pointCount; ++k) {
            int x = channel.pointX[k];
            int y = channel.pointY[k];
            Rectangle(dc, area.ColumnOf(x - kMarkerBefore), area.RowOf(y + kMarkerBefore),
                      area.ColumnOf(x + kMarkerAfter), area.RowOf(y - kMarkerAfter));
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    // Removes the clip region altogether, including one the caller may have set before.
    SelectClipRgn(dc, nullptr);
}

void DrawCurveEditor(HDC dc, const PDCurveEditor& editor, const PDToneCurves& curves,
                     bool background) {
    const CurveArea& area = editor.Area();
    DrawFrame(dc, area, background);
    DrawGrid(dc, area);
    if (!editor.FineOn()) return;
    const PDFineWork& work = curves.FineWork();
    if (!editor.EachColor()) {
        const PDCurveChannel& common = work.channels[kFineChannelAll];
        DrawCurve(dc, area, common, kCommonCurveColour, common.mode != 0);
        return;
    }
    int shown = editor.ShownChannel();
    // The other two channels come first and without markers, so the edited curve lies on top.
    for (int c = 0; c < 3; ++c) {
        if (c != shown) DrawCurve(dc, area, work.channels[c], kLightChannelColours[c], false);
    }
    const PDCurveChannel& edited = work.channels[shown];
    DrawCurve(dc, area, edited, kChannelColours[shown], edited.mode != 0);
}
