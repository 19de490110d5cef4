/*
 * Keeps the spool store as one JSON file under a root folder and turns spooler calls into a read
 * or a replacement of that whole file. Queries take a shared lock, load everything and build
 * UTF-16 records from the UTF-8 store. Changes go through Modify, which holds the exclusive lock
 * while it loads the data, lets a callback edit it in memory, saves it and then appends the
 * callback's entries to the change journal. Handles live in memory only and carry a printer name
 * or the server mark, so the printer is looked up afresh at each use.
 */
#include "platform/spool/store_spooler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/spool/store_notification.h"
#include "platform/text/utf16.h"

namespace {

// Kept per thread, so one thread's failure cannot replace another's words. Success does not clear
// it, and plain refusals such as an unknown printer leave it alone, so the text belongs to the
// last call that ended in Fail.
thread_local std::string storeError;

// Fails with the words kept for ErrorText.
template <typename T>
T Fail(std::string words, T result) {
    storeError = std::move(words);
    return result;
}

// Holds a flock lock for the life of the object; closing the descriptor releases it. Each object
// opens the lock file anew, so two threads of one process exclude each other just as two processes
// do. The constructor waits until the lock is free, and callers must check Held before touching
// the store.
class FileLock {
  public:
    FileLock(const std::filesystem::path& path, int operation) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        // A signal may interrupt the wait, which is then taken up again. After any other error the
        // descriptor is closed and set to -1, so that Held answers false.
        while (flock(fd_, operation) < 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

std::filesystem::path SpoolFile(const std::filesystem::path& root) {
    return root / "spool.json";
}

// The caller must hold the store lock. A spool file that does not exist yet counts as an empty
// store, while one that cannot be read or parsed is a failure and leaves `data` as it was.
bool ReadUnlocked(const std::filesystem::path& root, StoreData& data) {
    std::filesystem::path path = SpoolFile(root);
    std::error_code ec;
    // When exists cannot tell, `ec` is set and the code goes on to open the file, so an
    // unreachable file is reported instead of passing for an empty store.
    if (!std::filesystem::exists(path, ec) && !ec) {
        data = StoreData{};
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read the spool store file " + path.string(), false);
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    auto parsed = ParseStoreData(text.str(), why);
    if (!parsed) return Fail("spool store file " + path.string() + " is damaged: " + why, false);
    data = std::move(*parsed);
    return true;
}

// The caller must hold the exclusive lock, since the temporary name is the same for every writer.
// The text is written beside the spool file and renamed over it, so a failed write leaves the old
// contents in place. The rename also gives the spool file a new inode, which is why the lock sits
// on a separate file.
bool WriteUnlocked(const std::filesystem::path& root, const StoreData& data) {
    std::filesystem::path path = SpoolFile(root);
    std::filesystem::path temp = root / ".spool.json.new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << SerializeStoreData(data);
        if (!out.flush()) return Fail("cannot write " + temp.string(), false);
    }
    if (rename(temp.c_str(), path.c_str()) != 0)
        return Fail("cannot replace " + path.string(), false);
    return true;
}

PrinterRecord ToRecord(const StoreData& data, const StoredPrinter& p) {
    PrinterRecord record;
    record.name = Utf8ToUtf16(p.name);
    record.driverName = Utf8ToUtf16(p.driver);
    record.portName = Utf8ToUtf16(p.port);
    record.defaultDevMode = p.devmode;
    // Jobs refer to their printer by name, so the count is taken from the job list each time and
    // cannot drift from it.
    record.jobCount = static_cast<DWORD>(std::count_if(
        data.jobs.begin(), data.jobs.end(), [&](auto& j) { return j.printer == p.name; }));
    return record;
}

// The driver name is looked up through the job's printer and stays unset when that printer is not
// in the store.
JobRecord ToJob(const StoreData& data, const StoredJob& job) {
    JobRecord record;
    record.id = job.id;
    record.printerName = Utf8ToUtf16(job.printer);
    record.document = Utf8ToUtf16(job.document);
    record.status = job.status;
    for (const auto& p : data.printers) {
        if (p.name == job.printer) record.driverName = Utf8ToUtf16(p.driver);
    }
    // The position counts the same printer's jobs up to and including this one, in stored order.
    // With jobs 4 (A), 5 (B) and 6 (A), job 6 adds one for job 4, skips job 5 and adds one for
    // itself, making it second in A's queue.
    for (const auto& j : data.jobs) {
        if (j.printer == job.printer) ++record.position;
        if (j.id == job.id) break;
    }
    return record;
}

}  // namespace

// Makes the root and its working folders when they are missing. Errors are not reported here; if
// the root itself is unusable, the first Read or Modify fails to get its lock. The store's
// notification builds a spooler for this very effect when it refreshes.
StoreSpooler::StoreSpooler(std::filesystem::path root) : root_(std::move(root)) {
    std::error_code ec;
    for (const char* folder : {"changes", "ports", "bidi", "registry"}) {
        std::filesystem::create_directories(root_ / folder, ec);
    }
}

StoreSpooler::~StoreSpooler() = default;

std::string StoreSpooler::ErrorText() const {
    return storeError;
}

bool StoreSpooler::Read(StoreData& data) {
    FileLock lock(root_ / "store.lock", LOCK_SH);
    if (!lock.Held()) return Fail("cannot lock the spool store in " + root_.string(), false);
    return ReadUnlocked(root_, data);
}

// Runs one change as a unit under the exclusive lock. The callback edits a private copy, so when
// it returns anything but ERROR_SUCCESS nothing reaches the disk and its code is passed on. The
// callback must not call Read or Modify itself, because the second lock would wait for the first
// for ever.
DWORD StoreSpooler::Modify(const Change& change) {
    FileLock lock(root_ / "store.lock", LOCK_EX);
    if (!lock.Held())
        return Fail("cannot lock the spool store in " + root_.string(), ERROR_WRITE_FAULT);
    StoreData data;
    if (!ReadUnlocked(root_, data)) return ERROR_FILE_CORRUPT;
    std::vector<JournalEntry> journal;
    DWORD result = change(data, journal);
    if (result != ERROR_SUCCESS) return result;
    if (!WriteUnlocked(root_, data)) return ERROR_WRITE_FAULT;
    // The journal follows the save, so no line announces a change that was not stored. Appending
    // while the lock is held keeps the lines in the order of the changes.
    if (!AppendJournal(root_, journal)) {
        return Fail("cannot append to " + JournalPath(root_).string(), ERROR_WRITE_FAULT);
    }
    return ERROR_SUCCESS;
}

// Compares addresses without following the handle, so a closed or foreign value just gives null.
// The guard ends on return, so the result holds only until that handle is closed. Other handles
// may come and go meanwhile, since each one is allocated by itself and does not move when the
// vector grows.
const StoreSpooler::StoreHandle* StoreSpooler::FindHandle(HANDLE handle) {
    std::lock_guard guard(lock_);
    for (auto& h : handles_) {
        if (h.get() == handle) return h.get();
    }
    return nullptr;
}

// The printer must exist now, but the handle does not keep it alive: once the printer is deleted,
// calls through the handle find no such name and fail, and the handle still has to be closed.
HANDLE StoreSpooler::Open(const std::u16string& name) {
    StoreData data;
    if (!Read(data) || !data.FindPrinter(Utf16ToUtf8(name))) return nullptr;
    std::lock_guard guard(lock_);
    handles_.push_back(std::make_unique<StoreHandle>(StoreHandle{false, Utf16ToUtf8(name)}));
    return handles_.back().get();
}

HANDLE StoreSpooler::OpenServer() {
    std::lock_guard guard(lock_);
    handles_.push_back(std::make_unique<StoreHandle>(StoreHandle{true, {}}));
    return handles_.back().get();
}

bool StoreSpooler::Close(HANDLE printer) {
    std::lock_guard guard(lock_);
    auto it =
        std::find_if(handles_.begin(), handles_.end(), [&](auto& h) { return h.get() == printer; });
    if (it == handles_.end()) return false;
    handles_.erase(it);
    return true;
}

std::optional<PrinterRecord> StoreSpooler::Describe(HANDLE printer) {
    const StoreHandle* h = FindHandle(printer);
    StoreData data;
    if (!h || h->server || !Read(data)) return std::nullopt;
    const StoredPrinter* p = data.FindPrinter(h->printer);
    if (!p) return std::nullopt;
    return ToRecord(data, *p);
}

// Appends the bytes to a file named after the printer's port. The store lock is held only inside
// Describe, not during the output, so a slow write does not block other store users.
bool StoreSpooler::Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) {
    if (written) *written = 0;
    auto record = Describe(printer);
    if (!record || record->portName.empty()) return false;
    std::string port = Utf16ToUtf8(record->portName);
    // A slash would be taken as a folder, so the port "a/b" is written to the file "a_b".
    std::replace(port.begin(), port.end(), '/', '_');
    std::filesystem::path path = root_ / "ports" / port;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot open " + path.string(), false);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, static_cast<const BYTE*>(bytes) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (written) *written = static_cast<DWORD>(done);
    // A partial write counts as success: if 4 of 10 bytes go out before an error, the result is
    // true with `written` at 4, so callers must compare the counts. Zero bytes succeed too.
    return done > 0 || count == 0;
}

bool StoreSpooler::GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) {
    const StoreHandle* h = FindHandle(printer);
    StoreData data;
    if (!h || h->server || !Read(data)) return false;
    const StoredPrinter* p = data.FindPrinter(h->printer);
    if (!p) return false;
    auto it = p->data.find(Utf16ToUtf8(name));
    if (it == p->data.end()) return false;
    value = it->second;
    return true;
}

