// Reading the overcoat pattern file that lies beside the driver module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <string>

#include "render/data_stream.h"
#include "render/device.h"

namespace {

constexpr std::size_t kMaxPathChars = 520;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

  private:
    int fd_;
};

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

bool ReadAll(int fd, BYTE* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

BOOL LoadFinishPattern(PDDevice* device, LONG width, LONG height, PDImage& pattern) {
    pattern.Free();
    if (!device || width <= 0 || height <= 0 || width > kFinishMaxWidth ||
        height > kFinishMaxHeight) {
        return kFalse;
    }
    std::string path;
    if (!PatternPath(device, path)) return kFalse;
    // Non-blocking so that a special file in its place cannot stall the job;
    // only a regular file is read.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) < kPatternBytes) {
        return kFalse;
    }
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[kPatternBytes]);
    if (!bytes || !ReadAll(file.Get(), bytes.get(), kPatternBytes)) return kFalse;

    pattern.owned = std::move(bytes);
    pattern.bits = pattern.owned.get();
    pattern.stride = -kPatternStride;  // top line first
    pattern.rect = RECTL{0, 0, width, height + kFinishExtraLines};
    return kTrue;
}
