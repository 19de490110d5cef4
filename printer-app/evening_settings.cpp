/*
 * Keeps each printer's evening settings in memory and in a small text file, and judges whether a
 * folder may serve as a hot folder. The constructor publishes the store through an atomic pointer
 * that other code reads with Installed(), and the destructor clears it. One mutex guards the map
 * for loading, reading and setting, and is held through the file write, so file and map change
 * together.
 */
#include "printer-app/evening_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "printer-app/atomic_file.h"

namespace {

std::atomic<EveningStore*> installed{nullptr};

constexpr char kHotFolderKey[] = "hot-folder";
constexpr char kPairSecondsKey[] = "pair-seconds";

}  // namespace

EveningStore::EveningStore(std::filesystem::path file) : file_(std::move(file)) {
    installed = this;
}

EveningStore::~EveningStore() {
    installed = nullptr;
}

EveningStore* EveningStore::Installed() {
    return installed;
}

// One line a setting: "PRINTER-ID KEY VALUE" (a folder's path to the line's
// end).
void EveningStore::Load() {
    // Without a file the first getline fails and the map stays empty, which gives every printer
    // the defaults.
    std::ifstream in(file_);
    std::string line;
    std::lock_guard lock(mutex_);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int id = 0;
        std::string key;
        if (!(fields >> id >> key) || id <= 0) continue;
        std::string value;
        // Takes the rest of the line after the blanks, so spaces inside a path survive: "3
        // hot-folder /srv/My Photos" gives "/srv/My Photos".
        std::getline(fields >> std::ws, value);
        if (key == kHotFolderKey) {
            printers_[id].hotFolder = value;
        } else if (key == kPairSecondsKey) {
            const int seconds = std::atoi(value.c_str());
            // A value out of range is ignored, leaving the printer's earlier or default value.
            if (seconds >= 0 && seconds <= kMaxPairSeconds) printers_[id].pairSeconds = seconds;
        }
    }
}

EveningSettings EveningStore::Of(int printerId) {
    std::lock_guard lock(mutex_);
    auto found = printers_.find(printerId);
    return found == printers_.end() ? EveningSettings{} : found->second;
}

bool EveningStore::Set(int printerId, const EveningSettings& settings, std::string& error) {
    std::lock_guard lock(mutex_);
    // Indexing creates a default entry for a new printer, so there is always a value to put back
    // when the write fails.
    const EveningSettings before = printers_[printerId];
    printers_[printerId] = settings;
    const std::string text = Text();
    if (!WriteFileAtomically(
            file_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error)) {
        printers_[printerId] = before;
        return false;
    }
    return true;
}

// Takes no lock itself: Set calls it with the mutex held, and locking again would deadlock.
// Default values are left out, so a printer with no folder and 0 seconds has no lines and loads as
// the defaults.
std::string EveningStore::Text() const {
    std::string text;
    for (const auto& [id, settings] : printers_) {
        if (!settings.hotFolder.empty())
            text += std::to_string(id) + " " + kHotFolderKey + " " + settings.hotFolder + "\n";
        if (settings.pairSeconds != 0) {
            text += std::to_string(id) + " " + kPairSecondsKey + " " +
                    std::to_string(settings.pairSeconds) + "\n";
        }
    }
    return text;
}

std::string HotFolderProblem(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return "the hot folder " + path + " is not an absolute path";
    // The settings file holds one setting a line, so a path with a line break would be cut short
    // on loading.
    if (path.find('\n') != std::string::npos) return "a folder's name has no line break";
    // Owner and mode are read from this descriptor, not from the path again, so they belong to the
    // very folder that was opened. O_NOFOLLOW concerns the last part of the path only.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return "the hot folder " + path + " cannot be opened as a folder (" + std::strerror(errno) +
               "; a link is not followed)";
    }
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    if (info.st_uid != geteuid()) {
        return "the hot folder " + path + " belongs to user " + std::to_string(info.st_uid) +
               ", not to the user the server runs as";
    }
    // Either write bit is enough to refuse: mode 0755 passes, 0775 does not.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        return "the hot folder " + path + " is writable by other users";
    }
    return {};
}
