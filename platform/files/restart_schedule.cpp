/*
 * Keeps the list of Windows paths to delete at the next restart, one to a line, in a file of the
 * system settings folder. ScheduleDeletionAtRestart appends a path, PendingDeletions reads the
 * list, and CarryOutPendingDeletions deletes the entries in order and then empties it. Each works
 * through a LockedSchedule, whose lock lasts as long as the object, so no path can be added
 * between the last reading and the emptying.
 */
#include "platform/files/restart_schedule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/files/no_follow.h"
#include "platform/files/windows_path.h"
#include "platform/system/machine_root.h"
#include "platform/system/win32_errors.h"

namespace {

std::filesystem::path ScheduleFile() {
    return SystemSettingsFolder() / "pending-deletions";
}

// The schedule file opened and locked (exclusively to change it).
class LockedSchedule {
  public:
    explicit LockedSchedule(int operation) {
        std::error_code ec;
        std::filesystem::create_directories(SystemSettingsFolder(), ec);
        // O_APPEND puts each new line at the current end of the file. Reading the list also
        // creates the file when it is missing.
        fd_ = open(ScheduleFile().c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (flock(fd_, operation) < 0) {
            if (errno != EINTR) {
                close(fd_);
                // Callers must test Fd() before using the schedule, since a failed open or lock
                // shows only as -1.
                fd_ = -1;
                return;
            }
        }
    }
    ~LockedSchedule() {
        if (fd_ >= 0) close(fd_);
    }
    int Fd() const { return fd_; }

    std::vector<std::string> Lines() const {
        std::string text;
        char buffer[4096];
        ssize_t n;
        off_t offset = 0;
        // pread keeps its own offset, so the descriptor's position is not moved.
        while ((n = pread(fd_, buffer, sizeof buffer, offset)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) break;  // an unfinished line is no entry
            // Empty lines are skipped: "a\n\nb\nc" gives a and b, as c has no line end.
            if (end > start) lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

  private:
    int fd_ = -1;
};

// Treats an entry that is already gone as success. Unlike DeleteFileA, it looks at neither the
// write bit nor a FileInUse lock.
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
    // The status was read without following links, so a link to a folder is removed as a file.
    // AT_REMOVEDIR removes only an empty folder.
    int result = unlinkat(parent.Fd(), parent.Leaf(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    if (result != 0) return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ScheduleDeletionAtRestart(const std::string& windowsPath) {
    // A line break inside a path would split it into two entries.
    if (windowsPath.empty() || windowsPath.find('\n') != std::string::npos)
        return ERROR_INVALID_NAME;
    LockedSchedule schedule(LOCK_EX);
    if (schedule.Fd() < 0) return Win32ErrorFromErrno(errno);
    std::string line = windowsPath + "\n";
    // The path and its line end go out in one write; a short count is reported as a failure, and a
    // piece without its line end is no entry to Lines().
    if (write(schedule.Fd(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return ERROR_GEN_FAILURE;
    return ERROR_SUCCESS;
}

std::vector<std::string> PendingDeletions() {
    LockedSchedule schedule(LOCK_SH);
    if (schedule.Fd() < 0) return {};
    return schedule.Lines();
}

std::vector<RestartDeletion> CarryOutPendingDeletions() {
    LockedSchedule schedule(LOCK_EX);
    if (schedule.Fd() < 0) return {};
    std::vector<RestartDeletion> done;
    // A failure is recorded with its path and the rest still run. Order matters: a folder goes
    // only if the files in it were scheduled before it.
    for (const auto& path : schedule.Lines()) done.push_back({path, RemoveAtRestart(path)});
    // Failed entries are dropped too, so each is tried once. If the process stops before this
    // point the list remains, and the next run counts the entries already deleted as successes.
    [[maybe_unused]] int cut = ftruncate(schedule.Fd(), 0);
    return done;
}