std::optional<std::vector<PrinterRecord>> StoreSpooler::EnumPrinters() {
    StoreData data;
    if (!Read(data)) return std::nullopt;
    std::vector<PrinterRecord> result;
    for (const auto& p : data.printers) result.push_back(ToRecord(data, p));
    return result;
}

std::optional<std::vector<JobRecord>> StoreSpooler::EnumJobs(HANDLE printer, DWORD first,
                                                             DWORD count) {
    const StoreHandle* h = FindHandle(printer);
    StoreData data;
    if (!h || h->server || !Read(data)) return std::nullopt;
    std::vector<JobRecord> result;
    DWORD position = 0;
    for (const auto& job : data.jobs) {
        // The position advances only for this printer's jobs, because the name test comes first.
        // With `first` 1 and `count` 2, a queue of four jobs yields its second and third.
        if (job.printer != h->printer || position++ < first) continue;
        if (result.size() >= count) break;
        result.push_back(ToJob(data, job));
    }
    return result;
}

std::optional<JobRecord> StoreSpooler::GetJob(HANDLE handle, DWORD jobId) {
    const StoreHandle* h = FindHandle(handle);
    StoreData data;
    if (!h || !Read(data)) return std::nullopt;
    const StoredJob* job = data.FindJob(jobId);
    // A server handle reaches any job, a printer handle only the jobs of its own printer.
    if (!job || (!h->server && job->printer != h->printer)) return std::nullopt;
    return ToJob(data, *job);
}

