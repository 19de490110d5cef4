// The codes the settings record's mode fields hold, and the rules that
// read them. The record keeps its numeric fields (its bytes are a format):
// code converts with `Code` and `Is` where it meets the record.
#pragma once

#include <algorithm>
#include <type_traits>

#include "common/devmode.h"

enum class PrintSpeed : SHORT { Fine = 0, SuperFine = 1, UltraFine = 2 };

// 0 one page per print; 1 and 2 two consecutive pages per print, 2 also
// printing a lone last page on its own.
enum class TwoUpMode : SHORT { Single = 0, Pairs = 1, PairsLoneLastAlone = 2 };

enum class PrintFinish : SHORT { Off = 0, On = 1 };

enum class Orientation : SHORT { Portrait = 1, Landscape = 2 };

// Which print unit takes the job; the stream numbers the units the other way.
enum class OutputPlace : SHORT { Auto = 0, Upper = 1, Lower = 2 };

// 1: the page lies on a white canvas of the print's size (white-border papers).
enum class BorderPlacement : SHORT { None = 0, OnCanvas = 1 };

enum class ConversionTable : SHORT { None = 0, Table1 = 1 };

// 1: the system's colour matching converts the colours, not the driver.
enum class ColorMatching : SHORT { Driver = 0, System = 1 };

template <typename Value>
requires std::is_enum_v<Value>
constexpr SHORT Code(Value code) {
    return static_cast<SHORT>(code);
}

template <typename Value>
requires std::is_enum_v<Value>
constexpr bool Is(SHORT field, Value code) {
    return field == static_cast<SHORT>(code);
}

// Whether a record's orientation field holds one of the two orientations.
constexpr bool IsOrientation(SHORT orientation) {
    return Is(orientation, Orientation::Portrait) || Is(orientation, Orientation::Landscape);
}

// Whether pages go two to a print.
constexpr bool PrintsTwoUp(SHORT twoUpMode) {
    return !Is(twoUpMode, TwoUpMode::Single);
}

// The speed a print goes out at: the finish is never printed at Fine, so a
// finish asked for at Fine prints at SuperFine.
constexpr SHORT PrintedSpeed(bool finish, SHORT speed) {
    return finish && Is(speed, PrintSpeed::Fine) ? Code(PrintSpeed::SuperFine) : speed;
}
constexpr SHORT PrintedSpeed(const PDDevMode& record) {
    return PrintedSpeed(Is(record.printFinish, PrintFinish::On), record.printSpeed);
}

// The scale in percent the record may hold.
inline constexpr SHORT kMinScale = 25;
inline constexpr SHORT kMaxScale = 400;
constexpr bool IsScaleInRange(long scale) {
    return scale >= kMinScale && scale <= kMaxScale;
}
constexpr SHORT ClampScale(long scale) {
    return static_cast<SHORT>(std::clamp<long>(scale, kMinScale, kMaxScale));
}
