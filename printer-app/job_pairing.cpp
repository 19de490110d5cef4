/*
 * Holds a job back, polling its printer's queue, until the next job proves to fit beside it,
 * proves not to, or the time is up. Each round of AwaitPartner takes the oldest pending job from
 * NextQueued and lets Judge weigh it, and only an empty queue keeps the loop going. Judge builds
 * the other job's settings with BuildJobRecord, so that they can be compared with those passed in.
 */
#include "printer-app/job_pairing.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "printer-app/evening_settings.h"
#include "printer-app/job_queue.h"
#include "printer-app/printed_jobs.h"

namespace {

using namespace std::chrono_literals;

// How often a waiting job looks for the next one.
constexpr auto kLookAgain = 100ms;

bool IsPhotoFormat(const char* format) {
    if (!format) return false;
    for (const char* photo : {"image/jpeg", "image/png", "image/tiff"}) {
        if (std::strcmp(format, photo) == 0) return true;
    }
    return false;
}

// The oldest job of the printer waiting to print, other than `job`; 0
// when none waits.
pappl_job_t* NextQueued(pappl_job_t* job) {
    struct Search {
        int self;
        int found = 0;
    } search{papplJobGetID(job)};
    pappl_printer_t* printer = papplJobGetPrinter(job);
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* queued, void* data) {
            auto& s = *static_cast<Search*>(data);
            const int id = papplJobGetID(queued);
            if (id == s.self || papplJobGetState(queued) != IPP_JSTATE_PENDING) return;
            // Keeps the lowest id whatever order the jobs come in: 14, 12, 17 gives 12. Zero
            // stands for none found yet.
            if (s.found == 0 || id < s.found) s.found = id;
        },
        &search, 1, 0);
    return search.found ? papplPrinterFindJob(printer, search.found) : nullptr;
}

bool SameSettings(const JobSettings& a, const JobSettings& b) {
    // The record is compared byte for byte, so one differing field is enough to part the jobs.
    // Orientation and fit sit outside it and need their own comparison.
    return std::memcmp(&a.record, &b.record, sizeof a.record) == 0 &&
           a.orientation == b.orientation && a.fit == b.fit;
}

// Whether the next job can share the sheet; nothing while no job follows.
enum class Next { None, Partner, Other };

Next Judge(pappl_job_t* next, const JobSettings& settings) {
    if (!next) return Next::None;
    PrintedJobs* printed = PrintedJobs::Installed();
    // These cheap checks come before the settings are built. A job already entered in PrintedJobs
    // is no partner, as it has its print.
    if (!IsPhotoFormat(papplJobGetFormat(next)) || !papplJobGetFilename(next) ||
        (printed && printed->Find(next)) || papplJobIsCanceled(next)) {
        return Next::Other;
    }
    JobSettings theirs;
    std::string error;
    // Settings that cannot be built mean no partner; the error text is dropped here.
    if (!BuildJobRecord(next, theirs, error)) return Next::Other;
    return SameSettings(settings, theirs) ? Next::Partner : Next::Other;
}

bool Stopping() {
    JobQueue* queue = JobQueue::Installed();
    return queue && queue->Stopping();
}

}  // namespace

bool IsPairable(const JobSettings& settings) {
    return settings.record.twoUpMode != 0 && settings.record.dm.dmCopies == 1;
}

pappl_job_t* AwaitPartner(pappl_job_t* job, const JobSettings& settings) {
    EveningStore* store = EveningStore::Installed();
    if (!store || !IsPairable(settings)) return nullptr;
    // The wait is set per printer, and zero or less turns it off.
    const int seconds = store->Of(papplPrinterGetID(papplJobGetPrinter(job))).pairSeconds;
    if (seconds <= 0) return nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!papplJobIsCanceled(job) && !Stopping()) {
        pappl_job_t* next = NextQueued(job);
        switch (Judge(next, settings)) {
            case Next::Partner:
                return next;
            case Next::Other:
                return nullptr;
            case Next::None:
                break;
        }
        // Tested after the look at the queue, so even the shortest wait looks once, and a partner
        // found in the last round still counts.
        if (std::chrono::steady_clock::now() >= end) return nullptr;
        std::this_thread::sleep_for(kLookAgain);
    }
    return nullptr;
}
