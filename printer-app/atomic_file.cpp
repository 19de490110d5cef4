#include "printer-app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr mode_t kStateFileMode = 0600;

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool SyncFolder(const std::filesystem::path& folder, std::string& error) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        error = folder.string() + ": cannot be synced (" + std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        return false;
    }
    close(fd);
    return true;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
    const std::filesystem::path folder = path.parent_path();
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    bool written = fchmod(fd, kStateFileMode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    int failure = written ? 0 : errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        error = path.string() + ": cannot be written (" + std::strerror(failure) + ")";
        return false;
    }
    return SyncFolder(folder, error);
}
