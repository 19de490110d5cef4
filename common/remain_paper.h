// "RemainPaper", the printer data value that tells how much media each print
// unit holds: 8 bytes, one little-endian 32-bit word per unit (upper first),
// the capacity in its low 16 bits and the remaining prints in its high 16.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/win_types.h"

inline constexpr std::size_t kRemainPaperBytes = 8;

struct UnitMedia {
    WORD remaining;
    WORD capacity;
};

struct RemainPaper {
    std::optional<UnitMedia> upper;
    std::optional<UnitMedia> lower;
};

// One unit's word; nothing for "no information" (0xFFFFFFFF or a capacity
// of 0). More remaining than the capacity, compared as signed 16-bit
// numbers, reads as none remaining.
std::optional<UnitMedia> ParseUnitMedia(DWORD word);

// Both units of a value; a value shorter than 8 bytes reports nothing.
RemainPaper ParseRemainPaper(const BYTE* value, std::size_t size);
