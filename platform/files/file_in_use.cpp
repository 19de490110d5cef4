/*
 * Marks files as in use through flock: a FileInUse object keeps a shared lock while its descriptor
 * is open, and IsFileInUse detects one by trying for an exclusive lock without waiting.
 */
#include "platform/files/file_in_use.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

FileInUse::FileInUse(const std::filesystem::path& local) {
    fd_ = open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_SH) < 0) {
        if (errno != EINTR) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileInUse::~FileInUse() {
    if (fd_ >= 0) close(fd_);
}

bool IsFileInUse(const std::filesystem::path& local) {
    // O_NOFOLLOW makes a link fail to open, which counts as not in use; O_NONBLOCK keeps a named
    // pipe without a writer from blocking the call.
    int fd = open(local.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    bool busy = false;
    while (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        if (errno == EINTR) continue;
        // Only EWOULDBLOCK means a conflicting lock; other failures count as not in use.
        busy = errno == EWOULDBLOCK;
        break;
    }
    close(fd);
    return busy;
}
