// Files a command writes for a person (print data, previews, settings
// records), written so that nothing the person had is lost:
// - "-" is standard output;
// - a symbolic link is followed to the file it names, which is written; the
//   link stays;
// - a regular file, or a name that does not exist yet, is written under a
//   temporary name in the same folder and renamed over the target only when
//   the command commits it; until then, and when the command gives up or a
//   termination signal ends it (see TemporariesRemovedOnSignals), the old
//   content is untouched and the temporary file is removed;
// - a character device (a printer port, /dev/null) or a named pipe is written
//   in place, never truncated or replaced;
// - anything else (a folder, a block device, a socket) is refused.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OutputFile {
  public:
    // Opens the output; null with `error` set to the reason (without the name).
    static std::unique_ptr<OutputFile> Open(const std::string& path, std::string& error);
    // A discarded (never committed) output leaves the target as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes up to `count` bytes; the number written, or -1 when none could be.
    long long Write(const void* bytes, std::size_t count);
    // Writes all bytes; false with errno set otherwise.
    bool WriteAll(const void* bytes, std::size_t count);
    // Ends the writing and leaves the target untouched: a temporary file is
    // synced and closed under its temporary name, a device or pipe closed.
    // False with `error` set; the output is then discarded.
    bool Finish(std::string& error);
    // Makes what was written the target's content (finishing it first).
    // False with `error` set.
    bool Commit(std::string& error);
    // Gives up: a temporary file is removed and the target keeps its content.
    void Discard();

    int Fd() const { return fd_; }
    // True when the output replaces a file by rename (not a device, pipe or
    // standard output).
    bool ReplacesFile() const { return replacesFile_; }
    // The file written: the path given with its links followed ("-" for
    // standard output).
    const std::string& Target() const { return target_; }

  private:
    friend std::vector<std::string> CommitTogether(const std::vector<OutputFile*>& files);
    OutputFile() = default;
    // Renames the finished temporary file over the target.
    bool Rename(const std::unique_lock<std::mutex>& held, std::string& error);
    // Starts the disk's writing of the bytes written since the last start.
    void StartWriteback();

    // A temporary file's bytes go to the disk in steps of this size.
    static constexpr std::uint64_t kWritebackBytes = 8u << 20;

    int fd_ = -1;
    bool ownsFd_ = false;
    bool finished_ = false;
    bool replacesFile_ = false;
    std::string target_;     // the file a link led to
    std::string temporary_;  // empty when written in place, or once renamed or removed
    mode_t mode_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t writebackFrom_ = 0;
};

// Commits finished outputs as one step: no termination signal (see
// TemporariesRemovedOnSignals) comes between their renames, so it finds all
// or none of them committed. For each output, in order, why it could not be
// committed, or an empty text.
std::vector<std::string> CommitTogether(const std::vector<OutputFile*>& files);

// The file a path names after following every symbolic link, also when the
// last link points at a file that does not exist yet; nothing when the links
// go round in circles or cannot be read.
std::optional<std::string> FollowLinks(const std::string& path);

// When `output` is one of `inputs` (same device and inode, through any links),
// the input it is; nothing otherwise, and always for a missing output. The
// input "-" is standard input, whatever file that is; the output "-" is
// standard output when that is a regular file.
std::optional<std::string> SameFileAsInput(const std::string& output,
                                           const std::vector<std::string>& inputs);

// Whether writing `a` and writing `b` would write one file: the same file
// through symbolic or hard links, or one name (in one folder however spelt)
// that does not exist yet. Never for "-".
bool SameOutputFile(const std::string& a, const std::string& b);
