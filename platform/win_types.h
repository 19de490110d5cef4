// Integer and handle types of the records the system exchanges with its
// platform. They keep their Windows widths so that records keep their sizes on
// 64-bit Linux: DWORD and ULONG are 32 bits, LONG is signed 32, WORD 16,
// BOOL a 32-bit int and WCHAR one UTF-16 unit.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using FLONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using WCHAR = char16_t;
using HANDLE = void*;
using PVOID = void*;
using LANGID = std::uint16_t;

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;

struct POINTL {
    LONG x;
    LONG y;
};

struct SIZEL {
    LONG cx;
    LONG cy;
};

struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

static_assert(sizeof(POINTL) == 8 && sizeof(SIZEL) == 8 && sizeof(RECTL) == 16);
