// The printer watcher: one thread that follows the print jobs of every
// printer using the model's driver and keeps one job watch (a job thread
// with its stop event) per job of the model that is printing. It sleeps until
// the spooler reports a job status change or a driver deletion, or until it
// is told to stop; it never polls.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "monitor/thread_param.h"
#include "platform/spool/spool.h"
#include "platform/sync/sync.h"
#include "platform/window/window.h"

// The procedure of a job thread; it ends soon after the stop event in its
// parameter is signalled.
using JobThreadProc = DWORD (*)(std::unique_ptr<CThreadParam> param);

struct PrinterWatchParam {
    std::unique_ptr<Event> stopEvent;
    HWND mainWindow = nullptr;  // receives WM_CLOSE when the watcher gives up
    // Services the watcher runs on, given by the application.
    Spooler* spooler = nullptr;
    JobThreadProc jobThread = nullptr;
    // How often the watcher woke from its wait (what an idle watcher keeps at 0).
    std::atomic<unsigned> wakeups{0};
};

struct JobWatchEntry {
    DWORD jobId = 0;
    std::unique_ptr<Event> stopEvent;
    std::unique_ptr<Thread> jobThread;
};

// The watched jobs in the order they were added; never two with one job ID.
class JobWatchList {
  public:
    bool Append(std::unique_ptr<JobWatchEntry> entry);
    JobWatchEntry* Find(DWORD jobId) const;
    std::unique_ptr<JobWatchEntry> Unlink(JobWatchEntry* entry);
    JobWatchEntry* First() const { return entries_.empty() ? nullptr : entries_.front().get(); }
    JobWatchEntry* Next(const JobWatchEntry* entry) const;
    std::size_t Size() const { return entries_.size(); }

  private:
    std::vector<std::unique_ptr<JobWatchEntry>> entries_;
};

// The watcher's operations; it lives on the watcher thread and only that
// thread touches its list.
class PrinterWatcher {
  public:
    PrinterWatcher(Spooler& spooler, JobThreadProc jobThread);
    ~PrinterWatcher();
    PrinterWatcher(const PrinterWatcher&) = delete;
    PrinterWatcher& operator=(const PrinterWatcher&) = delete;

    BOOL ScanPrintingJobs();
    void OnJobPrinting(DWORD jobId);
    BOOL IsDriverRemoved();
    // Classifies one job status change: deleted removes the job's watch,
    // printing starts one.
    void OnJobStatus(DWORD jobId, DWORD status);
    // After changes were lost: a watched job missing from the spooler's
    // current list was deleted meanwhile.
    void ForgetJobsNotIn(const NotifyInfo& current);
    BOOL AddJobWatch(DWORD jobId, const std::u16string& printerName);
    std::unique_ptr<Thread> StartJobThread(DWORD jobId, const WCHAR* printerName, Event* stopEvent);
    JobWatchEntry* FindJobWatch(DWORD jobId) const { return list_.Find(jobId); }
    void RemoveJobWatch(JobWatchEntry* entry);
    void RemoveAllJobWatches();

    const JobWatchList& List() const { return list_; }

  private:
    Spooler& spooler_;
    JobThreadProc jobThread_;
    JobWatchList list_;
};

// The watcher thread's procedure.
DWORD PrinterWatchThread(PrinterWatchParam* param);
