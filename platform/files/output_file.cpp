/*
 * Writes a command's output beside its target and renames it into place, or writes straight to a
 * device, a pipe or standard output. Open settles which applies, Write and WriteAll feed the
 * descriptor, Finish syncs and closes, and Commit or CommitTogether renames. An empty temporary_
 * marks an output with nothing to rename or remove. A temporary's name stays in the list of
 * temporary_files from creation to rename or removal, and file and list change together under that
 * list's lock.
 */
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/files/temporary_files.h"

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

std::string Reason(int error) {
    return std::strerror(error);
}

// The mask can only be read by setting it, so it is set to 0 and put back. A mask of 022 gives
// 0666 & ~022 = 0644. mkostemp creates its file as 0600, so Finish applies this mode with fchmod.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// Each pass looks at one name, so a chain of 40 links still resolves: passes 0 to 39 read the
// links and pass 40 finds the file. A 41st link uses up the loop and gives nothing, as a circle
// does.
std::optional<std::string> FollowLinks(const std::string& path) {
    std::filesystem::path current = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's folder: /out/last pointing to run1 gives
        // /out/run1.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

namespace {

// A file as the system tells it apart: an existing one by device and inode,
// one still to be created by its folder's device and inode and its name.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // empty for an existing file
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    if (path == "-") return std::nullopt;
    auto target = FollowLinks(path);
    if (!target) return std::nullopt;
    struct stat info {};
    if (stat(target->c_str(), &info) == 0) return FileIdentity{info.st_dev, info.st_ino, ""};
    if (errno != ENOENT) return std::nullopt;
    const std::filesystem::path name = *target;
    // A bare name has an empty parent, which stat would not find, so the current folder stands in
    // for it.
    const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : ".";
    if (name.filename().empty() || stat(folder.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, name.filename().string()};
}

}  // namespace

std::optional<std::string> SameFileAsInput(const std::string& output,
                                           const std::vector<std::string>& inputs) {
    struct stat out {};
    // Standard output is a photo only as a file: a terminal, pipe or socket
    // may well be standard input too, and is never one.
    const bool found = output == "-" ? fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)
                                     : stat(output.c_str(), &out) == 0;
    if (!found) return std::nullopt;
    for (const std::string& input : inputs) {
        struct stat in {};
        const bool found =
            input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
        if (found && in.st_dev == out.st_dev && in.st_ino == out.st_ino) return input;
    }
    return std::nullopt;
}

bool SameOutputFile(const std::string& a, const std::string& b) {
    auto first = IdentityOf(a);
    return first && *first == IdentityOf(b);
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> file(new OutputFile);
    if (path == "-") {
        // ownsFd_ stays false, so Finish and Discard leave standard output open.
        file->fd_ = STDOUT_FILENO;
        file->target_ = path;
        return file;
    }
    auto target = FollowLinks(path);
    if (!target) {
        error = "its symbolic links cannot be followed";
        return nullptr;
    }
    file->target_ = *target;
    struct stat info {};
    bool exists = stat(target->c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        error = Reason(errno);
        return nullptr;
    }
    if (exists && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
        file->fd_ = open(target->c_str(), O_WRONLY | O_CLOEXEC);
        if (file->fd_ < 0) {
            error = Reason(errno);
            return nullptr;
        }
        file->ownsFd_ = true;
        return file;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "not a file, a device or a pipe";
        return nullptr;
    }
    // The rename would replace a file the person may not write.
    if (exists && access(target->c_str(), W_OK) != 0) {
        error = Reason(errno);
        return nullptr;
    }
    file->mode_ = exists ? (info.st_mode & 07777) : NewFileMode();
    // The name is in the target's folder because rename cannot cross file systems. mkostemp writes
    // the chosen characters over the six X's, so `temporary` then holds the real name.
    std::string temporary = *target + ".XXXXXX";
    {
        // Creation and listing share one hold of the lock; otherwise a signal between them would
        // leave a file the cleanup does not know.
        auto held = temporary_files::Lock();
        file->fd_ = mkostemp(temporary.data(), O_CLOEXEC);
        if (file->fd_ >= 0) temporary_files::Add(held, temporary);
    }
    if (file->fd_ < 0) {
        error = Reason(errno);
        return nullptr;
    }
    file->temporary_ = temporary;
    file->ownsFd_ = true;
    file->replacesFile_ = true;
    return file;
}

OutputFile::~OutputFile() {
    Discard();
}

long long OutputFile::Write(const void* bytes, std::size_t count) {
    const auto* data = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd_, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? static_cast<long long>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    written_ += done;
    // With writes of 3 MiB the total passes 8 MiB at the third, which starts the disk on all 9
    // MiB; the next start is due from 17 MiB on.
    if (!temporary_.empty() && written_ - writebackFrom_ >= kWritebackBytes) StartWriteback();
    return static_cast<long long>(done);
}

// The sync at the end then waits only for the last bytes: the disk writes
// the rest while the command is still making them.
void OutputFile::StartWriteback() {
    // The result is ignored because the fsync in Finish still covers the whole file.
    sync_file_range(fd_, static_cast<off64_t>(writebackFrom_),
                    static_cast<off64_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = written_;
}

bool OutputFile::WriteAll(const void* bytes, std::size_t count) {
    long long n = Write(bytes, count);
    if (n >= 0 && static_cast<std::size_t>(n) != count) errno = ENOSPC;
    return n >= 0 && static_cast<std::size_t>(n) == count;
}

bool OutputFile::Finish(std::string& error) {
    if (finished_) return true;
    if (fd_ < 0) {
        error = "the output is already closed";
        return false;
    }
    int failure = 0;
    // Both calls need the open descriptor, and the sync must come before the rename, or a crash
    // could leave the target's name on bytes that never reached the disk.
    if (!temporary_.empty() && (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0)) failure = errno;
    if (ownsFd_ && close(fd_) != 0 && failure == 0) failure = errno;
    // Linux frees the descriptor even when close fails, so it must not be closed again; Discard
    // below then has only the temporary file to remove.
    fd_ = -1;
    if (failure != 0) {
        Discard();
        error = Reason(failure);
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (!Finish(error)) return false;
    if (temporary_.empty()) return true;
    auto held = temporary_files::Lock();
    return Rename(held, error);
}

// Takes the caller's lock instead of locking, because the mutex is not recursive and
// CommitTogether holds it over several renames. After success or failure the name is unlisted and
// cleared, so the destructor has nothing left to undo.
bool OutputFile::Rename(const std::unique_lock<std::mutex>& held, std::string& error) {
    assert(finished_ && "an output is renamed only once it is finished");
    if (temporary_.empty()) return true;
    const bool renamed = rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
        error = Reason(errno);
        unlink(temporary_.c_str());
    }
    temporary_files::Forget(held, temporary_);
    temporary_.clear();
    return renamed;
}

// A repeated call, or one after a commit, finds fd_ at -1 and temporary_ empty and does nothing.
void OutputFile::Discard() {
    if (fd_ >= 0 && ownsFd_) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        auto held = temporary_files::Lock();
        unlink(temporary_.c_str());
        temporary_files::Forget(held, temporary_);
    }
    temporary_.clear();
}

std::vector<std::string> CommitTogether(const std::vector<OutputFile*>& files) {
    std::vector<std::string> errors(files.size());
    auto held = temporary_files::Lock();
    for (std::size_t i = 0; i < files.size(); ++i) files[i]->Rename(held, errors[i]);
    return errors;
}
