/*
 * Builds 256-entry level tables per colour and maps bitmap pixels through them. A basic table
 * starts as the identity, goes through a gamma row, then takes contrast and brightness; a fine
 * curve comes from a power function, a line or a spline. BuildOutputTables chains both stages,
 * while ApplyBasicToDib and ApplyFineToDib run them separately. Settings and tables live in two
 * heap blocks that the methods share, so SetAdjust and SetFine come before any use of the tables,
 * and a point edit shows only once its channel is rebuilt.
 */
#include "common/tone_curves.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/curve_math.h"
#include "common/dib_mapping.h"
#include "common/printer_tables.h"
#include "platform/engine/engine.h"

namespace {

void FillIdentity(BYTE* table) {
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(i);
}

// Steps -5 to 5 select rows 0 to 10; a step outside that range gets row 5, the same as step 0, so
// the row offset stays inside the table.
int GammaRow(SHORT step) {
    return step >= -5 && step <= 5 ? step + 5 : 5;
}

// Contrast adds a part of the input level (the index, not the entry):
// +128 doubles it, -128 halves it; brightness shifts every level.
void ApplyContrastAndBrightness(BYTE* table, SHORT contrast, SHORT brightness) {
    // With contrast 64 and brightness 10, an entry of 100 at index 100 becomes 0.5 * 100 + 100 +
    // 10 = 160; contrast -64 gives -0.25 * 100 + 100 + 10 = 85.
    double m = contrast >= 0 ? contrast / 128.0 : contrast / 256.0;
    for (int i = 0; i < 256; ++i) {
        table[i] = TruncateLevel(i * m + table[i] + brightness);
    }
}

void ClearPointSlot(PDCurveChannel& channel, int k) {
    channel.pointX[k] = 0;
    channel.pointY[k] = 255;
}

// Needs 0 <= k < pointCount. Removing slot 1 of 4 moves two bytes down from slot 2, then resets
// slot 3; memmove is required because the ranges overlap.
void RemovePointAt(PDCurveChannel& channel, int k) {
    int count = channel.pointCount;
    std::memmove(channel.pointX + k, channel.pointX + k + 1, count - k - 1);
    std::memmove(channel.pointY + k, channel.pointY + k + 1, count - k - 1);
    ClearPointSlot(channel, count - 1);
    channel.pointCount = static_cast<BYTE>(count - 1);
}

int IndexOfPoint(const PDCurveChannel& channel, BYTE x) {
    for (int k = 0; k < channel.pointCount; ++k) {
        if (channel.pointX[k] == x) return k;
    }
    return -1;
}

// The control points the spline runs through. A record whose inputs do not
// rise (repeated or unordered points, or a count beyond the points given)
// can only come from a damaged file; its points that do not lie right of the
// last one kept are passed over, so no segment has zero or negative width.
int RisingPoints(const PDCurveChannel& channel, BYTE* x, BYTE* y) {
    // Inputs 10, 40, 40, 30, 90 yield 10, 40, 90. The count is one byte, so at most 255 points
    // reach the caller's 256-entry arrays.
    int n = 0;
    for (int k = 0; k < channel.pointCount; ++k) {
        if (n > 0 && channel.pointX[k] <= x[n - 1]) continue;
        x[n] = channel.pointX[k];
        y[n] = channel.pointY[k];
        ++n;
    }
    return n;
}

void BuildSplineCurve(PDCurveChannel& channel) {
    BYTE x[256];
    BYTE y[256];
    int n = RisingPoints(channel, x, y);
    SolveSpline(x, y, n, channel.sigma);
    for (int v = 0; v < 256; ++v) channel.table[v] = EvaluateSpline(x, y, channel.sigma, n, v);
}

// Two points make a straight line from the first output at input 0 to the
// second at input 255, whatever the points' inputs.
void BuildLineCurve(PDCurveChannel& channel) {
    // Both slots are read even when pointCount is 0 or 1; a slot emptied by a removal supplies
    // 255. Outputs 20 and 220 give (204 * 20 + 51 * 220) / 255 = 60 at input 51.
    double y0 = channel.pointY[0];
    double y1 = channel.pointY[1];
    for (int i = 0; i < 256; ++i) {
        channel.table[i] = TruncateLevel(((255 - i) * y0 + i * y1) / 255.0);
    }
}

void BuildPowerCurve(PDCurveChannel& channel) {
    double p = PowerExponent(channel.pointIn, channel.pointOut);
    for (int i = 0; i < 256; ++i) channel.table[i] = PowerLevel(p, i);
}

}  // namespace

PDToneCurves::PDToneCurves(GammaResource gamma)
    : gamma_(gamma),
      fine_(new (std::nothrow) PDFineWork()),
      basic_(new (std::nothrow) PDBasicWork()) {}

