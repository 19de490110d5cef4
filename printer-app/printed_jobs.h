// The jobs whose prints have all left for the printer, kept in the state
// folder (printed-jobs, written atomically) until the server's own state
// says they ended.
//
// The framework files a job as completed only after its device is closed,
// and saves that later still: a server killed in between finds the job
// still printing at the next start and would print it again. A job is
// marked here once its last byte is handed to the device, before the
// device is closed (for the file device, before its file takes its name),
// so a job found marked at the start completes with the counts it had,
// without printing again. The job that shares another's sheet (pairing
// across jobs) is marked with it: its photo is on that sheet.
#pragma once

#include <pappl/pappl.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// A job as the printer it belongs to numbers it: each printer numbers its
// own jobs.
using JobKey = std::pair<int, int>;  // printer id, job id

struct PrintedJob {
    int printerId = 0;
    int jobId = 0;
    int photos = 0;   // its impressions
    int sheets = 0;   // the sheets it is counted for (none for a sheet's second job)
    int sheetOf = 0;  // the job whose sheet holds its photo; 0: its own
};

class PrintedJobs {
  public:
    explicit PrintedJobs(std::filesystem::path file);
    ~PrintedJobs();
    PrintedJobs(const PrintedJobs&) = delete;
    PrintedJobs& operator=(const PrintedJobs&) = delete;

    static PrintedJobs* Installed();

    // Reads the file and keeps only the marks of `jobs`: those the server's
    // state has not yet ended, and those whose end is still to be acted on.
    void Load(const std::set<JobKey>& jobs);
    // Marks the jobs; false with `error` when the mark cannot be written.
    bool Mark(const std::vector<PrintedJob>& jobs, std::string& error);
    std::optional<PrintedJob> Find(int printerId, int jobId);
    std::optional<PrintedJob> Find(pappl_job_t* job);

  private:
    bool Write(std::string& error);

    std::filesystem::path file_;
    std::mutex mutex_;
    std::map<JobKey, PrintedJob> jobs_;
};

// The jobs of every printer that have not ended (as the state restored
// them, before the system runs).
std::set<JobKey> ActiveJobIds(pappl_system_t* system);
