// The overcoat pattern file beside the driver module, opened for one print
// and read a part at a time as its plane goes out: only the lines and the
// width the print needs are read, and no copy of the file is held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

struct PDDevice;

class FinishPatternFile {
  public:
    FinishPatternFile() = default;
    ~FinishPatternFile();
    FinishPatternFile(const FinishPatternFile&) = delete;
    FinishPatternFile& operator=(const FinishPatternFile&) = delete;

    // Opens the pattern for a W x H print. False when the file is missing,
    // not a regular file, shorter than a whole pattern, or the print is
    // larger than the pattern covers.
    bool Open(const PDDevice* device, LONG width, LONG height);

    LONG Width() const { return width_; }
    // The lines the finish plane takes: the print's and the extra lines.
    LONG Lines() const { return lines_; }
    // Reads `count` bytes from byte `offset` of the file; false when the file
    // no longer holds them.
    bool ReadAt(std::uint64_t offset, BYTE* into, std::size_t count) const;

  private:
    int fd_ = -1;
    LONG width_ = 0;
    LONG lines_ = 0;
};
