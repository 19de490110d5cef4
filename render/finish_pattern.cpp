// Reading the overcoat pattern file that lies beside the driver module.
#include "render/finish_pattern.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "render/data_stream.h"
#include "render/device.h"

namespace {

constexpr std::size_t kMaxPathChars = 520;

// Puts the pattern's file name after the last slash of the module path. The length is checked
// again at the end, as the new name may be longer.
bool PatternPath(const PDDevice* device, std::string& path) {
    std::filesystem::path module;
    if (!GetModuleFilePath(device->module, module)) return false;
    const std::string& full = module.native();
    if (full.size() > kMaxPathChars) return false;
    std::size_t slash = full.rfind('/');
    if (slash == std::string::npos) return false;
    path = full.substr(0, slash + 1) + kPatternFileName;
    return path.size() <= kMaxPathChars;
}

}  // namespace

FinishPatternFile::~FinishPatternFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool FinishPatternFile::Open(const PDDevice* device, LONG width, LONG height) {
    // An object that already holds a file refuses a second one, which would leak the first
    // descriptor.
    if (!device || width <= 0 || height <= 0 || width > kFinishMaxWidth ||
        height > kFinishMaxHeight || fd_ >= 0) {
        return false;
    }
    std::string path;
    if (!PatternPath(device, path)) return false;
    // Non-blocking so that a special file in its place cannot stall the job;
    // only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) < kPatternBytes) {
        ::close(fd);
        return false;
    }
    // Stored only after every check, so a failed open leaves the object unopened.
    fd_ = fd;
    width_ = width;
    lines_ = height + kFinishExtraLines;
    return true;
}

bool FinishPatternFile::ReadAt(std::uint64_t offset, BYTE* into, std::size_t count) const {
    // Testing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow.
    if (fd_ < 0 || offset > kPatternBytes || count > kPatternBytes - offset) return false;
    std::size_t done = 0;
    // A read may return fewer bytes than asked, so it continues until the count is met.
    // Interrupted calls are repeated; an early end of file fails.
    while (done < count) {
        ssize_t got = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

BOOL LoadFinishPattern(PDDevice* device, LONG width, LONG height, PDImage& pattern) {
    // Emptied first, so any failure below leaves no old pattern behind.
    pattern.Free();
    FinishPatternFile file;
    if (!file.Open(device, width, height)) return kFalse;
    // The whole pattern is read whatever size is asked for; the rectangle below limits the part in
    // use.
    LargeBlock bytes(kPatternBytes);
    if (!bytes || !file.ReadAt(0, bytes.get(), kPatternBytes)) return kFalse;

    pattern.owned = std::move(bytes);
    // Taken from the new owner, as the move has emptied the local block.
    pattern.bits = pattern.owned.get();
    pattern.stride = -kPatternStride;  // top line first
    pattern.rect = RECTL{0, 0, width, height + kFinishExtraLines};
    return kTrue;
}
