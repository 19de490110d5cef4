// Reading a printer data stream back: the document header, then each print's
// header with its fields decoded, its three colour planes and its finish
// plane, with every size, code, reserved byte, block boundary and padding
// byte checked. The first fault ends the reading with its byte offset.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/win_types.h"

// One plane as it lies in the stream: its samples (two bytes each, in stream
// order) and the zero bytes that fill its last block.
struct StreamPlane {
    std::size_t offset = 0;
    std::size_t padding = 0;
    std::span<const BYTE> samples;  // a view into the stream's buffer
};

struct StreamPrint {
    std::size_t offset = 0;  // of the print header
    bool fineImage = false;
    WORD width = 0;
    WORD height = 0;
    WORD finishWidth = 0;
    WORD finishHeight = 0;
    BYTE speedCode = 0;
    BYTE outputPlaceCode = 0;
    bool finish = false;
    BYTE cutCode = 0;
    // Stream order: first (blue), second (green), third (red) sample.
    std::array<StreamPlane, 3> planes;
    StreamPlane finishPlane;  // empty without the finish
};

struct StreamError {
    std::size_t offset = 0;
    std::string expected;  // "expected ...", what should have been at `offset`
};

struct StreamContents {
    std::size_t bytes = 0;
    std::vector<StreamPrint> prints;
};

// Parses a whole stream. The planes of `contents` point into `stream`, which
// must outlive them. False with `error` at the first fault.
bool ReadStream(std::span<const BYTE> stream, StreamContents& contents, StreamError& error);

// "Fine", "SuperFine", "UltraFine" for the header's speed codes.
const char* SpeedName(BYTE speedCode);
// "auto", "upper", "lower" for the header's output place codes.
const char* OutputPlaceName(BYTE outputPlaceCode);
// The settings' output place the code stands for (0 auto, 1 upper, 2 lower).
int OutputPlaceSetting(BYTE outputPlaceCode);
// "blue", "green", "red" for planes 0, 1, 2.
const char* PlaneChannelName(int plane);
