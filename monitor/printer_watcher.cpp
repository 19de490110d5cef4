/*
 * Turns spooler notifications into job watches. PrinterWatchThread registers for changes, scans
 * the jobs already printing, then waits on the stop event and the notification; job statuses pass
 * through HandleChange to OnJobStatus, which starts or removes a watch. Removing a watch signals
 * its event and joins its thread, so the watcher thread does not return before the job threads in
 * its list have ended.
 */
#include "monitor/printer_watcher.h"

#include <algorithm>

#include "monitor/model_driver.h"

namespace {

// Closes a spooler handle when it goes out of scope.
class SpoolHandle {
  public:
    SpoolHandle(Spooler& spooler, HANDLE handle) : spooler_(spooler), handle_(handle) {}
    ~SpoolHandle() {
        if (handle_) spooler_.Close(handle_);
    }
    SpoolHandle(const SpoolHandle&) = delete;
    SpoolHandle& operator=(const SpoolHandle&) = delete;
    HANDLE Get() const { return handle_; }

  private:
    Spooler& spooler_;
    HANDLE handle_;
};

void HandleChange(PrinterWatcher& watcher, const NotifyInfo& info) {
    for (const NotifyData& data : info.data) {
        if (data.type == JOB_NOTIFY_TYPE && data.field == JOB_NOTIFY_FIELD_STATUS) {
            watcher.OnJobStatus(data.id, data.value);
        }
    }
}

}  // namespace

bool JobWatchList::Append(std::unique_ptr<JobWatchEntry> entry) {
    if (!entry || Find(entry->jobId)) return false;
    entries_.push_back(std::move(entry));
    return true;
}

// Searches from the front on each call, and gives null both after the last entry and for an entry
// that is no longer in the list.
JobWatchEntry* JobWatchList::Next(const JobWatchEntry* entry) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.get() == entry; });
    if (it == entries_.end() || ++it == entries_.end()) return nullptr;
    return it->get();
}

JobWatchEntry* JobWatchList::Find(DWORD jobId) const {
    for (const auto& entry : entries_) {
        if (entry->jobId == jobId) return entry.get();
    }
    return nullptr;
}

std::unique_ptr<JobWatchEntry> JobWatchList::Unlink(JobWatchEntry* entry) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.get() == entry; });
    if (it == entries_.end()) return nullptr;
    // Moved out before the erase, which would otherwise destroy the entry together with its event
    // and thread.
    std::unique_ptr<JobWatchEntry> unlinked = std::move(*it);
    entries_.erase(it);
    return unlinked;
}

PrinterWatcher::PrinterWatcher(Spooler& spooler, JobThreadProc jobThread)
    : spooler_(spooler), jobThread_(jobThread) {}

PrinterWatcher::~PrinterWatcher() {
    RemoveAllJobWatches();
}

// A printer that cannot be opened or listed turns the result to kFalse, but the scan goes on with
// the next one.
BOOL PrinterWatcher::ScanPrintingJobs() {
    auto printers = spooler_.EnumPrinters();
    if (!printers) return kFalse;
    BOOL result = kTrue;
    for (const PrinterRecord& printer : *printers) {
        if (!IsModelDriver(printer.driverName) || printer.jobCount == 0) continue;
        SpoolHandle handle(spooler_, spooler_.Open(printer.name));
        if (!handle.Get()) {
            result = kFalse;
            continue;
        }
        auto jobs = spooler_.EnumJobs(handle.Get(), 0, printer.jobCount);
        if (!jobs) {
            result = kFalse;
            continue;
        }
        for (const JobRecord& job : *jobs) {
            // AddJobWatch also refuses a job that is already watched, so a second scan over the
            // same printing jobs would return kFalse.
            if (IsPrintingStatus(job.status) && !AddJobWatch(job.id, printer.name)) result = kFalse;
        }
    }
    return result;
}

void PrinterWatcher::OnJobPrinting(DWORD jobId) {
    if (FindJobWatch(jobId)) return;
    std::optional<JobRecord> job;
    {
        // The inner scope closes the server handle before AddJobWatch starts a thread.
        SpoolHandle server(spooler_, spooler_.OpenServer());
        if (!server.Get()) return;
        job = spooler_.GetJob(server.Get(), jobId);
    }
    if (job && IsModelDriver(job->driverName)) AddJobWatch(jobId, job->printerName);
}

BOOL PrinterWatcher::IsDriverRemoved() {
    auto drivers = spooler_.EnumDrivers();
    // A failed enumeration says nothing about the driver: keep running.
    if (!drivers) return kFalse;
    // any_of is false for an empty list, so a successful enumeration that finds no drivers counts
    // as removed.
    bool present = std::any_of(drivers->begin(), drivers->end(),
                               [](const DriverRecord& d) { return IsModelDriver(d.name); });
    return present ? kFalse : kTrue;
}

// The status is a bit mask and the order of the tests matters: DELETED wins over all other bits,
// and PRINTED blocks a start even while PRINTING is set. For example PRINTING | PRINTED changes
// nothing: no watch is started, and an existing one stays until DELETED arrives.
void PrinterWatcher::OnJobStatus(DWORD jobId, DWORD status) {
    if (status & JOB_STATUS_DELETED) {
        if (JobWatchEntry* entry = FindJobWatch(jobId)) RemoveJobWatch(entry);
    } else if (!(status & JOB_STATUS_PRINTED) && (status & JOB_STATUS_PRINTING)) {
        OnJobPrinting(jobId);
    }
}

