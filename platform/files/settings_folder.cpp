/*
 * Opens, appends to, replaces and removes files in one folder below the machine root. Each
 * operation goes through OpenSettingsFolder and then works relative to the descriptor it returns,
 * so a path changed in the meantime cannot lead it elsewhere. The full paths built along the way
 * serve the messages alone. SettingsEntry owns a descriptor and closes it, and it carries a
 * SettingsResult that says why when there is none.
 */
#include "platform/files/settings_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/system/machine_root.h"

namespace {

constexpr char kSettingsFolderName[] = "system";
// O_NOFOLLOW is left out because the machine's folder may be a link; the open of the settings
// folder adds it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::filesystem::path PathOf(const char* name) {
    return SystemSettingsFolder() / name;
}

SettingsResult Missing() {
    return {ERROR_PATH_NOT_FOUND, true, {}};
}

SettingsResult Refused(const std::filesystem::path& path, const std::string& what) {
    return {ERROR_ACCESS_DENIED, false, path.string() + " " + what};
}

SettingsResult Failed(int error, const std::filesystem::path& path) {
    return {Win32ErrorFromErrno(error), false, path.string() + ": " + std::strerror(error)};
}

// Why the entry `name` of `folderFd`, which an open without links refused,
// is not what was asked for.
std::string WhatItIs(int folderFd, const char* name, const char* wanted) {
    // Looks at the entry itself, not at what it points to, since the failed open does not tell a
    // link from another kind of entry: a plain file in the folder's place gives "is not a folder".
    struct stat info {};
    if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return "is a symbolic link";
    return std::string("is not a ") + wanted;
}

