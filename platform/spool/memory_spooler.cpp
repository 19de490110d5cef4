/*
 * Runs a print spooler in memory: printers, jobs, drivers, monitors, open handles and change
 * watches live in one shared State. Calls take its lock, find their target by name or handle, and
 * return copies of the records or a failure value. Job changes and driver deletions pass through
 * State::Notify into the live watches and set their events; the client then collects them with
 * Next on its notification. Failures, a byte budget and a discarded change can be ordered in
 * advance and take effect in later calls.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/spool/spool.h"

// Returns the count taken, which Write reports to its caller and takes off the byte budget. This
// sink keeps everything offered.
long long MemorySink::Accept(const BYTE* data, std::size_t count) {
    bytes.insert(bytes.end(), data, data + count);
    return static_cast<long long>(count);
}

// Counts the bytes and drops them, so a printer can swallow output of any length.
long long NullSink::Accept(const BYTE*, std::size_t count) {
    total += count;
    return static_cast<long long>(count);
}

namespace {

struct PrinterEntry {
    PrinterRecord record;
    // May be null; Write then fails for this printer.
    std::unique_ptr<PortSink> sink;
    // Names are unique, since SetData replaces the value of a name it finds.
    std::vector<std::pair<std::u16string, std::vector<BYTE>>> data;
    int pagesPrinted = 0;
};

// Jobs stand in order of submission, which gives their queue positions. The printer is held by
// name, because entries of the printer vector move when it grows or shrinks.
struct JobEntry {
    DWORD id;
    std::u16string printer;
    std::u16string document;
    DWORD status;
};

// Its address is the HANDLE given to clients. It holds the printer's name, so after the printer is
// deleted the handle can still be closed but no longer leads to a printer.
struct Handle {
    bool server;
    std::u16string printer;
};

// What one notification has yet to collect. Notify fills it and Next empties it, both under its
// own lock; the filter and jobStatus are set before the watch is listed and do not change
// afterwards.
struct Watch {
    std::mutex lock;
    std::unique_ptr<Event> pending;
    DWORD filter = 0;
    bool jobStatus = false;
    DWORD changes = 0;
    std::vector<NotifyData> data;
    bool discarded = false;
};

}  // namespace

struct MemorySpooler::State {
    // Where both locks are needed, this one is taken before Watch::lock, as in Notify. Next holds
    // them one after the other, so the two cannot block each other.
    std::recursive_mutex lock;
    std::vector<PrinterEntry> printers;
    std::vector<JobEntry> jobs;
    std::vector<DriverRecord> drivers;
    std::vector<MonitorRecord> monitors;
    // Held by pointer so that a handle's address stays the same when the vector grows.
    std::vector<std::unique_ptr<Handle>> handles;
    // Weak, so that dropping the notification ends the watch; Notify clears out the dead entries.
    std::vector<std::weak_ptr<Watch>> watches;
    // Starts at 1, leaving 0 for the failed result of SubmitJob.
    DWORD nextJobId = 1;
    int failCalls = 0;
    // Without a value, writes are not limited.
    std::optional<std::size_t> byteBudget;
    int writeCalls = 0;
    bool discardNext = false;

    // Uses up one ordered failure: after FailCalls(2), the next two calls that ask here fail.
    // Calls that do not ask, such as EndPage or SubmitJob, leave the count alone.
    bool TakeFault() {
        if (failCalls <= 0) return false;
        --failCalls;
        return true;
    }
    // Compares names exactly, case included. The pointer holds only until the printer list
    // changes.
    PrinterEntry* FindPrinter(const std::u16string& name) {
        for (auto& p : printers) {
            if (p.record.name == name) return &p;
        }
        return nullptr;
    }
    // Compares addresses without following the client's pointer, so an unknown or closed handle
    // simply gives null.
    Handle* FindHandle(HANDLE handle) {
        for (auto& h : handles) {
            if (h.get() == handle) return h.get();
        }
        return nullptr;
    }
    // Null for an unknown handle, for a server handle and for a printer deleted since it was
    // opened.
    PrinterEntry* FromHandle(HANDLE handle) {
        Handle* h = FindHandle(handle);
        return h && !h->server ? FindPrinter(h->printer) : nullptr;
    }
    PrinterRecord Describe(const PrinterEntry& p) {
        PrinterRecord record = p.record;
        // Adds the queued jobs to the count the record came with: a printer added with 3 and
        // holding 2 jobs here reports 5.
        record.jobCount += static_cast<DWORD>(std::count_if(
            jobs.begin(), jobs.end(), [&](auto& j) { return j.printer == p.record.name; }));
        return record;
    }
    JobRecord DescribeJob(const JobEntry& job) {
        JobRecord record{job.id, job.printer, {}, job.document, job.status, 0};
        if (auto* p = FindPrinter(job.printer)) record.driverName = p->record.driverName;
        // Counts from 1 among the jobs of the same printer. With jobs 1 and 3 on one printer and 2
        // on another, job 3 has position 2.
        DWORD position = 0;
        for (auto& j : jobs) {
            if (j.printer == job.printer) ++position;
            if (j.id == job.id) break;
        }
        record.position = position;
        return record;
    }
    // Tells every live notification about a change.
    void Notify(DWORD change, std::optional<NotifyData> data) {
        // The order to discard is used up by the next change of whatever kind, even if no watch
        // takes data from it.
        bool discard = std::exchange(discardNext, false);
        for (auto it = watches.begin(); it != watches.end();) {
            auto watch = it->lock();
            if (!watch) {
                it = watches.erase(it);
                continue;
            }
            ++it;
            std::lock_guard guard(watch->lock);
            bool wanted = false;
            if (change & watch->filter) {
                // Bits add up until the client collects them, so repeated changes of one kind show
                // as one.
                watch->changes |= change & watch->filter;
                wanted = true;
            }
            if (data && watch->jobStatus) {
                if (discard) {
                    // The entry is lost but the event is still set below, so the client wakes and
                    // learns of the loss.
                    watch->discarded = true;
                } else {
                    watch->data.push_back(*data);
                }
                wanted = true;
            }
            // Set under the watch's lock, so it cannot fall between the reset and the collecting
            // in Next.
            if (wanted) watch->pending->Set();
        }
    }
    // Passes no change bits: a job's status reaches only watches that asked for that field.
    void NotifyJob(DWORD id, DWORD status) {
        Notify(0, NotifyData{JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, id, status});
    }
};

namespace {

// Shares ownership of the State, so it still works after the spooler object is gone. It is also
// what keeps its Watch alive.
class MemoryNotification : public ChangeNotification {
  public:
    MemoryNotification(std::shared_ptr<MemorySpooler::State> spooler, std::shared_ptr<Watch> watch)
        : spooler_(std::move(spooler)), watch_(std::move(watch)) {}
    int WaitFd() const override { return watch_->pending->WaitFd(); }
    bool Next(bool refresh, DWORD& changes, std::optional<NotifyInfo>& info) override {
        changes = 0;
        info.reset();
        {
            std::lock_guard spoolerGuard(spooler_->lock);
            // Fails before anything is taken, so pending changes remain for the next call.
            if (spooler_->TakeFault()) return false;
        }
        // A refresh reports the present status of the jobs on all printers. It neither resets the
        // event nor empties the watch, so changes collected before it still come with a later
        // plain call.
        if (refresh) {
            NotifyInfo current;
            std::lock_guard spoolerGuard(spooler_->lock);
            for (auto& job : spooler_->jobs) {
                current.data.push_back(
                    {JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, job.id, job.status});
            }
            if (watch_->jobStatus) info = std::move(current);
            return true;
        }
        std::lock_guard guard(watch_->lock);
        // Reset and collection happen under one lock; a change that comes later sets the event
        // again.
        watch_->pending->Reset();
        changes = std::exchange(watch_->changes, 0);
        // One lost entry makes the batch incomplete, so the flag goes out with an empty list and
        // the entries that were collected are dropped below.
        if (watch_->discarded) {
            info = NotifyInfo{PRINTER_NOTIFY_INFO_DISCARDED, {}};
        } else if (!watch_->data.empty()) {
            info = NotifyInfo{0, std::move(watch_->data)};
        }
        // Also gives the vector a definite empty state after the move above.
        watch_->data.clear();
        watch_->discarded = false;
        return true;
    }

  private:
    std::shared_ptr<MemorySpooler::State> spooler_;
    std::shared_ptr<Watch> watch_;
};

}  // namespace

MemorySpooler::MemorySpooler() : state_(std::make_shared<State>()) {}

MemorySpooler::~MemorySpooler() = default;

// Takes the record as given, without the name and driver checks of InstallPrinter and without
// clearing its job count.
void MemorySpooler::AddPrinter(PrinterRecord printer, std::unique_ptr<PortSink> sink) {
    std::lock_guard guard(state_->lock);
    state_->printers.push_back(PrinterEntry{std::move(printer), std::move(sink), {}});
}

void MemorySpooler::SetData(const std::u16string& printer, const std::u16string& name,
                            std::vector<BYTE> value) {
    std::lock_guard guard(state_->lock);
    PrinterEntry* entry = state_->FindPrinter(printer);
    // An unknown printer is ignored silently; SetPrinterData is the form that reports it.
    if (!entry) return;
    for (auto& [key, stored] : entry->data) {
        if (key == name) {
            stored = std::move(value);
            return;
        }
    }
    entry->data.emplace_back(name, std::move(value));
}

void MemorySpooler::FailCalls(int n) {
    std::lock_guard guard(state_->lock);
    // Replaces what was left of an earlier order; 0 cancels it.
    state_->failCalls = n;
}

void MemorySpooler::LimitBytes(std::size_t bytes) {
    std::lock_guard guard(state_->lock);
    // One budget for the writes to all printers together; a new call sets it afresh.
    state_->byteBudget = bytes;
}

void MemorySpooler::DiscardNextChange() {
    std::lock_guard guard(state_->lock);
    state_->discardNext = true;
}

// The printer's entry keeps ownership, so the pointer ends with DeletePrinter.
PortSink* MemorySpooler::Sink(const std::u16string& printer) {
    std::lock_guard guard(state_->lock);
    PrinterEntry* entry = state_->FindPrinter(printer);
    return entry ? entry->sink.get() : nullptr;
}

int MemorySpooler::WriteCalls() const {
    std::lock_guard guard(state_->lock);
    return state_->writeCalls;
}

HANDLE MemorySpooler::Open(const std::u16string& name) {
    std::lock_guard guard(state_->lock);
    // The fault is tested first, so opening an unknown name uses one up as well.
    if (state_->TakeFault() || !state_->FindPrinter(name)) return nullptr;
    state_->handles.push_back(std::make_unique<Handle>(Handle{false, name}));
    return state_->handles.back().get();
}

HANDLE MemorySpooler::OpenServer() {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return nullptr;
    state_->handles.push_back(std::make_unique<Handle>(Handle{true, {}}));
    return state_->handles.back().get();
}

bool MemorySpooler::Close(HANDLE printer) {
    std::lock_guard guard(state_->lock);
    auto& handles = state_->handles;
    auto it =
        std::find_if(handles.begin(), handles.end(), [&](auto& h) { return h.get() == printer; });
    // False for a handle that is unknown or already closed. No ordered failure is used up here.
    if (it == handles.end()) return false;
    handles.erase(it);
    return true;
}

std::optional<PrinterRecord> MemorySpooler::Describe(HANDLE printer) {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return std::nullopt;
    PrinterEntry* entry = state_->FromHandle(printer);
    if (!entry) return std::nullopt;
    return state_->Describe(*entry);
}

bool MemorySpooler::Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) {
    std::lock_guard guard(state_->lock);
    // Counts failed calls too.
    ++state_->writeCalls;
    if (written) *written = 0;
    PrinterEntry* entry = state_->FromHandle(printer);
    if (state_->TakeFault() || !entry || !entry->sink) return false;
    std::size_t offered = count;
    auto& budget = state_->byteBudget;
    // With a budget of 100, a write of 80 passes whole, the next 80 is cut to 20, and a third
    // succeeds with 0 written.
    if (budget) offered = std::min<std::size_t>(offered, *budget);
    // An exhausted budget does not reach the sink, while a write of zero bytes does.
    long long taken = offered == 0 && count != 0
                          ? 0
                          : entry->sink->Accept(static_cast<const BYTE*>(bytes), offered);
    // A negative result is the sink's failure; the budget stays as it was.
    if (taken < 0) return false;
    // Relies on the sink taking no more than it was offered, or the unsigned budget would wrap.
    if (budget) *budget -= static_cast<std::size_t>(taken);
    if (written) *written = static_cast<DWORD>(taken);
    return true;
}

bool MemorySpooler::EndPage(HANDLE printer) {
    std::lock_guard guard(state_->lock);
    PrinterEntry* entry = state_->FromHandle(printer);
    if (!entry) return false;
    ++entry->pagesPrinted;
    return true;
}

int MemorySpooler::PagesPrinted(const std::u16string& printer) const {
    std::lock_guard guard(state_->lock);
    const PrinterEntry* entry = state_->FindPrinter(printer);
    return entry ? entry->pagesPrinted : 0;
}

// Leaves `value` untouched when it returns false.
bool MemorySpooler::GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return false;
    PrinterEntry* entry = state_->FromHandle(printer);
    if (!entry) return false;
    for (auto& [key, stored] : entry->data) {
        if (key == name) {
            value = stored;
            return true;
        }
    }
    return false;
}

std::optional<std::vector<PrinterRecord>> MemorySpooler::EnumPrinters() {
    std::lock_guard guard(state_->lock);
    // No value means the call failed; a spooler without printers gives an empty list instead.
    if (state_->TakeFault()) return std::nullopt;
    std::vector<PrinterRecord> result;
    for (auto& p : state_->printers) result.push_back(state_->Describe(p));
    return result;
}

std::optional<std::vector<JobRecord>> MemorySpooler::EnumJobs(HANDLE printer, DWORD first,
                                                              DWORD count) {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return std::nullopt;
    PrinterEntry* entry = state_->FromHandle(printer);
    if (!entry) return std::nullopt;
    std::vector<JobRecord> result;
    DWORD position = 0;
    for (auto& job : state_->jobs) {
        if (job.printer != entry->record.name) continue;
        // `first` counts from 0 among this printer's jobs: of four, first 1 and count 2 give the
        // second and third.
        if (position++ < first) continue;
        if (result.size() >= count) break;
        result.push_back(state_->DescribeJob(job));
    }
    return result;
}

std::optional<JobRecord> MemorySpooler::GetJob(HANDLE handle, DWORD jobId) {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return std::nullopt;
    Handle* h = state_->FindHandle(handle);
    if (!h) return std::nullopt;
    for (auto& job : state_->jobs) {
        // A server handle reaches the jobs of all printers, a printer handle only its own.
        if (job.id == jobId && (h->server || job.printer == h->printer)) {
            return state_->DescribeJob(job);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<DriverRecord>> MemorySpooler::EnumDrivers() {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return std::nullopt;
    return state_->drivers;
}

std::optional<std::vector<MonitorRecord>> MemorySpooler::EnumMonitors() {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return std::nullopt;
    return state_->monitors;
}

std::unique_ptr<ChangeNotification> MemorySpooler::WatchChanges(HANDLE server, DWORD filter,
                                                                const NotifyOptions& options) {
    std::lock_guard guard(state_->lock);
    if (state_->TakeFault()) return nullptr;
    Handle* h = state_->FindHandle(server);
    // Watching needs a server handle; one from Open is refused.
    if (!h || !h->server) return nullptr;
    auto watch = std::make_shared<Watch>();
    watch->pending = Event::Create();
    if (!watch->pending) return nullptr;
    watch->filter = filter;
    // Of the requested types and fields only the job status is supported; the others are passed
    // over without an error.
    for (auto& type : options.types) {
        if (type.type == JOB_NOTIFY_TYPE &&
            std::count(type.fields.begin(), type.fields.end(), JOB_NOTIFY_FIELD_STATUS)) {
            watch->jobStatus = true;
        }
    }
    // Listed once it is complete, since the next change may already fill it.
    state_->watches.push_back(watch);
    return std::make_unique<MemoryNotification>(state_, watch);
}

DWORD MemorySpooler::InstallPrinter(const PrinterRecord& printer) {
    std::lock_guard guard(state_->lock);
    if (printer.name.empty()) return ERROR_INVALID_PRINTER_NAME;
    // Names are unique among installed printers, and the driver must be installed first.
    if (state_->FindPrinter(printer.name)) return ERROR_PRINTER_ALREADY_EXISTS;
    bool known = std::any_of(state_->drivers.begin(), state_->drivers.end(),
                             [&](auto& d) { return d.name == printer.driverName; });
    if (!known) return ERROR_UNKNOWN_PRINTER_DRIVER;
    PrinterRecord record = printer;
    // Describe adds the queued jobs itself, so a count copied from another description would be
    // counted twice.
    record.jobCount = 0;
    state_->printers.push_back(PrinterEntry{record, std::make_unique<NullSink>(), {}});
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::DeletePrinter(const std::u16string& name) {
    std::lock_guard guard(state_->lock);
    auto& printers = state_->printers;
    auto it = std::find_if(printers.begin(), printers.end(),
                           [&](auto& p) { return p.record.name == name; });
    if (it == printers.end()) return ERROR_INVALID_PRINTER_NAME;
    // The jobs go with their printer, and each removal is reported to the watches; the printer's
    // own deletion is not.
    printers.erase(it);
    auto& jobs = state_->jobs;
    for (auto job = jobs.begin(); job != jobs.end();) {
        if (job->printer != name) {
            ++job;
            continue;
        }
        // Read before the erase, which ends the element. The reported status keeps the earlier
        // bits and gains the deleted bit.
        DWORD id = job->id, status = job->status | JOB_STATUS_DELETED;
        job = jobs.erase(job);
        state_->NotifyJob(id, status);
    }
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::InstallDriver(const DriverRecord& driver) {
    std::lock_guard guard(state_->lock);
    for (auto& d : state_->drivers) {
        // The same name with another version counts as a separate driver.
        if (d.name == driver.name && d.version == driver.version) {
            return ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
        }
    }
    state_->drivers.push_back(driver);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::DeleteDriver(const std::u16string& name, std::optional<DWORD> version) {
    std::lock_guard guard(state_->lock);
    auto matches = [&](const DriverRecord& d) {
        // Without a version, all versions of the name match.
        return d.name == name && (!version || d.version == *version);
    };
    auto& drivers = state_->drivers;
    if (std::none_of(drivers.begin(), drivers.end(), matches)) return ERROR_UNKNOWN_PRINTER_DRIVER;
    for (auto& p : state_->printers) {
        // Looks at the name alone, so even one of several versions cannot be deleted while a
        // printer uses that name.
        if (p.record.driverName == name) return ERROR_PRINTER_DRIVER_IN_USE;
    }
    std::erase_if(drivers, matches);
    // One change is reported, however many versions were removed.
    state_->Notify(PRINTER_CHANGE_DELETE_PRINTER_DRIVER, std::nullopt);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::InstallMonitor(const MonitorRecord& monitor) {
    std::lock_guard guard(state_->lock);
    for (auto& m : state_->monitors) {
        if (m.name == monitor.name) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    }
    state_->monitors.push_back(monitor);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::DeleteMonitor(const std::u16string& name) {
    std::lock_guard guard(state_->lock);
    auto& monitors = state_->monitors;
    auto it =
        std::find_if(monitors.begin(), monitors.end(), [&](auto& m) { return m.name == name; });
    if (it == monitors.end()) return ERROR_UNKNOWN_PRINT_MONITOR;
    for (auto& d : state_->drivers) {
        // Drivers refer to their monitor by name, so they must be deleted before it.
        if (d.monitorName == name) return ERROR_PRINT_MONITOR_IN_USE;
    }
    monitors.erase(it);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::SubmitJob(const std::u16string& printer, const std::u16string& document,
                               DWORD* jobId) {
    std::lock_guard guard(state_->lock);
    // Cleared first, so a failed call leaves 0 there.
    if (jobId) *jobId = 0;
    if (!state_->FindPrinter(printer)) return ERROR_INVALID_PRINTER_NAME;
    DWORD id = state_->nextJobId++;
    state_->jobs.push_back(JobEntry{id, printer, document, 0});
    if (jobId) *jobId = id;
    // Reported after the job is in the list, with status 0 for a new job.
    state_->NotifyJob(id, 0);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::SetJobStatus(DWORD jobId, DWORD status) {
    std::lock_guard guard(state_->lock);
    auto& jobs = state_->jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](auto& j) { return j.id == jobId; });
    if (it == jobs.end()) return ERROR_INVALID_PARAMETER;
    // The deleted bit removes the job, and a second call for it then gives
    // ERROR_INVALID_PARAMETER. Other values replace the whole status word rather than adding bits.
    if (status & JOB_STATUS_DELETED) {
        jobs.erase(it);
    } else {
        it->status = status;
    }
    // The id and status come from the parameters, because the entry may already be erased.
    state_->NotifyJob(jobId, status);
    return ERROR_SUCCESS;
}

DWORD MemorySpooler::SetPrinterData(const std::u16string& printer, const std::u16string& name,
                                    const std::vector<BYTE>& value) {
    {
        std::lock_guard guard(state_->lock);
        // Tested here because SetData does not report an unknown printer.
        if (!state_->FindPrinter(printer)) return ERROR_INVALID_PRINTER_NAME;
    }
    SetData(printer, name, value);
    return ERROR_SUCCESS;
}
