/*
 * Splits the value into its two unit words and turns each into counts or nothing, so one unit can
 * report while the other does not.
 */
#include "common/remain_paper.h"

namespace {

constexpr DWORD kNoInformation = 0xFFFFFFFF;

DWORD LittleEndianWord(const BYTE* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

std::optional<UnitMedia> ParseUnitMedia(DWORD word) {
    if (word == kNoInformation || (word & 0xFFFF) == 0) return std::nullopt;
    // 0x00320064 gives 50 (0x32) prints remaining of a capacity of 100 (0x64).
    UnitMedia media{static_cast<WORD>(word >> 16), static_cast<WORD>(word & 0xFFFF)};
    if (static_cast<SHORT>(media.remaining) > static_cast<SHORT>(media.capacity)) {
        media.remaining = 0;
    }
    return media;
}

RemainPaper ParseRemainPaper(const BYTE* value, std::size_t size) {
    if (!value || size < kRemainPaperBytes) return {};
    return {ParseUnitMedia(LittleEndianWord(value)), ParseUnitMedia(LittleEndianWord(value + 4))};
}
