// A hot folder per printer (evening_settings.h): a photo that arrives in it
// complete (renamed into it, or closed and left alone for a moment) becomes
// a job of the printer with its defaults, in the order the photos arrived.
// A photo that printed moves to done/ in the folder, one that cannot print
// to failed/ with NAME.txt beside it saying why; a name taken there gets a
// suffix (NAME-2.jpg). Photos are moved, never deleted; a hidden file
// (".NAME", what writers use before they rename) is left alone.
//
// Which photo is which job is kept in the state folder (hot-folder-jobs):
// an entry is written before its job is created, naming the copy of the
// photo the job prints from, and completed with the job's id after. A server
// killed at any point finds at the next start either the entry's job in its
// state, which it follows, or no job, and the photo, still in the folder,
// becomes a job again: a photo becomes one job. A job that printed before a
// kill completes without printing again (printed_jobs.h) and its photo then
// moves to done/.
//
// The folder is the owner's: it is refused when it is not the server's
// user's or other users may write into it, and nothing is followed through
// a link (a link put into it moves to failed/ unread).
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HotFolderStatus {
    std::string folder;
    std::string problem;     // why the folder is not watched; empty when it is
    int photosPrinting = 0;  // photos that are jobs not yet ended
};

class HotFolders {
  public:
    HotFolders(pappl_system_t* system, std::filesystem::path stateFolder);
    // Stops watching; the photos taken stay jobs.
    ~HotFolders();
    HotFolders(const HotFolders&) = delete;
    HotFolders& operator=(const HotFolders&) = delete;

    static HotFolders* Installed();

    // After the state is loaded and before the system runs: the entries of
    // jobs the state holds are followed, the others dropped.
    void Recover();
    // The jobs of the photos taken (whose marks of printed jobs are kept).
    std::set<std::pair<int, int>> JobIds();  // printer id, job id
    // Starts watching, once the system runs.
    void Start();
    HotFolderStatus Status(int printerId);

  private:
    struct Candidate {
        std::chrono::steady_clock::time_point quietSince;
        bool complete = false;
        unsigned long order = 0;
    };
    struct Watch {
        std::string folder;
        int fd = -1;
        int wd = -1;
        std::string problem;
        std::chrono::steady_clock::time_point checked;
        std::map<std::string, Candidate> files;
    };
    struct Entry {
        int printerId = 0;
        int jobId = 0;  // 0 until the job is created
        dev_t device = 0;
        ino_t inode = 0;
        std::string folder;
        std::string copy;  // the photo's copy in the spool, which the job prints
        std::string name;
    };

    void Run();
    void ReadEvents();
    void Reconcile();
    void Rewatch(int printerId, Watch& watch, const std::string& folder);
    void Unwatch(Watch& watch);
    void Scan(Watch& watch);
    void TakeReady();
    void Take(int printerId, Watch& watch, const std::string& name);
    void FollowJobs();
    bool Follow(const Entry& entry);
    bool WriteEntries(std::string& error);
    void LoadEntries();

    pappl_system_t* system_;
    std::filesystem::path stateFolder_;
    std::filesystem::path entriesFile_;
    int inotify_ = -1;
    std::mutex mutex_;  // guards entries_ and watches_
    std::map<int, Watch> watches_;
    std::vector<Entry> entries_;
    unsigned long arrivals_ = 0;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};
