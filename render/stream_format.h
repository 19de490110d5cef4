// The byte layout of the printer data stream, shared by the writer and by the
// tools that read streams back: block size, header tags, the print header's
// field offsets and the codes those fields carry. Numbers in the stream are
// big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

inline constexpr std::size_t kStreamBlock = 512;
inline constexpr std::size_t kHeaderBytes = 512;

inline constexpr BYTE kDocumentTag[4] = {0x1B, 0x45, 0x57, 0x55};  // ESC "EWU"
inline constexpr BYTE kPrintTag[4] = {0x1B, 0x5A, 0x54, 0x01};     // ESC "ZT" 1

// Offsets in the print header. Every byte not named here is zero.
namespace print_header {
inline constexpr std::size_t kFineImage = 6;      // 1 once a print used the Fine file
inline constexpr std::size_t kWidth = 16;         // u16: dots across the head
inline constexpr std::size_t kHeight = 18;        // u16: lines
inline constexpr std::size_t kFinishWidth = 20;   // u16: width, or 0 without finish
inline constexpr std::size_t kFinishHeight = 22;  // u16: height + 12, or 0
inline constexpr std::size_t kSpeed = 24;         // speed code
inline constexpr std::size_t kOutputPlace = 32;   // output place code
inline constexpr std::size_t kFinish = 41;        // kFinishOn or 0
inline constexpr std::size_t kCutCode = 48;
}  // namespace print_header

inline constexpr BYTE kSpeedCodeFine = 0;
inline constexpr BYTE kSpeedCodeSuperFine = 3;
inline constexpr BYTE kSpeedCodeUltraFine = 4;

// The header swaps the settings' numbering of the print units.
inline constexpr BYTE kOutputPlaceAuto = 0;
inline constexpr BYTE kOutputPlaceLower = 1;  // setting 2
inline constexpr BYTE kOutputPlaceUpper = 2;  // setting 1

inline constexpr BYTE kFinishOn = 2;
// The overcoat runs a little past the image.
inline constexpr int kFinishExtraLines = 12;

// A plane holds one big-endian 16-bit sample per dot.
inline constexpr std::size_t kSampleBytes = 2;

constexpr std::uint64_t PaddedToBlock(std::uint64_t bytes) {
    return (bytes + kStreamBlock - 1) / kStreamBlock * kStreamBlock;
}

// The finish plane's lines for a print of `height` lines.
constexpr long FinishHeightFor(long height) {
    return height + kFinishExtraLines;
}

// The samples of one plane, without its padding.
constexpr std::uint64_t PlaneBytes(std::uint64_t width, std::uint64_t height) {
    return width * height * kSampleBytes;
}

constexpr unsigned HeaderWord(const BYTE* header, std::size_t at) {
    return static_cast<unsigned>(header[at] << 8 | header[at + 1]);
}

// The bytes that follow a print header of kHeaderBytes: three colour planes
// and the finish plane (0 by 0 without the finish), each padded to whole
// blocks.
constexpr std::uint64_t PrintBodyBytes(const BYTE* header) {
    namespace at = print_header;
    const std::uint64_t plane =
        PaddedToBlock(PlaneBytes(HeaderWord(header, at::kWidth), HeaderWord(header, at::kHeight)));
    const std::uint64_t finish = PaddedToBlock(
        PlaneBytes(HeaderWord(header, at::kFinishWidth), HeaderWord(header, at::kFinishHeight)));
    return 3 * plane + finish;
}
