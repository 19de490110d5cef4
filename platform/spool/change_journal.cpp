/*
 * Records job status changes and driver deletions as lines of JSON in a file, and follows that
 * file from a reader's last position. AppendJournal builds its text with JournalLine; the reader
 * hands out raw lines, which ParseJournalLine can turn back into entries. Writer and reader share
 * only the file: an inode and an offset tell the reader whether it still continues the same one. A
 * reader that wants later changes only calls SkipToEnd before its first ReadNew.
 */
#include "platform/spool/change_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

std::filesystem::path JournalFolder(const std::filesystem::path& root) {
    return root / "changes";
}

std::filesystem::path JournalPath(const std::filesystem::path& root) {
    return JournalFolder(root) / "journal.jsonl";
}

std::string JournalLine(const JournalEntry& entry) {
    nlohmann::json line;
    if (entry.kind == JournalEntry::Kind::JobStatus) {
        line = {{"job", entry.job}, {"status", entry.status}};
    } else {
        line = {{"driverDeleted", entry.driver}};
    }
    // Indent -1 keeps the object on one line, and line breaks inside a name are escaped. Invalid
    // UTF-8 in a name is replaced; the default handler would throw.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<JournalEntry> ParseJournalLine(const std::string& line) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    // Rejects negative numbers, fractions and anything that would be cut to fit a DWORD, such as
    // 4294967296.
    auto u32 = [](const nlohmann::json& v) {
        return v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFu;
    };
    if (value.contains("job") && value.contains("status") && u32(value["job"]) &&
        u32(value["status"])) {
        return JournalEntry{JournalEntry::Kind::JobStatus,
                            value["job"].get<DWORD>(),
                            value["status"].get<DWORD>(),
                            {}};
    }
    if (value.contains("driverDeleted") && value["driverDeleted"].is_string()) {
        return JournalEntry{JournalEntry::Kind::DriverDeleted, 0, 0,
                            value["driverDeleted"].get<std::string>()};
    }
    return std::nullopt;
}

bool AppendJournal(const std::filesystem::path& root, const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return true;
    std::error_code ec;
    // An error is not examined here; without the folder, the open below fails.
    std::filesystem::create_directories(JournalFolder(root), ec);
    std::filesystem::path path = JournalPath(root);
    struct stat info {};
    // Tested before appending: a journal of exactly 262144 bytes still grows, one of 262145 is
    // replaced.
    if (stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) > kJournalLimit) {
        std::filesystem::path fresh = JournalFolder(root) / ".journal.new";
        int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        close(fd);
        // Renaming gives the path a new inode, while a reader with the old file open can finish
        // reading it.
        if (rename(fresh.c_str(), path.c_str()) != 0) return false;
    }
    std::string text;
    for (const auto& entry : entries) text += JournalLine(entry);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    // Continues after a short write. On another error some of the text may already be in the file.
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == text.size();
}

void JournalReader::SkipToEnd(const std::filesystem::path& root) {
    struct stat info {};
    // Without a journal the position stays as it was; for a new reader that is the start of
    // whatever file appears later.
    if (stat(JournalPath(root).c_str(), &info) == 0) {
        inode_ = info.st_ino;
        offset_ = info.st_size;
    }
}

JournalReader::Result JournalReader::ReadNew(const std::filesystem::path& root,
                                             const LineTaker& take) {
    int fd = open(JournalPath(root).c_str(), O_RDONLY | O_CLOEXEC);
    // No journal yet means nothing to read, not a failure.
    if (fd < 0) return errno == ENOENT ? Result::Read : Result::Failed;
    Result result = ReadOpen(fd, take);
    close(fd);
    return result;
}

JournalReader::Result JournalReader::ReadOpen(int fd, const LineTaker& take) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return Result::Lost;
    // Fixes the end for this call; lines appended meanwhile wait for the next one.
    const off_t end = info.st_size;
    // Inode 0 means no file seen yet. The same inode with an end below the offset, say 300 after
    // 500, means the file was cut.
    bool replaced = inode_ != 0 && (info.st_ino != inode_ || end < offset_);
    inode_ = info.st_ino;
    // `replaced` is tested first because the difference may be negative for a cut file and would
    // convert to a huge number.
    if (replaced || static_cast<std::uintmax_t>(end - offset_) > kJournalLimit) {
        offset_ = end;
        return Result::Lost;
    }
    // The bytes from offset_ on that are read but hold no complete line yet;
    // at most the unread part, so at most kJournalLimit.
    std::string pending;
    off_t position = offset_;
    while (position < end) {
        std::size_t kept = pending.size();
        std::size_t want = std::min(kJournalPiece, static_cast<std::size_t>(end - position));
        pending.resize(kept + want);
        ssize_t n = pread(fd, pending.data() + kept, want, position);
        // Drops the part of the buffer that pread did not fill, so a retry starts from the same
        // state.
        pending.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        position += n;
        std::size_t start = 0;
        for (std::size_t newline; (newline = pending.find('\n', start)) != std::string::npos;
             start = newline + 1) {
            if (!take(std::string_view(pending).substr(start, newline - start))) {
                offset_ = end;
                return Result::Lost;
            }
        }
        // Moves past complete lines only. With "a\nb\nc" pending, the offset advances by 4, and
        // "c" is read again next time if its newline does not arrive in this call.
        offset_ += static_cast<off_t>(start);
        pending.erase(0, start);
    }
    return Result::Read;
}