std::optional<std::vector<DriverRecord>> StoreSpooler::EnumDrivers() {
    StoreData data;
    if (!Read(data)) return std::nullopt;
    std::vector<DriverRecord> result;
    for (const auto& d : data.drivers) {
        DriverRecord record{
            Utf8ToUtf16(d.name), d.version, Utf8ToUtf16(d.environment), Utf8ToUtf16(d.monitor), {}};
        for (const auto& f : d.files) record.files.push_back(Utf8ToUtf16(f));
        result.push_back(std::move(record));
    }
    return result;
}

std::optional<std::vector<MonitorRecord>> StoreSpooler::EnumMonitors() {
    StoreData data;
    if (!Read(data)) return std::nullopt;
    std::vector<MonitorRecord> result;
    for (const auto& m : data.monitors) {
        result.push_back({Utf8ToUtf16(m.name), Utf8ToUtf16(m.file)});
    }
    return result;
}

// Needs a handle from OpenServer. Job changes are reported only when the options list the status
// field for the job type; other fields asked for have no effect here.
std::unique_ptr<ChangeNotification> StoreSpooler::WatchChanges(HANDLE server, DWORD filter,
                                                               const NotifyOptions& options) {
    const StoreHandle* h = FindHandle(server);
    if (!h || !h->server) return nullptr;
    bool jobStatus = false;
    for (const auto& type : options.types) {
        if (type.type == JOB_NOTIFY_TYPE &&
            std::count(type.fields.begin(), type.fields.end(), JOB_NOTIFY_FIELD_STATUS)) {
            jobStatus = true;
        }
    }
    std::string error;
    auto notification = WatchStoreChanges(root_, filter, jobStatus, error);
    if (!notification) return Fail(error, nullptr);
    return notification;
}

