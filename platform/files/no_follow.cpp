/*
 * Walks from the drive root to an entry's folder, one openat for each part, and keeps the last
 * descriptor for calls relative to it. The leaf is neither opened nor checked, so a link there is
 * the caller's to handle.
 */
#include "platform/files/no_follow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/windows_path.h"
#include "platform/system/win32_errors.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

DWORD WalkError(int error) {
    // A link met with O_NOFOLLOW: ELOOP, or ENOTDIR together with O_DIRECTORY.
    return error == ELOOP || error == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(error);
}

}  // namespace

NoFollowParent::NoFollowParent(const std::filesystem::path& local) {
    std::filesystem::path relative = local.lexically_relative(DriveRoot());
    // The comparison is by text alone: a path beside the root comes out starting with "..".
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        error_ = ERROR_ACCESS_DENIED;  // the drive itself or a place beside it
        return;
    }
    leaf_ = relative.filename().string();
    // Opened without O_NOFOLLOW, so the drive root itself may be a link.
    fd_ = open(DriveRoot().c_str(), kFolderFlags);
    for (const auto& part : relative.parent_path()) {
        if (fd_ < 0) break;
        int next = openat(fd_, part.c_str(), kFolderFlags | O_NOFOLLOW);
        // The parent is no longer needed once its child has been tried; for windows/inf only the
        // descriptor of inf remains.
        close(fd_);
        fd_ = next;
    }
    if (fd_ < 0) error_ = WalkError(errno);
}

NoFollowParent::~NoFollowParent() {
    if (fd_ >= 0) close(fd_);
}