bool PDToneCurves::BuildOutputTables(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                                     std::span<BYTE, kOutputTablesSize> out, HMODULE module) {
    if (!Valid()) {
        for (int c = 0; c < 3; ++c) FillIdentity(out.data() + c * 256);
        return false;
    }
    SetAdjust(adjust, module);
    for (int c = 0; c < 3; ++c) std::memcpy(out.data() + c * 256, basic_->tables[c], 256);
    SetFine(fine);
    // Fine curves count only on top of an active basic adjustment: with adjustOn 0 the output
    // stays the identity even if fineOn is set.
    if (!basic_->adjust.adjustOn || !fine_->fineOn) return true;
    for (int c = 0; c < 3; ++c) {
        const BYTE* curve = FineCurve(c);
        BYTE* table = out.data() + c * 256;
        // Composed in place: if the basic table takes 100 to 150 and the curve takes 150 to 170,
        // entry 100 becomes 170.
        for (int i = 0; i < 256; ++i) table[i] = curve[table[i]];
    }
    return true;
}

void PDToneCurves::SetAdjust(const PDColorAdjust& adjust, HMODULE module) {
    if (!Valid()) return;
    basic_->adjust = adjust;
    if (adjust.adjustOn) {
        BuildBasicTables(module);
    } else {
        for (auto& table : basic_->tables) FillIdentity(table);
    }
}

void PDToneCurves::GetAdjust(PDColorAdjust& adjust) const {
    if (Valid()) adjust = basic_->adjust;
}

// Ignores adjustOn, so a caller can get tables for settings that are switched off. Without a
// usable gamma table that stage is skipped, and contrast and brightness still apply.
void PDToneCurves::BuildBasicTables(HMODULE module) {
    if (!Valid()) return;
    const BYTE* gamma = FindGammaTable(module);
    const PDColorAdjust& adjust = basic_->adjust;
    for (int c = 0; c < 3; ++c) {
        BYTE* table = basic_->tables[c];
        FillIdentity(table);
        if (gamma) {
            const BYTE* row = gamma + GammaRow(adjust.gamma[c]) * 256;
            for (int i = 0; i < 256; ++i) table[i] = row[table[i]];
        }
        ApplyContrastAndBrightness(table, adjust.contrast[c], adjust.brightness[c]);
    }
}

// A table of any other size than 11 rows of 256 levels is not used.
const BYTE* PDToneCurves::FindGammaTable(HMODULE module) const {
    const void* data = nullptr;
    std::size_t size = 0;
    if (gamma_.lookup == GammaLookup::Engine) {
        ULONG found = 0;
        data = EngFindResource(module, static_cast<int>(gamma_.id),
                               static_cast<int>(kGammaResourceType), &found);
        size = found;
    } else {
        DWORD found = 0;
        data = FindModuleResource(module, kGammaResourceType, gamma_.id, 0, &found);
        size = found;
    }
    // The exact size matters because GammaRow can select row 10, whose last byte is at offset
    // 2815.
    return data && size == kGammaTableSize ? static_cast<const BYTE*>(data) : nullptr;
}

void PDToneCurves::SetFine(const PDFineAdjust& fine) {
    if (!Valid()) return;
    fine_->fineOn = fine.fineOn;
    fine_->eachColor = fine.eachColor;
    fine_->shownChannel = fine.shownChannel;
    for (int c = 0; c < 4; ++c) {
        const PDFineChannel& from = fine.channels[c];
        PDCurveChannel& to = fine_->channels[c];
        to.mode = from.mode;
        to.pointIn = from.pointIn;
        to.pointOut = from.pointOut;
        to.pointCount = from.pointCount;
        std::memcpy(to.pointX, from.pointX, sizeof to.pointX);
        std::memcpy(to.pointY, from.pointY, sizeof to.pointY);
        to.dragX = 0;
        to.dragY = 0;
    }
    // All four channels are built, whichever ones eachColor selects, so a later change of that
    // switch finds its tables ready.
    for (auto& channel : fine_->channels) BuildChannelCurve(channel);
}

void PDToneCurves::GetFine(PDFineAdjust& fine) const {
    if (!Valid()) return;
    fine.fineOn = fine_->fineOn;
    fine.eachColor = fine_->eachColor;
    fine.shownChannel = fine_->shownChannel;
    for (int c = 0; c < 4; ++c) {
        const PDCurveChannel& from = fine_->channels[c];
        PDFineChannel& to = fine.channels[c];
        to.mode = from.mode;
        to.pointIn = from.pointIn;
        to.pointOut = from.pointOut;
        to.pointCount = from.pointCount;
        std::memcpy(to.pointX, from.pointX, sizeof to.pointX);
        std::memcpy(to.pointY, from.pointY, sizeof to.pointY);
    }
}

