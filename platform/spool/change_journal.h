// The change journal of the local spool store: changes/journal.jsonl, one
// JSON line per change, appended under the store's exclusive lock:
//   {"job": <id>, "status": <status word>}     a job's status changed
//   {"driverDeleted": "<driver name>"}         a printer driver was deleted
// When it grows past its limit the writer replaces it with an empty file, so
// a reader that sees another file (inode) knows it missed changes. A reader
// never holds more of it than that limit: whatever lies beyond is lost
// information to it, for which it looks at the store itself.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

struct JournalEntry {
    enum class Kind { JobStatus, DriverDeleted } kind;
    DWORD job = 0;
    DWORD status = 0;
    std::string driver;
};

inline constexpr std::size_t kJournalLimit = 256 * 1024;
// How much of the journal a reader reads at a time.
inline constexpr std::size_t kJournalPiece = 16 * 1024;

std::filesystem::path JournalFolder(const std::filesystem::path& root);
std::filesystem::path JournalPath(const std::filesystem::path& root);

std::string JournalLine(const JournalEntry& entry);
// Nothing when the line is damaged.
std::optional<JournalEntry> ParseJournalLine(const std::string& line);
// Appends the entries in one write, starting a new file first when the
// journal is past its limit and a new folder when its folder is gone. The
// caller holds the store's exclusive lock.
bool AppendJournal(const std::filesystem::path& root, const std::vector<JournalEntry>& entries);

// Follows one store's journal from where its previous read ended.
class JournalReader {
  public:
    enum class Result {
        Read,    // every line written since the previous read was taken
        Lost,    // lines were missed; the rest of the journal counts as read
        Failed,  // the journal cannot be opened
    };
    // Takes the line without its newline; false to take no more.
    using LineTaker = std::function<bool(std::string_view line)>;

    // Counts everything the journal now holds as read.
    void SkipToEnd(const std::filesystem::path& root);
    // Hands each complete line written since the previous read to `take`,
    // reading kJournalPiece bytes at a time. Lines are lost when the journal
    // was replaced or cut, when more than kJournalLimit bytes are unread (no
    // writer leaves that much: it is never read), or when `take` stops.
    Result ReadNew(const std::filesystem::path& root, const LineTaker& take);

  private:
    Result ReadOpen(int fd, const LineTaker& take);

    ino_t inode_ = 0;
    off_t offset_ = 0;
};
