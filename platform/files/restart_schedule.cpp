#include "platform/files/restart_schedule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/files/no_follow.h"
#include "platform/files/windows_path.h"
#include "platform/system/machine_root.h"
#include "platform/system/win32_errors.h"

namespace {

constexpr char kSystemFolderName[] = "system";
constexpr char kScheduleName[] = "pending-deletions";
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

enum class Use {
    Read,    // a missing schedule is an empty one
    Change,  // the restart: read, then emptied
    Add,     // scheduling: the folder and the file are made when missing
};

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int Get() const { return fd_; }

  private:
    int fd_;
};

// Why the entry `name` of the folder `folderFd` (already refused by an open
// without links) is not what the schedule needs.
std::string WhatItIs(int folderFd, const char* name) {
    struct stat info {};
    if (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return "is a symbolic link";
    return "is not a folder";
}

// The schedule file opened and locked (exclusively to change it). The
// restart empties it, so it is reached without following a link: the system
// settings folder is opened in the machine's folder with O_NOFOLLOW, the
// file in it with O_NOFOLLOW, and the file must be a plain file with no
// other name. Anything else is refused and left as it is.
class LockedSchedule {
  public:
    LockedSchedule(Use use, int lock) {
        std::filesystem::path root = MachineRoot();
        if (use == Use::Add) {
            std::error_code ec;
            std::filesystem::create_directories(root, ec);
        }
        // The machine's folder is the one the person named, links and all.
        UniqueFd rootFd(open(root.c_str(), kFolderFlags));
        if (rootFd.Get() < 0) {
            Missing(errno, root);
            return;
        }
        if (use == Use::Add && mkdirat(rootFd.Get(), kSystemFolderName, 0755) != 0 &&
            errno != EEXIST) {
            FailWith(errno, root / kSystemFolderName);
            return;
        }
        UniqueFd folderFd(openat(rootFd.Get(), kSystemFolderName, kFolderFlags | O_NOFOLLOW));
        if (folderFd.Get() < 0) {
            if (errno == ENOENT) {
                Missing(errno, root / kSystemFolderName);
                return;
            }
            if (errno == ELOOP || errno == ENOTDIR) {
                Refuse(root / kSystemFolderName, WhatItIs(rootFd.Get(), kSystemFolderName));
            } else {
                FailWith(errno, root / kSystemFolderName);
            }
            return;
        }
        OpenFile(use, folderFd.Get(), lock);
    }
    int Fd() const { return fd_.Get(); }
    // A schedule that does not exist (nothing was ever scheduled).
    bool IsMissing() const { return missing_; }
    DWORD Error() const { return error_; }
    const std::string& Problem() const { return problem_; }

    std::vector<std::string> Lines() const {
        std::string text;
        char buffer[4096];
        ssize_t n;
        off_t offset = 0;
        while ((n = pread(Fd(), buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) break;  // an unfinished line is no entry
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

  private:
    void OpenFile(Use use, int folderFd, int lock) {
        std::filesystem::path path = MachineRoot() / kSystemFolderName / kScheduleName;
        // O_NONBLOCK: a pipe or device put in its place must not hang the open.
        int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (use == Use::Read ? O_RDONLY : O_RDWR | O_APPEND) |
                    (use == Use::Add ? O_CREAT : 0);
        UniqueFd file(openat(folderFd, kScheduleName, flags, 0644));
        if (file.Get() < 0) {
            if (errno == ENOENT) {
                Missing(errno, path);
                return;
            }
            if (errno == ELOOP) {
                Refuse(path, "is a symbolic link");
            } else {
                FailWith(errno, path);
            }
            return;
        }
        struct stat info {};
        if (fstat(file.Get(), &info) != 0) {
            FailWith(errno, path);
            return;
        }
        if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
            Refuse(path,
                   S_ISREG(info.st_mode) ? "is a second name of another file" : "is not a file");
            return;
        }
        while (flock(file.Get(), lock) < 0) {
            if (errno != EINTR) {
                FailWith(errno, path);
                return;
            }
        }
        fd_ = std::move(file);
    }
    void Missing(int error, const std::filesystem::path& path) {
        if (error == ENOENT) {
            missing_ = true;
            error_ = ERROR_PATH_NOT_FOUND;
        } else {
            FailWith(error, path);
        }
    }
    // Something that is not the machine's own schedule stands in its place.
    void Refuse(const std::filesystem::path& path, const std::string& what) {
        error_ = ERROR_ACCESS_DENIED;
        problem_ = path.string() + " " + what;
    }
    void FailWith(int error, const std::filesystem::path& path) {
        error_ = Win32ErrorFromErrno(error);
        problem_ = path.string() + ": " + std::strerror(error);
    }

    UniqueFd fd_;
    bool missing_ = false;
    DWORD error_ = ERROR_SUCCESS;
    std::string problem_;
};

DWORD RemoveAtRestart(const std::string& windowsPath) {
    std::filesystem::path local;
    DWORD error = ResolveWindowsPath(windowsPath, local);
    if (error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;  // already gone with its folder
    if (error) return error;
    NoFollowParent parent(local);
    if (parent.Error()) return parent.Error();
    struct stat info {};
    if (fstatat(parent.Fd(), parent.Leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    int result = unlinkat(parent.Fd(), parent.Leaf(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    if (result != 0) return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ScheduleDeletionAtRestart(const std::string& windowsPath) {
    if (windowsPath.empty() || windowsPath.find('\n') != std::string::npos)
        return ERROR_INVALID_NAME;
    LockedSchedule schedule(Use::Add, LOCK_EX);
    if (schedule.Fd() < 0) return schedule.Error();
    std::string line = windowsPath + "\n";
    if (write(schedule.Fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return ERROR_GEN_FAILURE;
    return ERROR_SUCCESS;
}

std::vector<std::string> PendingDeletions() {
    LockedSchedule schedule(Use::Read, LOCK_SH);
    if (schedule.Fd() < 0) return {};
    return schedule.Lines();
}

RestartOutcome CarryOutPendingDeletions() {
    LockedSchedule schedule(Use::Change, LOCK_EX);
    RestartOutcome outcome;
    if (schedule.Fd() < 0) {
        if (!schedule.IsMissing()) outcome.problem = schedule.Problem();
        return outcome;
    }
    for (const auto& path : schedule.Lines())
        outcome.deletions.push_back({path, RemoveAtRestart(path)});
    if (ftruncate(schedule.Fd(), 0) != 0)
        outcome.problem = (SystemSettingsFolder() / kScheduleName).string() +
                          " could not be emptied: " + std::strerror(errno);
    return outcome;
}
