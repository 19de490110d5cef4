#include "printer-app/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

std::error_code LastError() {
    return {errno, std::generic_category()};
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename is only lasting once the folder holding the name is synced.
std::error_code SyncFolder(const std::filesystem::path& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    std::error_code failure;
    if (fsync(fd) != 0) failure = LastError();
    close(fd);
    return failure;
}

}  // namespace

std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return LastError();
    std::error_code failure;
    if (!WriteAll(fd, bytes) || fsync(fd) != 0) failure = LastError();
    if (close(fd) != 0 && !failure) failure = LastError();
    if (!failure && rename(temporary.c_str(), path.c_str()) != 0) failure = LastError();
    if (failure) {
        unlink(temporary.c_str());
        return failure;
    }
    return SyncFolder(path.parent_path());
}
