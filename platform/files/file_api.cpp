/*
 * Carries out Windows file calls on local files: a call resolves its Windows path to a local one,
 * acts on it, and turns any errno into a Windows error. Calls that delete an entry or change its
 * mode look it up twice, first by full path through FindExisting and then through a
 * NoFollowParent, so that the final check and the change go through the same folder descriptor.
 * The helpers return error codes; Fail and Succeed turn them into the thread's last error and a
 * BOOL.
 */
#include "platform/files/file_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/file_in_use.h"
#include "platform/files/local_attributes.h"
#include "platform/files/no_follow.h"
#include "platform/files/restart_schedule.h"
#include "platform/files/windows_path.h"

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

BOOL Succeed() {
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

// The local path of an existing entry, with its link status; the error
// (file or path not found, invalid name) otherwise.
DWORD FindExisting(const char* path, std::filesystem::path& local, struct stat& info) {
    if (!path) return ERROR_INVALID_PARAMETER;
    if (DWORD error = ResolveWindowsPath(path, local)) return error;
    // lstat describes the entry itself, so a link whose target is missing still counts as
    // existing.
    if (lstat(local.c_str(), &info) != 0) return Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

// The entry's own status read again through its folder opened without links.
DWORD OwnStatus(const NoFollowParent& parent, struct stat& info) {
    // After a failed walk Fd() is -1; going on would report a bad descriptor in place of the
    // walk's own reason.
    if (parent.Error()) return parent.Error();
    if (fstatat(parent.Fd(), parent.Leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

UINT GetWindowsDirectoryA(char* buffer, UINT size) {
    // sizeof counts the NUL. For the 10 characters of C:\WINDOWS, a size of 10 returns 11 and
    // leaves the buffer alone, while a size of 11 copies 11 bytes and returns 10.
    constexpr UINT length = sizeof kWindowsFolder - 1;
    if (!buffer || size <= length) return length + 1;
    std::memcpy(buffer, kWindowsFolder, length + 1);
    return length;
}

DWORD GetFileAttributesA(const char* path) {
    std::filesystem::path local;
    struct stat info {};
    if (DWORD error = FindExisting(path, local, info)) {
        SetLastError(error);
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return LocalAttributes(local, info);
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
    std::filesystem::path local;
    struct stat info {};
    if (DWORD error = FindExisting(path, local, info)) return Fail(error);
    NoFollowParent parent(local);
    if (DWORD error = OwnStatus(parent, info)) return Fail(error);
    // fchmodat below follows a link at the leaf, so without this return the target's mode would
    // change.
    if (S_ISLNK(info.st_mode)) return Succeed();  // a link has no mode of its own
    mode_t mode = info.st_mode & 07777;
    // Read-only clears all three write bits, but clearing it gives back the owner's alone: 0664
    // becomes 0444, then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~mode_t{0222}) : (mode | S_IWUSR);
    if (fchmodat(parent.Fd(), parent.Leaf(), mode, 0) != 0) return Fail(Win32ErrorFromErrno(errno));
    return Succeed();
}

BOOL DeleteFileA(const char* path) {
    std::filesystem::path local;
    struct stat info {};
    if (DWORD error = FindExisting(path, local, info)) return Fail(error);
    NoFollowParent parent(local);
    if (DWORD error = OwnStatus(parent, info)) return Fail(error);
    if (S_ISDIR(info.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        // Flags of 0 follow the link. One that leads to a folder is left to RemoveDirectoryA; one
        // that leads nowhere fails here and is removed below as a file.
        if (fstatat(parent.Fd(), parent.Leaf(), &target, 0) == 0 && S_ISDIR(target.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
    } else if (!(info.st_mode & S_IWUSR) || IsFileInUse(local)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (unlinkat(parent.Fd(), parent.Leaf(), 0) != 0) return Fail(Win32ErrorFromErrno(errno));
    return Succeed();
}

// The second argument is ignored. The mode is 0755 less the process umask, and mkdir makes one
// level only.
BOOL CreateDirectoryA(const char* path, PVOID) {
    std::filesystem::path local;
    if (!path) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD error = ResolveWindowsPath(path, local)) return Fail(error);
    if (mkdir(local.c_str(), 0755) != 0) return Fail(Win32ErrorFromErrno(errno));
    return Succeed();
}

BOOL RemoveDirectoryA(const char* path) {
    std::filesystem::path local;
    struct stat info {};
    if (DWORD error = FindExisting(path, local, info)) return Fail(error);
    NoFollowParent parent(local);
    if (DWORD error = OwnStatus(parent, info)) return Fail(error);
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        // A link to a file, or to nothing, is not a folder to this call.
        if (fstatat(parent.Fd(), parent.Leaf(), &target, 0) != 0 || !S_ISDIR(target.st_mode))
            return Fail(ERROR_DIRECTORY);
        // The link is removed as a file, since AT_REMOVEDIR fails on a link even when it leads to
        // a folder.
        if (unlinkat(parent.Fd(), parent.Leaf(), 0) != 0) return Fail(Win32ErrorFromErrno(errno));
        return Succeed();
    }
    if (!S_ISDIR(info.st_mode)) return Fail(ERROR_DIRECTORY);
    if (!(info.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
    if (unlinkat(parent.Fd(), parent.Leaf(), AT_REMOVEDIR) != 0) {
        // POSIX lets a folder with entries fail with EEXIST or ENOTEMPTY; EEXIST is caught here
        // because elsewhere it means that a name is already taken.
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno));
    }
    return Succeed();
}

BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags) {
    if (!existing || newName || flags != MOVEFILE_DELAY_UNTIL_REBOOT)
        return Fail(ERROR_INVALID_PARAMETER);
    std::filesystem::path local;
    DWORD error = ResolveWindowsPath(existing, local);
    // Other resolve errors do not stop the call, so a path that is missing now can still be
    // scheduled. The Windows path is stored, not the local one, and is resolved afresh when the
    // schedule is carried out.
    if (error == ERROR_INVALID_NAME) return Fail(error);
    if (DWORD written = ScheduleDeletionAtRestart(existing)) return Fail(written);
    return Succeed();
}