DWORD StoreSpooler::InstallPrinter(const PrinterRecord& printer) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        std::string name = Utf16ToUtf8(printer.name);
        std::string driver = Utf16ToUtf8(printer.driverName);
        if (name.empty()) return ERROR_INVALID_PRINTER_NAME;
        if (data.FindPrinter(name)) return ERROR_PRINTER_ALREADY_EXISTS;
        // Any installed version of the driver will do, since printers name their driver without a
        // version.
        if (std::none_of(data.drivers.begin(), data.drivers.end(),
                         [&](auto& d) { return d.name == driver; })) {
            return ERROR_UNKNOWN_PRINTER_DRIVER;
        }
        data.printers.push_back(
            {name, driver, Utf16ToUtf8(printer.portName), printer.defaultDevMode, {}});
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::DeletePrinter(const std::u16string& name) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        std::string printer = Utf16ToUtf8(name);
        if (!data.FindPrinter(printer)) return ERROR_INVALID_PRINTER_NAME;
        std::erase_if(data.printers, [&](auto& p) { return p.name == printer; });
        std::erase_if(data.jobs, [&](const StoredJob& j) {
            if (j.printer != printer) return false;
            // Each job that goes with its printer gets a journal entry of its own, with the
            // deleted bit added to its last status, so watchers of job status learn of it.
            journal.push_back(
                {JournalEntry::Kind::JobStatus, j.id, j.status | JOB_STATUS_DELETED, {}});
            return true;
        });
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::InstallDriver(const DriverRecord& driver) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        StoredDriver stored{Utf16ToUtf8(driver.name),
                            driver.version,
                            Utf16ToUtf8(driver.environment),
                            Utf16ToUtf8(driver.monitorName),
                            {}};
        if (stored.name.empty()) return ERROR_UNKNOWN_PRINTER_DRIVER;
        for (const auto& d : data.drivers) {
            // Name and version together identify a driver, so versions 2 and 3 of one name can be
            // installed side by side.
            if (d.name == stored.name && d.version == stored.version) {
                return ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
            }
        }
        for (const auto& f : driver.files) stored.files.push_back(Utf16ToUtf8(f));
        data.drivers.push_back(std::move(stored));
        return ERROR_SUCCESS;
    });
}