void PrinterWatcher::ForgetJobsNotIn(const NotifyInfo& current) {
    // Collected first and removed afterwards, because Next must find its entry in the list;
    // removing during the walk would end it early.
    std::vector<JobWatchEntry*> gone;
    for (JobWatchEntry* entry = list_.First(); entry; entry = list_.Next(entry)) {
        // One record of the job is enough, whatever its field. An empty list therefore removes
        // every watch.
        bool listed = std::any_of(current.data.begin(), current.data.end(), [&](const auto& d) {
            return d.type == JOB_NOTIFY_TYPE && d.id == entry->jobId;
        });
        if (!listed) gone.push_back(entry);
    }
    for (JobWatchEntry* entry : gone) RemoveJobWatch(entry);
}

BOOL PrinterWatcher::AddJobWatch(DWORD jobId, const std::u16string& printerName) {
    if (FindJobWatch(jobId)) return kFalse;
    auto stopEvent = Event::Create();
    if (!stopEvent) return kFalse;
    auto entry = std::unique_ptr<JobWatchEntry>(new (std::nothrow) JobWatchEntry);
    if (!entry) return kFalse;
    // The thread comes last, after the event and the entry, so a failure to make either of them
    // leaves no job thread running without a watch that could stop it.
    auto thread = StartJobThread(jobId, printerName.c_str(), stopEvent.get());
    if (!thread) return kFalse;
    entry->jobId = jobId;
    // Moving the unique_ptr leaves the Event at its address, so the pointer passed to
    // StartJobThread stays good.
    entry->stopEvent = std::move(stopEvent);
    entry->jobThread = std::move(thread);
    return list_.Append(std::move(entry)) ? kTrue : kFalse;
}

std::unique_ptr<Thread> PrinterWatcher::StartJobThread(DWORD jobId, const WCHAR* printerName,
                                                       Event* stopEvent) {
    auto param = std::make_unique<CThreadParam>(jobId, printerName, stopEvent);
    if (!param->valid || !jobThread_) return nullptr;
    // The thread procedure is copyable; the parameter passes through a box
    // and is owned by the job thread from its start on.
    auto box = std::make_shared<std::unique_ptr<CThreadParam>>(std::move(param));
    // A local copy keeps `this` out of the lambda, so the thread does not reach into the watcher.
    JobThreadProc procedure = jobThread_;
    auto thread = Thread::Create([box, procedure] { return procedure(std::move(*box)); }, true);
    if (!thread || !thread->Resume()) return nullptr;
    return thread;
}

// The order is fixed: signal, unlink, join, release. The job thread ends only after the signal,
// and the event it was given must last until the join is over. The wait has no limit, so a job
// thread that ignored its event would hold the watcher here.
void PrinterWatcher::RemoveJobWatch(JobWatchEntry* entry) {
    if (!entry) return;
    entry->stopEvent->Set();
    std::unique_ptr<JobWatchEntry> unlinked = list_.Unlink(entry);
    if (!unlinked) return;
    WaitForSingleObject(*unlinked->jobThread, INFINITE);
    unlinked->jobThread.reset();
    unlinked->stopEvent.reset();
}

void PrinterWatcher::RemoveAllJobWatches() {
    while (JobWatchEntry* first = list_.First()) RemoveJobWatch(first);
}

DWORD PrinterWatchThread(PrinterWatchParam* param) {
    PrinterWatcher watcher(*param->spooler, param->jobThread);
    Spooler& spooler = *param->spooler;
    SpoolHandle server(spooler, spooler.OpenServer());
    std::unique_ptr<ChangeNotification> notification;
    if (server.Get()) {
        NotifyOptions options{2, 0, {{JOB_NOTIFY_TYPE, {JOB_NOTIFY_FIELD_STATUS}}}};
        notification =
            spooler.WatchChanges(server.Get(), PRINTER_CHANGE_DELETE_PRINTER_DRIVER, options);
    }
    if (!notification) {
        PostMessageW(param->mainWindow, WM_CLOSE, 0, 0);
        watcher.RemoveAllJobWatches();
        return 0;
    }
    // Scanned after the registration, so a job that starts printing in between is still reported;
    // one seen both ways gets a single watch, as FindJobWatch stops the second.
    watcher.ScanPrintingJobs();
    // The order gives the results below their meaning: WAIT_OBJECT_0 is the stop event,
    // WAIT_OBJECT_0 + 1 a change.
    const Waitable* objects[] = {param->stopEvent.get(), notification.get()};
    for (;;) {
        DWORD signalled = WaitForMultipleObjects(objects, INFINITE);
        ++param->wakeups;
        if (signalled == WAIT_OBJECT_0) break;
        if (signalled == WAIT_FAILED) {
            // A wait that cannot be made would spin for ever: give up as when
            // the notification cannot be registered.
            PostMessageW(param->mainWindow, WM_CLOSE, 0, 0);
            break;
        }
        if (signalled != WAIT_OBJECT_0 + 1) continue;
        DWORD changes = 0;
        std::optional<NotifyInfo> info;
        if (!notification->Next(false, changes, info)) continue;
        // The flag does not say which driver was deleted, so the list of installed drivers
        // decides.
        if ((changes & PRINTER_CHANGE_DELETE_PRINTER_DRIVER) && watcher.IsDriverRemoved()) {
            PostMessageW(param->mainWindow, WM_CLOSE, 0, 0);
            break;
        }
        if (!info) continue;
        if (info->flags & PRINTER_NOTIFY_INFO_DISCARDED) {
            // Changes were lost, so the current state is asked for instead. Watches of vanished
            // jobs go first; HandleChange then applies the remaining statuses, which also starts
            // watches for jobs whose start of printing was among the losses.
            if (!notification->Next(true, changes, info) || !info) continue;
            watcher.ForgetJobsNotIn(*info);
        }
        HandleChange(watcher, *info);
    }
    // Released before the server handle it was registered on, which closes when the function
    // returns.
    notification.reset();
    watcher.RemoveAllJobWatches();
    return 0;
}
