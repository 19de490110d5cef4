// The tone curves: the object that turns a colour adjustment (gamma step,
// contrast, brightness per colour) and a fine adjustment (a free curve per
// colour or one for all) into the three 256-entry tables applied to every
// pixel, and that holds the curves the fine adjust editor works on.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "common/color_adjust.h"
#include "platform/bitmap_records.h"
#include "platform/module/module.h"
#include "platform/win_types.h"

// The working form of one fine curve.
struct PDCurveChannel {
    BYTE mode;
    BYTE pointIn;
    BYTE pointOut;
    BYTE pointCount;
    BYTE table[256];
    BYTE pointX[256];
    BYTE pointY[256];
    double sigma[256];  // per control point: one sixth of the second derivative
    SHORT dragX;        // point last placed or dragged in the editor
    SHORT dragY;
};

// The fine work block: the switches of PDFineAdjust and the four curves.
struct PDFineWork {
    BYTE fineOn;
    BYTE eachColor;
    BYTE shownChannel;
    PDCurveChannel channels[4];
};

// The basic block: the colour adjustment last given and its red, green and
// blue tables.
struct PDBasicWork {
    PDColorAdjust adjust;
    BYTE tables[3][256];
};

// Where a driver library finds its gamma table: the rendering library asks
// the graphics engine's resource finder, the interface library reads its own
// module. Both carry the same 2816-byte table under type 2002.
enum class GammaLookup { Engine, Module };
struct GammaResource {
    DWORD id;
    GammaLookup lookup;
};
inline constexpr GammaResource kRenderGamma{105, GammaLookup::Engine};
inline constexpr GammaResource kInterfaceGamma{116, GammaLookup::Module};

inline constexpr std::size_t kOutputTablesSize = 768;  // red, green, blue
inline constexpr BYTE kMaxCurvePoints = 255;           // pointCount is one byte

class PDToneCurves {
  public:
    // Takes both blocks zero-filled; Valid() tells whether that succeeded.
    explicit PDToneCurves(GammaResource gamma = kRenderGamma);
    PDToneCurves(const PDToneCurves&) = delete;
    PDToneCurves& operator=(const PDToneCurves&) = delete;

    bool Valid() const { return fine_ && basic_; }

    // out[c][i] = fine_c(basic_c(i)). Without the blocks the tables are the
    // identity and the result is false.
    bool BuildOutputTables(const PDColorAdjust& adjust, const PDFineAdjust& fine,
                           std::span<BYTE, kOutputTablesSize> out, HMODULE module);

    void SetAdjust(const PDColorAdjust& adjust, HMODULE module);
    void GetAdjust(PDColorAdjust& adjust) const;
    void BuildBasicTables(HMODULE module);

    void SetFine(const PDFineAdjust& fine);
    void GetFine(PDFineAdjust& fine) const;
    void BuildChannelCurve(PDCurveChannel& channel);
    void RebuildChannel(int c);

    // Point editing on channel c (0..3); none rebuilds the table. A channel
    // index outside 0..3 is ignored.
    void InsertPoint(int c, BYTE x, BYTE y);
    void RemovePoint(int c, BYTE x);
    void RemovePointsInRange(int c, int lo, int hi);
    void MovePoint(int c, BYTE oldX, BYTE newX, BYTE newY);
    int FindPoint(int c, BYTE x) const;

    // Map every pixel of a 24-bit bitmap. `bits` holds the pixels, or is null
    // when they follow the header at its own size. `size` is the number of
    // bytes that may be read and written at `bits`, or at `dib` (header
    // included) when `bits` is null; a bitmap that does not fit is left alone.
    void ApplyBasicToDib(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size, BOOL force);
    void ApplyFineToDib(BITMAPINFOHEADER* dib, BYTE* bits, std::size_t size);

    // The blocks, for the pages and the curve editor. Valid() must hold.
    PDFineWork& FineWork() { return *fine_; }
    const PDFineWork& FineWork() const { return *fine_; }
    const BYTE* BasicTable(int colour) const { return basic_->tables[colour]; }

  private:
    PDCurveChannel* Channel(int c);
    const PDCurveChannel* Channel(int c) const;
    const BYTE* FindGammaTable(HMODULE module) const;
    const BYTE* FineCurve(int colour) const;

    GammaResource gamma_;
    std::unique_ptr<PDFineWork> fine_;
    std::unique_ptr<PDBasicWork> basic_;
};
