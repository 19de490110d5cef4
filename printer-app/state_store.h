// The server's state (its printers, their defaults, its jobs) in the state
// file, written so that a crash, a kill or a full disk never costs a
// printer or its defaults, and a change that cannot be saved is never
// reported as done.
//
// PAPPL 1.3.1 rewrites its state file in place, some time after the change,
// and does not notice a write that failed: a full disk or a crash left it
// cut short (a printer and its defaults gone at the next start) after the
// change had been answered as done. Here the framework writes the state
// into a scratch file, the store checks that it is whole, then writes it to
// a new file, syncs it and renames it over the old one (atomic_file.h). A change
// of the settings over IPP or in the web pages is saved before it is
// answered: when the state cannot be saved the change is refused (or, when
// the save fails after the change, the answer says it is not saved), and
// every web page says so until a save succeeds; the store tries again every
// few seconds. Other changes (jobs arriving and ending) are saved
// before their answer too, so a job answered as accepted outlives a crash.
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

class StateStore {
  public:
    // `spool`: the framework's spool folder, whose job attribute files each
    // save writes too (job_attribute_files.h).
    StateStore(pappl_system_t* system, std::filesystem::path file, std::filesystem::path spool);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The store of the running server, for the framework's own code; null
    // before the server is set up.
    static StateStore* Installed();

    // Loads the state file, when there is one.
    void Load();
    // Writes the state now; false with Problem() saying why.
    bool Save();
    // Writes the state when something changed since the last save (or the
    // last save failed); false with Problem() saying why.
    bool SaveIfChanged();
    // The framework changed something the state holds.
    void Changed() { ++changes_; }
    // Why the state could not be saved last time; empty when it was.
    std::string Problem();
    // Whether the last save failed (for the web pages, which say so).
    bool Unsaved() const { return unsaved_; }

  private:
    bool Write(std::string& error);
    void SetProblem(const std::string& problem);

    pappl_system_t* system_;
    std::filesystem::path file_;
    std::filesystem::path spool_;
    std::atomic<unsigned long> changes_{0};
    unsigned long saved_ = 0;  // the changes the state file holds
    std::mutex mutex_;         // one save at a time; guards the rest
    std::string problem_;
    std::atomic<bool> unsaved_{false};
};