void PDToneCurves::BuildChannelCurve(PDCurveChannel& channel) {
    if (channel.mode != 1) {
        BuildPowerCurve(channel);
    } else if (channel.pointCount <= 2) {
        BuildLineCurve(channel);
    } else {
        BuildSplineCurve(channel);
    }
}

void PDToneCurves::RebuildChannel(int c) {
    if (PDCurveChannel* channel = Channel(c)) BuildChannelCurve(*channel);
}

// A channel holding 255 points takes no further point: the count is one byte.
void PDToneCurves::InsertPoint(int c, BYTE x, BYTE y) {
    PDCurveChannel* channel = Channel(c);
    if (!channel) return;
    int count = channel->pointCount;
    int i = 0;
    while (i < count && channel->pointX[i] < x) ++i;
    // The search relies on rising inputs and stops at the first one not below x. Replacing an
    // output needs no new slot, so it works on a full channel too.
    if (i < count && channel->pointX[i] == x) {
        channel->pointY[i] = y;
        return;
    }
    if (count >= kMaxCurvePoints) return;
    std::memmove(channel->pointX + i + 1, channel->pointX + i, count - i);
    std::memmove(channel->pointY + i + 1, channel->pointY + i, count - i);
    channel->pointX[i] = x;
    channel->pointY[i] = y;
    channel->pointCount = static_cast<BYTE>(count + 1);
}

void PDToneCurves::RemovePoint(int c, BYTE x) {
    PDCurveChannel* channel = Channel(c);
    if (!channel) return;
    int k = IndexOfPoint(*channel, x);
    if (k >= 0) RemovePointAt(*channel, k);
}

void PDToneCurves::RemovePointsInRange(int c, int lo, int hi) {
    PDCurveChannel* channel = Channel(c);
    if (!channel) return;
    int kept = 0;
    for (int k = 0; k < channel->pointCount; ++k) {
        int x = channel->pointX[k];
        if (lo <= x && x <= hi) continue;
        // Compacts in place; kept never passes k, so no unread point is overwritten. Both bounds
        // are inclusive: 40 to 60 turns inputs 0, 40, 60, 255 into 0, 255.
        channel->pointX[kept] = channel->pointX[k];
        channel->pointY[kept] = channel->pointY[k];
        ++kept;
    }
    // The old count is still needed here to find the vacated slots, so pointCount is updated last.
    for (int k = kept; k < channel->pointCount; ++k) ClearPointSlot(*channel, k);
    channel->pointCount = static_cast<BYTE>(kept);
}

void PDToneCurves::MovePoint(int c, BYTE oldX, BYTE newX, BYTE newY) {
    PDCurveChannel* channel = Channel(c);
    if (!channel) return;
    int k = IndexOfPoint(*channel, oldX);
    if (k < 0) return;
    // The slot keeps its place, so newX has to stay strictly between its neighbours' inputs;
    // otherwise InsertPoint's search loses its order and RisingPoints passes points over.
    channel->pointX[k] = newX;
    channel->pointY[k] = newY;
}

// The point at x, or else the last point left of x; 0 when there is none.
int PDToneCurves::FindPoint(int c, BYTE x) const {
    const PDCurveChannel* channel = Channel(c);
    if (!channel) return 0;
    int left = 0;
    for (int k = 0; k < channel->pointCount; ++k) {
        if (channel->pointX[k] == x) return k;
        if (channel->pointX[k] < x) left = k;
    }
    return left;
}

void PDToneCurves::ApplyBasicToDib(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size,
                                   BOOL force) {
    // force bypasses the switch, not the tables: after SetAdjust with adjustOn 0 they are the
    // identity, but a later BuildBasicTables call puts the stored settings into them.
    if (!Valid() || (!basic_->adjust.adjustOn && !force)) return;
    MapDibPixels(dib, bits, size, basic_->tables[0], basic_->tables[1], basic_->tables[2]);
}

void PDToneCurves::ApplyFineToDib(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size) {
    // Unlike BuildOutputTables, this looks at fineOn alone and not at adjustOn.
    if (!Valid() || !fine_->fineOn) return;
    MapDibPixels(dib, bits, size, FineCurve(0), FineCurve(1), FineCurve(2));
}

PDCurveChannel* PDToneCurves::Channel(int c) {
    return Valid() && c >= 0 && c < 4 ? &fine_->channels[c] : nullptr;
}

const PDCurveChannel* PDToneCurves::Channel(int c) const {
    return Valid() && c >= 0 && c < 4 ? &fine_->channels[c] : nullptr;
}

// Red, green and blue go through channels 0, 1, 2 when each colour has its
// own curve, otherwise all three through channel 3.
const BYTE* PDToneCurves::FineCurve(int colour) const {
    // Dereferences fine_ without a test, so callers check Valid() first.
    return fine_->channels[fine_->eachColor ? colour : kFineChannelAll].table;
}
