/*
 * Keeps Windows paths as newline-ended lines in one settings file and deletes what they name when
 * a restart is carried out. Scheduling appends under an exclusive flock and listing reads under a
 * shared one. The restart holds its exclusive lock from reading through deleting to emptying, so a
 * path scheduled meanwhile waits and then lands in the emptied file. LockedSchedule gives each of
 * the three either a locked descriptor or the reason there is none.
 */
#include "platform/files/restart_schedule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/no_follow.h"
#include "platform/files/settings_folder.h"
#include "platform/files/windows_path.h"
#include "platform/system/machine_root.h"
#include "platform/system/win32_errors.h"

namespace {

constexpr char kScheduleName[] = "pending-deletions";

enum class Use {
    Read,    // a missing schedule is an empty one
    Change,  // the restart: read, then emptied
    Add,     // scheduling: the folder and the file are made when missing
};

int OpenFlags(Use use) {
    switch (use) {
        case Use::Read:
            return O_RDONLY;
        case Use::Change:
            return O_RDWR | O_APPEND;
        case Use::Add:
            // O_APPEND places the line at the file's end as it is after the wait for the lock,
            // even if a restart has just emptied it. O_CREAT also makes OpenSettingsFile create
            // the folders.
            return O_RDWR | O_APPEND | O_CREAT;
    }
    return O_RDONLY;
}

// The schedule file opened and locked (exclusively to change it). The
// restart empties it, so it is only the machine's own file (see
// settings_folder.h): anything else is refused and left as it is.
class LockedSchedule {
  public:
    LockedSchedule(Use use, int lock) : file_(OpenSettingsFile(kScheduleName, OpenFlags(use))) {
        if (file_.Fd() < 0) return;
        while (flock(file_.Fd(), lock) < 0) {
            if (errno != EINTR) {
                int error = errno;
                // The move assignment swaps, so the open descriptor passes to the temporary and is
                // closed with it. Fd() is then -1, which callers take as failure.
                file_ = SettingsEntry({Win32ErrorFromErrno(error), false,
                                       (SystemSettingsFolder() / kScheduleName).string() + ": " +
                                           std::strerror(error)});
                return;
            }
        }
    }
    int Fd() const { return file_.Fd(); }
    // A schedule that does not exist (nothing was ever scheduled).
    bool IsMissing() const { return file_.Result().missing; }
    DWORD Error() const { return file_.Result().error; }
    const std::string& Problem() const { return file_.Result().problem; }

    // Collects the whole file before splitting, so a line cut by the 4096-byte buffer is joined
    // again. The lines A, an empty one, B and a last C without its newline give A and B.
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
    // Closing this descriptor also releases the flock, so the lock lasts as long as the object.
    SettingsEntry file_;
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
    // unlinkat removes a folder only with AT_REMOVEDIR and refuses that flag for anything else.
    // The status above is the entry's own, so a link to a folder is removed as a link.
    int result = unlinkat(parent.Fd(), parent.Leaf(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
    if (result != 0) return errno == EEXIST ? ERROR_DIR_NOT_EMPTY : Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

}  // namespace

DWORD ScheduleDeletionAtRestart(const std::string& windowsPath) {
    // A newline inside a path would split it into two entries, and an empty path would be skipped
    // by Lines.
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
    // Emptying comes last: if the process ends during the deletions, the schedule is still there,
    // and paths already deleted count as done next time. Entries that failed are dropped too;
    // their reason survives only in the outcome.
    if (ftruncate(schedule.Fd(), 0) != 0)
        outcome.problem = (SystemSettingsFolder() / kScheduleName).string() +
                          " could not be emptied: " + std::strerror(errno);
    return outcome;
}