// ERROR_SUCCESS for a plain file with one name; else why it is not ours.
SettingsResult CheckOwnFile(const struct stat& info, const std::filesystem::path& path) {
    // O_NOFOLLOW does not stop a hard link, which looks like any plain file. A link count above 1
    // shows that a write here would also change the file under its other name.
    if (S_ISREG(info.st_mode) && info.st_nlink == 1) return {};
    return Refused(path,
                   S_ISREG(info.st_mode) ? "is a second name of another file" : "is not a file");
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Callers build their message from errno, which a write of 0 bytes does not set.
            if (n == 0) errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

SettingsEntry::SettingsEntry(SettingsResult result, int fd) : result_(std::move(result)), fd_(fd) {}

SettingsEntry::~SettingsEntry() {
    if (fd_ >= 0) close(fd_);
}

SettingsEntry::SettingsEntry(SettingsEntry&& other) noexcept
    : result_(std::move(other.result_)), fd_(std::exchange(other.fd_, -1)) {}

SettingsEntry& SettingsEntry::operator=(SettingsEntry&& other) noexcept {
    // The old descriptor passes to `other` and is closed when that is destroyed.
    std::swap(result_, other.result_);
    std::swap(fd_, other.fd_);
    return *this;
}

SettingsEntry OpenSettingsFolder(SettingsFolderUse use) {
    std::filesystem::path root = MachineRoot();
    std::filesystem::path folder = root / kSettingsFolderName;
    if (use == SettingsFolderUse::Made) {
        // The error is dropped here because a folder that could not be made shows up in the open
        // below.
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
    }
    // The machine's folder is the one the person named, links and all.
    SettingsEntry rootFd({}, open(root.c_str(), kFolderFlags));
    if (rootFd.Fd() < 0) return SettingsEntry(errno == ENOENT ? Missing() : Failed(errno, root));
    // EEXIST may stand for a folder, a link or a file; the openat below decides which of them is
    // accepted.
    if (use == SettingsFolderUse::Made &&
        mkdirat(rootFd.Fd(), kSettingsFolderName, kFolderMode) != 0 && errno != EEXIST)
        return SettingsEntry(Failed(errno, folder));
    int fd = openat(rootFd.Fd(), kSettingsFolderName, kFolderFlags | O_NOFOLLOW);
    if (fd >= 0) return SettingsEntry({}, fd);
    // A link met with O_NOFOLLOW: ELOOP, or ENOTDIR together with O_DIRECTORY.
    if (errno == ELOOP || errno == ENOTDIR)
        return SettingsEntry(Refused(folder, WhatItIs(rootFd.Fd(), kSettingsFolderName, "folder")));
    return SettingsEntry(errno == ENOENT ? Missing() : Failed(errno, folder));
}

// `flags` must not hold O_TRUNC: the open would empty the file before CheckOwnFile has seen
// whether it is the machine's own. O_CREAT decides about the folders as well as the file.
SettingsEntry OpenSettingsFile(const char* name, int flags) {
    SettingsEntry folder(OpenSettingsFolder((flags & O_CREAT) ? SettingsFolderUse::Made
                                                              : SettingsFolderUse::Existing));
    if (folder.Fd() < 0) return folder;
    std::filesystem::path path = PathOf(name);
    SettingsEntry file({}, openat(folder.Fd(), name, flags | kFileFlags, kFileMode));
    if (file.Fd() < 0) {
        if (errno == ENOENT) return SettingsEntry(Missing());
        if (errno == ELOOP) return SettingsEntry(Refused(path, "is a symbolic link"));
        return SettingsEntry(Failed(errno, path));
    }
    struct stat info {};
    // The check is made on the open descriptor, not on the name, so the file checked is the one
    // the caller gets.
    if (fstat(file.Fd(), &info) != 0) return SettingsEntry(Failed(errno, path));
    SettingsResult own = CheckOwnFile(info, path);
    if (own.error) return SettingsEntry(std::move(own));
    return file;
}

SettingsResult AppendToSettingsFile(const char* name, std::string_view text) {
    SettingsEntry file = OpenSettingsFile(name, O_WRONLY | O_CREAT | O_APPEND);
    if (file.Fd() < 0) return file.Result();
    if (!WriteAll(file.Fd(), text)) return Failed(errno, PathOf(name));
    return {};
}

SettingsResult ReplaceSettingsFile(const char* name, std::string_view text) {
    SettingsEntry folder = OpenSettingsFolder(SettingsFolderUse::Made);
    if (folder.Fd() < 0) return folder.Result();
    std::filesystem::path path = PathOf(name);
    struct stat info {};
    if (fstatat(folder.Fd(), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // Tested before CheckOwnFile, which would report a link as "is not a file".
        if (S_ISLNK(info.st_mode)) return Refused(path, "is a symbolic link");
        SettingsResult own = CheckOwnFile(info, path);
        if (own.error) return own;
    } else if (errno != ENOENT) {
        return Failed(errno, path);
    }
    // A temporary file left by a killed write goes first (only its name: a
    // link there is removed, never followed), so the new one is made new.
    std::string temp = std::string(".") + name + ".new";
    // For the name "x" this removes ".x.new". The result is not needed: if the entry is still
    // there, O_EXCL makes the open below fail.
    unlinkat(folder.Fd(), temp.c_str(), 0);
    SettingsEntry file(
        {}, openat(folder.Fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kFileFlags, kFileMode));
    if (file.Fd() < 0) return Failed(errno, PathOf(temp.c_str()));
    // The rename comes after the last byte is written and swaps the content in one step, so a
    // reader opening the name gets the old file or the new one, not a part.
    if (!WriteAll(file.Fd(), text) || renameat(folder.Fd(), temp.c_str(), folder.Fd(), name) != 0) {
        // The failure is recorded first because unlinkat may change errno.
        SettingsResult failed = Failed(errno, path);
        unlinkat(folder.Fd(), temp.c_str(), 0);
        return failed;
    }
    return {};
}

SettingsResult RemoveSettingsFile(const char* name) {
    SettingsEntry folder = OpenSettingsFolder(SettingsFolderUse::Existing);
    // Without the folder there is no file either, so this counts as done.
    if (folder.Fd() < 0) return folder.Result().missing ? SettingsResult{} : folder.Result();
    // unlinkat removes the name itself, so a link in the file's place goes without its target
    // being touched, and CheckOwnFile is not needed.
    if (unlinkat(folder.Fd(), name, 0) != 0 && errno != ENOENT) return Failed(errno, PathOf(name));
    return {};
}
