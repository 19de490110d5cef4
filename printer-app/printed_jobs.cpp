/*
 * Keeps the marked jobs in a map by printer and job id, and rewrites its file whole after each
 * change. Load filters the file's marks by a set of jobs such as ActiveJobIds collects. It has to
 * run before the first Mark, which writes the map alone and would lose marks not yet read. Mark
 * and Find share the map under one mutex.
 */
#include "printer-app/printed_jobs.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "printer-app/atomic_file.h"

namespace {
// Atomic, so any thread may read the pointer, but that does not keep the object alive for its
// reader.
std::atomic<PrintedJobs*> installed{nullptr};
}  // namespace

PrintedJobs::PrintedJobs(std::filesystem::path file) : file_(std::move(file)) {
    installed = this;
}

PrintedJobs::~PrintedJobs() {
    installed = nullptr;
}

PrintedJobs* PrintedJobs::Installed() {
    return installed;
}

// One line a job: "PRINTER-ID JOB-ID PHOTOS SHEETS SHEET-OF".
void PrintedJobs::Load(const std::set<JobKey>& activeJobs) {
    std::lock_guard lock(mutex_);
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PrintedJob job;
        if (!(fields >> job.printerId >> job.jobId >> job.photos >> job.sheets >> job.sheetOf))
            continue;
        const JobKey key{job.printerId, job.jobId};
        if (activeJobs.contains(key)) jobs_[key] = job;
    }
    // The error is dropped: marks left in the file by a failed write are filtered again by the
    // next Load.
    std::string error;
    Write(error);  // the next start's marks are this run's only
}

// Jobs passed together go out in one write, so the file never holds just one of a shared sheet's
// two. Marking a job again replaces its counts. After a failed write the marks stay in the map and
// go with the next one.
bool PrintedJobs::Mark(const std::vector<PrintedJob>& jobs, std::string& error) {
    std::lock_guard lock(mutex_);
    for (const PrintedJob& job : jobs) jobs_[{job.printerId, job.jobId}] = job;
    return Write(error);
}

std::optional<PrintedJob> PrintedJobs::Find(pappl_job_t* job) {
    return Find(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job));
}

std::optional<PrintedJob> PrintedJobs::Find(int printerId, int jobId) {
    std::lock_guard lock(mutex_);
    auto found = jobs_.find({printerId, jobId});
    // Hands out a copy, which stays valid once the lock is released.
    return found == jobs_.end() ? std::nullopt : std::optional<PrintedJob>(found->second);
}

// The caller holds mutex_; locking it again here would deadlock.
bool PrintedJobs::Write(std::string& error) {
    std::string text;
    for (const auto& [key, job] : jobs_) {
        text += std::to_string(key.first) + " " + std::to_string(key.second) + " " +
                std::to_string(job.photos) + " " + std::to_string(job.sheets) + " " +
                std::to_string(job.sheetOf) + "\n";
    }
    return WriteFileAtomically(
        file_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, error);
}

std::set<JobKey> ActiveJobIds(pappl_system_t* system) {
    std::set<JobKey> ids;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* data) {
            // PAPPL takes plain function pointers, so the lambdas capture nothing and the set
            // travels through data. The 1 starts at the first job and the 0 sets no limit.
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* ids) {
                    static_cast<std::set<JobKey>*>(ids)->insert(
                        {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)});
                },
                data, 1, 0);
        },
        &ids);
    return ids;
}
