// The prints of a data stream as 8-bit pictures: the colour planes as RGB and
// the finish plane as grey, for looking at what a stream would print.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "printhost/stream_reader.h"

// Width x height RGB pixels, top line first, each channel the high byte of its
// sample: red from plane 3, green from plane 2, blue from plane 1.
std::vector<BYTE> PrintToRgb8(const StreamPrint& print);
// The finish plane as grey: the first byte of each two-byte sample, as the
// pattern stores it. Empty without the finish.
std::vector<BYTE> FinishToGray8(const StreamPrint& print);

// Writes print-NNN.png and, with the finish, print-NNN-finish.png into
// `directory` (number counted from 1). Returns the files written, in `written`.
bool WritePrintPngs(const StreamPrint& print, int number, const std::filesystem::path& directory,
                    std::vector<std::filesystem::path>& written, std::string& error);