// Without a version, all versions of the name go, and one journal entry covers them.
DWORD StoreSpooler::DeleteDriver(const std::u16string& name, std::optional<DWORD> version) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        std::string driver = Utf16ToUtf8(name);
        auto matches = [&](const StoredDriver& d) {
            return d.name == driver && (!version || d.version == *version);
        };
        if (std::none_of(data.drivers.begin(), data.drivers.end(), matches)) {
            return ERROR_UNKNOWN_PRINTER_DRIVER;
        }
        // Printers do not record a version, so a printer using the name blocks the removal of
        // every version: with 2 and 3 installed, deleting only 2 is refused as well.
        for (const auto& p : data.printers) {
            if (p.driver == driver) return ERROR_PRINTER_DRIVER_IN_USE;
        }
        std::erase_if(data.drivers, matches);
        journal.push_back({JournalEntry::Kind::DriverDeleted, 0, 0, driver});
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::InstallMonitor(const MonitorRecord& monitor) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        std::string name = Utf16ToUtf8(monitor.name);
        if (name.empty()) return ERROR_UNKNOWN_PRINT_MONITOR;
        for (const auto& m : data.monitors) {
            if (m.name == name) return ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
        }
        data.monitors.push_back({name, Utf16ToUtf8(monitor.file)});
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::DeleteMonitor(const std::u16string& name) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        std::string monitor = Utf16ToUtf8(name);
        auto it = std::find_if(data.monitors.begin(), data.monitors.end(),
                               [&](auto& m) { return m.name == monitor; });
        if (it == data.monitors.end()) return ERROR_UNKNOWN_PRINT_MONITOR;
        // Drivers that name the monitor have to be deleted first, and those in turn only after the
        // printers that use them.
        for (const auto& d : data.drivers) {
            if (d.monitor == monitor) return ERROR_PRINT_MONITOR_IN_USE;
        }
        data.monitors.erase(it);
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::SubmitJob(const std::u16string& printer, const std::u16string& document,
                              DWORD* jobId) {
    if (jobId) *jobId = 0;
    DWORD id = 0;
    DWORD result = Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        std::string name = Utf16ToUtf8(printer);
        if (!data.FindPrinter(name)) return ERROR_INVALID_PRINTER_NAME;
        // Stops the counter before it could wrap to 0, the value `jobId` holds on failure. The
        // last number given out is 0xFFFFFFFE. The counter is saved with the job, so numbers of
        // deleted jobs are not used again.
        if (data.nextJobId == 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
        id = data.nextJobId++;
        data.jobs.push_back({id, name, Utf16ToUtf8(document), 0});
        journal.push_back({JournalEntry::Kind::JobStatus, id, 0, {}});
        return ERROR_SUCCESS;
    });
    // Modify can still fail to save after the callback has picked a number, so the caller gets it
    // only on success.
    if (result == ERROR_SUCCESS && jobId) *jobId = id;
    return result;
}

// The new status replaces the old one whole; bits are not merged. A status with the deleted bit
// removes the job instead of storing it.
DWORD StoreSpooler::SetJobStatus(DWORD jobId, DWORD status) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        StoredJob* job = data.FindJob(jobId);
        if (!job) return ERROR_INVALID_PARAMETER;
        if (status & JOB_STATUS_DELETED) {
            std::erase_if(data.jobs, [&](auto& j) { return j.id == jobId; });
        } else {
            job->status = status;
        }
        // Built from the arguments, because `job` no longer points to this job once it has been
        // erased.
        journal.push_back({JournalEntry::Kind::JobStatus, jobId, status, {}});
        return ERROR_SUCCESS;
    });
}

// Adds the value or replaces the one of that name. No journal entry is made, so watchers are not
// told.
DWORD StoreSpooler::SetPrinterData(const std::u16string& printer, const std::u16string& name,
                                   const std::vector<BYTE>& value) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        StoredPrinter* p = data.FindPrinter(Utf16ToUtf8(printer));
        if (!p) return ERROR_INVALID_PRINTER_NAME;
        p->data[Utf16ToUtf8(name)] = value;
        return ERROR_SUCCESS;
    });
}
