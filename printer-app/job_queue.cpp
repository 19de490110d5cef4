#include "printer-app/job_queue.h"

#include <unistd.h>

#include <atomic>
#include <cassert>

#include "printer-app/current_job.h"
#include "printer-app/job_counts.h"
#include "printer-app/printer_pool.h"
#include "printer-app/state_store.h"

namespace {

using namespace std::chrono_literals;

// How often the scheduler looks for ready jobs without being told: a job a
// restarted server found, a printer resumed behind its back.
constexpr auto kLookAgain = 1s;
// How often a waiting raster client looks whether its job was canceled.
constexpr auto kCancelCheck = 250ms;

constexpr char kLeftOverAgain[] =
    "The server stopped while this job printed: it prints again from its kept document.";
constexpr char kLeftOverLost[] =
    "The server stopped while this job printed and its document was not kept: the job ends.";

std::atomic<JobQueue*> installed{nullptr};

bool HasKeptDocument(pappl_job_t* job) {
    const char* file = papplJobGetFilename(job);
    return file && access(file, R_OK) == 0;
}

bool HasEnded(pappl_job_t* job) {
    return papplJobGetState(job) >= IPP_JSTATE_CANCELED || papplJobIsCanceled(job);
}

// The oldest job of the printer that can print now: pending, or left
// processing by a server that stopped (nothing of this printer prints).
int OldestReadyJob(pappl_printer_t* printer) {
    int oldest = 0;
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            ipp_jstate_t state = papplJobGetState(job);
            if (state != IPP_JSTATE_PENDING && state != IPP_JSTATE_PROCESSING) return;
            int& found = *static_cast<int*>(data);
            int id = papplJobGetID(job);
            if (found == 0 || id < found) found = id;
        },
        &oldest, 1, 0);
    return oldest;
}

}  // namespace

JobQueue::JobQueue(pappl_system_t* system, JobProcess process)
    : system_(system), process_(process) {
    scheduler_ = std::thread(&JobQueue::Run, this);
    JobQueue* none = nullptr;
    [[maybe_unused]] bool first = installed.compare_exchange_strong(none, this);
    assert(first && "one job queue per process");
}

JobQueue::~JobQueue() {
    installed = nullptr;
    {
        std::unique_lock lock(mutex_);
        quit_ = stopping_ = true;
        changed_.notify_all();
        turnChanged_.notify_all();
        turnChanged_.wait(lock, [&] { return running_ == 0; });
    }
    scheduler_.join();
}

JobQueue* JobQueue::Installed() {
    return installed;
}

void JobQueue::Wake() {
    std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

bool JobQueue::Stop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    turnChanged_.notify_all();
    return turnChanged_.wait_for(lock, limit, [&] {
        for (const auto& [id, turns] : printers_) {
            if (turns.busy) return false;
        }
        return true;
    });
}

bool JobQueue::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void JobQueue::Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        changed_.wait_for(lock, kLookAgain, [&] { return woken_ || quit_; });
        woken_ = false;
        if (stopping_) continue;
        lock.unlock();
        // A job started before the system runs would be put back and filed
        // as ended by the framework.
        if (papplSystemIsRunning(system_)) {
            papplSystemIteratePrinters(
                system_,
                [](pappl_printer_t* printer, void* self) {
                    static_cast<JobQueue*>(self)->Schedule(printer);
                },
                this);
        }
        lock.lock();
    }
}

// Called with the system's lock held: the printer stays while it runs.
void JobQueue::Schedule(pappl_printer_t* printer) {
    if (papplPrinterIsDeleted(printer) || papplPrinterGetState(printer) == IPP_PSTATE_STOPPED) {
        return;
    }
    const int printerId = papplPrinterGetID(printer);
    {
        std::lock_guard lock(mutex_);
        if (printers_[printerId].busy) return;  // only this thread makes a printer busy
    }
    PrinterPools* pools = PrinterPools::Installed();
    const std::optional<int> pooled = pools ? pools->ReadyJob(printer) : std::nullopt;
    const int oldest = pooled ? *pooled : OldestReadyJob(printer);
    std::lock_guard lock(mutex_);
    PrinterTurns& turns = printers_[printerId];
    if (stopping_) return;
    const int raster = turns.waiting.empty() ? 0 : *turns.waiting.begin();
    if (raster != 0 && (oldest == 0 || raster < oldest)) {
        turns.busy = true;
        turns.granted = raster;
        turnChanged_.notify_all();
        return;
    }
    pappl_job_t* job = oldest != 0 ? papplPrinterFindJob(printer, oldest) : nullptr;
    if (!job || (pools && !pools->MayStart(job))) return;
    turns.busy = true;
    ++running_;
    std::thread(&JobQueue::RunJob, this, printerId, job).detach();
}

void JobQueue::RunJob(int printerId, pappl_job_t* job) {
    {
        CurrentJobScope scope(job);
        if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
            bool kept = HasKeptDocument(job);
            papplLogJob(job, kept ? PAPPL_LOGLEVEL_WARN : PAPPL_LOGLEVEL_ERROR, "%s",
                        kept ? kLeftOverAgain : kLeftOverLost);
            if (!kept) papplJobSetMessage(job, "%s", kLeftOverLost);
            // What the cut-short print counted prints again.
            if (kept) ForgetPrints(job);
        }
        // Without a document the framework finds nothing to print it with
        // and files the job as aborted.
        process_(job);
    }
    // The job's end is saved at once: a kill before the next save would
    // find it still printing at the next start and print it again.
    if (StateStore* store = StateStore::Installed()) store->SaveIfChanged();
    // The printer may be gone now (deleted while the job printed).
    papplSystemCleanJobs(system_);
    std::lock_guard lock(mutex_);
    --running_;
    printers_[printerId].busy = false;
    woken_ = true;
    changed_.notify_all();
    turnChanged_.notify_all();
}

bool JobQueue::AwaitRasterTurn(pappl_job_t* job) {
    const int id = papplJobGetID(job);
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    std::unique_lock lock(mutex_);
    PrinterTurns& turns = printers_[printerId];
    turns.waiting.insert(id);
    woken_ = true;
    changed_.notify_all();
    // A job canceled while its client waits has ended: PAPPL has filed it.
    auto decided = [&] { return turns.granted == id || stopping_ || HasEnded(job); };
    while (!decided()) turnChanged_.wait_for(lock, kCancelCheck);
    turns.waiting.erase(id);
    if (turns.granted != id) return false;
    turns.granted = 0;
    if (!HasEnded(job)) return true;
    turns.busy = false;  // the turn came too late
    woken_ = true;
    changed_.notify_all();
    return false;
}

void JobQueue::EndRasterTurn(pappl_job_t* job) {
    EndTurn(papplPrinterGetID(papplJobGetPrinter(job)));
}

void JobQueue::EndTurn(int printerId) {
    std::lock_guard lock(mutex_);
    printers_[printerId].busy = false;
    woken_ = true;
    changed_.notify_all();
    turnChanged_.notify_all();
}
