// The change journal of the local spool store: changes/journal.jsonl, one
// JSON line per change, appended under the store's exclusive lock:
//   {"job": <id>, "status": <status word>}     a job's status changed
//   {"driverDeleted": "<driver name>"}         a printer driver was deleted
// When it grows past its limit the writer replaces it with an empty file, so
// a reader that sees another file (inode) knows it missed changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct JournalEntry {
    enum class Kind { JobStatus, DriverDeleted } kind;
    DWORD job = 0;
    DWORD status = 0;
    std::string driver;
};

inline constexpr std::size_t kJournalLimit = 256 * 1024;

std::filesystem::path JournalFolder(const std::filesystem::path& root);
std::filesystem::path JournalPath(const std::filesystem::path& root);

std::string JournalLine(const JournalEntry& entry);
// Nothing when the line is damaged.
std::optional<JournalEntry> ParseJournalLine(const std::string& line);
// Appends the entries in one write, starting a new file first when the
// journal is past its limit. The caller holds the store's exclusive lock.
bool AppendJournal(const std::filesystem::path& root, const std::vector<JournalEntry>& entries);
