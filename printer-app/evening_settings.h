// A printer's settings for an evening of prints, set by its owner and kept
// in the state folder (evening.conf, written atomically): the hot folder
// whose photos become its jobs, and how long a lone page of a two-up paper
// waits for the next job to share its sheet.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

struct EveningSettings {
    std::string hotFolder;  // an absolute path; empty: none
    int pairSeconds = 0;    // 0: every job prints on its own sheets
};

inline constexpr int kMaxPairSeconds = 3600;

class EveningStore {
  public:
    explicit EveningStore(std::filesystem::path file);
    ~EveningStore();
    EveningStore(const EveningStore&) = delete;
    EveningStore& operator=(const EveningStore&) = delete;

    // The store of the running server; null before it is set up (and in
    // the sub-commands).
    static EveningStore* Installed();

    // Reads the file, when there is one.
    void Load();
    EveningSettings Of(int printerId);
    // Stores the printer's settings; false with `error` (and nothing
    // changed) when the file cannot be written.
    bool Set(int printerId, const EveningSettings& settings, std::string& error);

  private:
    std::string Text() const;

    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<int, EveningSettings> printers_;
};

// Why `path` cannot be a hot folder: not absolute, not a folder (a link
// is not followed), not the server's user's own, or open to other users'
// writes. Empty when it can.
std::string HotFolderProblem(const std::string& path);
