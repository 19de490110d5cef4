/*
 * Writes a command's output so that an existing file is replaced only once the new content is
 * complete. OutputFile::Open chooses between standard output, a device or pipe written in place,
 * and a temporary file beside the target; Write and WriteAll fill it, and Commit or Discard ends
 * it. An empty temporary_ marks output written in place, and ownsFd_ tells whether the descriptor
 * is closed at the end. The destructor discards whatever was not committed.
 */
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

std::string Reason(int error) {
    return std::strerror(error);
}

// The umask can only be read by setting it, so it is put back at once. With a mask of 022 the
// result is 0644.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> FollowLinks(const std::string& path) {
    std::filesystem::path current = path;
    // The extra round checks where the last link led: a chain of 40 links is resolved, one of 41
    // gives nothing.
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current.string();
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's own folder: /a/link pointing to ../b/f becomes
        // /a/../b/f.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::nullopt;
}

std::optional<std::string> SameFileAsInput(const std::string& output,
                                           const std::vector<std::string>& inputs) {
    struct stat out {};
    if (output == "-" || stat(output.c_str(), &out) != 0) return std::nullopt;
    for (const std::string& input : inputs) {
        struct stat in {};
        if (input != "-" && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
            in.st_ino == out.st_ino) {
            return input;
        }
    }
    return std::nullopt;
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string& error) {
    std::unique_ptr<OutputFile> file(new OutputFile);
    if (path == "-") {
        // ownsFd_ stays false, so neither Commit nor Discard closes standard output.
        file->fd_ = STDOUT_FILENO;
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
        // Opening a named pipe for writing waits until some process has it open for reading.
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
    // mkostemp creates the file for its owner only, so the wanted mode is remembered here and
    // applied by Commit.
    file->mode_ = exists ? (info.st_mode & 07777) : NewFileMode();
    // rename cannot cross file systems, hence a name next to the target.
    file->temporary_ = *target + ".XXXXXX";
    file->fd_ = mkostemp(file->temporary_.data(), O_CLOEXEC);
    if (file->fd_ < 0) {
        error = Reason(errno);
        // No file was created, so the destructor must find no name to unlink.
        file->temporary_.clear();
        return nullptr;
    }
    file->ownsFd_ = true;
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
        // An error after some bytes went out is reported as a short count; -1 means that nothing
        // was written.
        if (n < 0) return done > 0 ? static_cast<long long>(done) : -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

bool OutputFile::WriteAll(const void* bytes, std::size_t count) {
    long long n = Write(bytes, count);
    // A short count is no error to Write, so errno is given a value for the caller here.
    if (n >= 0 && static_cast<std::size_t>(n) != count) errno = ENOSPC;
    return n >= 0 && static_cast<std::size_t>(n) == count;
}

bool OutputFile::Commit(std::string& error) {
    if (fd_ < 0) {
        error = "the output is already closed";
        return false;
    }
    int failure = 0;
    // Mode and data must reach the disk before the rename; otherwise a crash could leave the
    // target's name on incomplete content.
    if (!temporary_.empty() && (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0)) failure = errno;
    // close can report a late write error, which also has to prevent the rename.
    if (ownsFd_ && close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (failure == 0 && !temporary_.empty() && rename(temporary_.c_str(), target_.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        if (!temporary_.empty()) unlink(temporary_.c_str());
        error = Reason(failure);
    }
    // After a rename or unlink the temporary name is gone; clearing it leaves the destructor
    // nothing to remove.
    temporary_.clear();
    return failure == 0;
}

// Resets both fd_ and temporary_, so a second call, or the destructor after Commit, does nothing.
void OutputFile::Discard() {
    if (fd_ >= 0 && ownsFd_) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}
