/*
 * Implements the spooler on a folder shared between processes: printers, drivers, monitors and
 * jobs live in spool.json, and each operation reads that file afresh under a file lock. All
 * changes go through Modify, which rewrites the file and then appends to a journal while it holds
 * the exclusive lock. Watchers wake through inotify and follow the journal by byte offset. Only
 * the open handles are kept in memory, guarded by a mutex, and they hold a printer's name and not
 * its data.
 */
#include "platform/spool/store_spooler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/text/utf16.h"

namespace {

// One text per thread, shared by all StoreSpooler objects. Success does not clear it, and refusals
// such as an unknown printer return a code without setting it.
thread_local std::string storeError;

// Fails with the words kept for ErrorText.
template <typename T>
T Fail(std::string words, T result) {
    storeError = std::move(words);
    return result;
}

// Holds an flock on a lock file for the object's lifetime. Each object opens the file itself, so
// threads of one process exclude each other as well as other processes. For the same reason a
// thread that holds the exclusive lock must not lock the store again: it would wait for itself.
class FileLock {
  public:
    FileLock(const std::filesystem::path& path, int operation) {
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        while (flock(fd_, operation) < 0) {
            // A signal may interrupt the wait, so only other errors give up. The descriptor is
            // then -1, which Held reports as not locked.
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        // Closing the descriptor also releases the lock.
        if (fd_ >= 0) close(fd_);
    }
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

std::filesystem::path SpoolFile(const std::filesystem::path& root) {
    return root / "spool.json";
}

// The caller must hold the store lock. `data` is replaced only on success.
bool ReadUnlocked(const std::filesystem::path& root, StoreData& data) {
    std::filesystem::path path = SpoolFile(root);
    std::error_code ec;
    // A file that does not exist means a new, empty store. If the existence check itself fails,
    // the open below decides, so an unreachable file is not mistaken for an empty store that the
    // next write would replace.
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

// Needs the exclusive lock, since the temporary file has one fixed name.
bool WriteUnlocked(const std::filesystem::path& root, const StoreData& data) {
    std::filesystem::path path = SpoolFile(root);
    // The new text goes to a second file in the same folder, so the rename swaps it in as one step
    // and a failed write leaves the old spool file as it was.
    std::filesystem::path temp = root / ".spool.json.new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << SerializeStoreData(data);
        // The flush brings write errors to light before the rename, and the end of the block
        // closes the file.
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
    // The job count is not stored but counted from the jobs that carry this printer's name.
    record.jobCount = static_cast<DWORD>(std::count_if(
        data.jobs.begin(), data.jobs.end(), [&](auto& j) { return j.printer == p.name; }));
    return record;
}

JobRecord ToJob(const StoreData& data, const StoredJob& job) {
    JobRecord record;
    record.id = job.id;
    record.printerName = Utf8ToUtf16(job.printer);
    record.document = Utf8ToUtf16(job.document);
    record.status = job.status;
    // Jobs store no driver, so it is looked up through the printer's present entry.
    for (const auto& p : data.printers) {
        if (p.name == job.printer) record.driverName = Utf8ToUtf16(p.driver);
    }
    // Counts this printer's jobs in stored order up to and including this one. With jobs for A, B,
    // A, the last job adds 2 to the position and B's job adds 1.
    for (const auto& j : data.jobs) {
        if (j.printer == job.printer) ++record.position;
        if (j.id == job.id) break;
    }
    return record;
}

// A change notification on the store's journal folder.
class StoreNotification : public ChangeNotification {
  public:
    // Takes ownership of `fd`, which the destructor closes. The root path is copied, so the
    // notification does not depend on the spooler object afterwards.
    StoreNotification(StoreSpooler& spooler, int fd, DWORD filter, bool jobStatus)
        : root_(spooler.Root()), fd_(fd), filter_(filter), jobStatus_(jobStatus) {
        struct stat info {};
        // Starting at the journal's present end leaves out earlier changes. If there is no journal
        // yet, both values stay 0 and the first one to appear is read from its beginning.
        if (stat(JournalPath(root_).c_str(), &info) == 0) {
            inode_ = info.st_ino;
            offset_ = info.st_size;
        }
    }
    ~StoreNotification() override { close(fd_); }
    int WaitFd() const override { return fd_; }

    bool Next(bool refresh, DWORD& changes, std::optional<NotifyInfo>& info) override {
        changes = 0;
        info.reset();
        // Events are drained before the journal is read. A line appended after the drain makes the
        // descriptor readable again; draining last could swallow the wake-up for a line not yet
        // read.
        DrainEvents();
        if (refresh) return Refresh(info);
        int fd = open(JournalPath(root_).c_str(), O_RDONLY | O_CLOEXEC);
        // No journal file means that nothing has been recorded yet, which is a success without
        // changes.
        if (fd < 0) return errno == ENOENT;
        std::string text;
        bool discarded = ReadNew(fd, text);
        close(fd);
        NotifyInfo found;
        std::size_t start = 0, count = 0;
        // ReadNew hands over complete lines only, so each search finds a newline.
        while (!discarded && start < text.size()) {
            std::size_t end = text.find('\n', start);
            auto entry = ParseJournalLine(text.substr(start, end - start));
            start = end + 1;
            // An unreadable line or the 1001st entry ends the loop and turns the fetch into a
            // discarded one. Driver deletions count towards the limit too.
            if (!entry || ++count > kMaxChanges) {
                discarded = true;
            } else if (entry->kind == JournalEntry::Kind::DriverDeleted) {
                changes |= filter_ & PRINTER_CHANGE_DELETE_PRINTER_DRIVER;
            } else if (jobStatus_) {
                found.data.push_back(
                    {JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, entry->job, entry->status});
            }
        }
        // Lost lines may have held any change: every flag the waiter asked
        // for that the store raises is reported, so it looks for itself.
        if (discarded) changes |= filter_ & kJournalChanges;
        // The statuses gathered so far are dropped in favour of an empty list marked as discarded,
        // so the caller does not take a partial list for the full one.
        if (discarded && jobStatus_) {
            info = NotifyInfo{PRINTER_NOTIFY_INFO_DISCARDED, {}};
        } else if (!found.data.empty()) {
            info = std::move(found);
        }
        return true;
    }

  private:
    // The change flags the journal can carry.
    static constexpr DWORD kJournalChanges = PRINTER_CHANGE_DELETE_PRINTER_DRIVER;
    // More changes than this in one fetch are reported as discarded.
    static constexpr std::size_t kMaxChanges = 1000;

    // The events serve only as a wake-up, so their contents are ignored. The descriptor is
    // non-blocking, and the loop ends when no events are left.
    void DrainEvents() {
        alignas(inotify_event) char buffer[4096];
        while (read(fd_, buffer, sizeof buffer) > 0) {
        }
    }

    // Appends the complete lines written since the last fetch to `text`;
    // true when changes were lost (the journal was replaced or cut).
    bool ReadNew(int fd, std::string& text) {
        struct stat info {};
        if (fstat(fd, &info) != 0) return true;
        bool lost = false;
        // A different inode means the journal was replaced, and a size below the offset means it
        // was cut: with offset 300 and size 120, the position no longer fits the file. An inode of
        // 0 means no journal was seen before, so nothing can have been lost.
        if (inode_ != 0 && (info.st_ino != inode_ || info.st_size < offset_)) {
            lost = true;
            offset_ = 0;
        }
        inode_ = info.st_ino;
        if (info.st_size <= offset_) return lost;
        std::string chunk(static_cast<std::size_t>(info.st_size - offset_), '\0');
        ssize_t n = pread(fd, chunk.data(), chunk.size(), offset_);
        // The offset has not moved yet, so the same bytes are tried again at the next fetch.
        if (n <= 0) return lost;
        chunk.resize(static_cast<std::size_t>(n));
        // An unfinished last line stays for the next fetch. With offset 100 and the chunk
        // "abc\nde", four bytes are taken, the offset becomes 104 and "de" is read again later.
        std::size_t complete = chunk.rfind('\n');
        if (complete == std::string::npos) return lost;
        chunk.resize(complete + 1);
        offset_ += static_cast<off_t>(chunk.size());
        // After a loss the offset still moves past these lines, but they are not handed over,
        // because the caller reports the whole fetch as discarded.
        if (!lost) text = std::move(chunk);
        return lost;
    }

    // Reports the current status of all jobs in place of single changes. The journal position is
    // taken before the store is read: a change falling between the two may be reported twice,
    // while the opposite order could miss it.
    bool Refresh(std::optional<NotifyInfo>& info) {
        struct stat journal {};
        if (stat(JournalPath(root_).c_str(), &journal) == 0) {
            inode_ = journal.st_ino;
            offset_ = journal.st_size;
        }
        StoreSpooler spooler(root_);
        StoreData data;
        if (!spooler.Read(data)) return false;
        // Without job status there is no list to give, but the journal position has been moved on
        // and the store was found readable.
        if (!jobStatus_) return true;
        NotifyInfo current;
        for (const auto& job : data.jobs) {
            current.data.push_back({JOB_NOTIFY_TYPE, JOB_NOTIFY_FIELD_STATUS, job.id, job.status});
        }
        // Set even when there are no jobs, so an empty list tells the caller that the queue is
        // empty.
        info = std::move(current);
        return true;
    }

    std::filesystem::path root_;
    int fd_;
    DWORD filter_;
    bool jobStatus_;
    ino_t inode_ = 0;
    off_t offset_ = 0;
};

}  // namespace

// Creating the subfolders also creates the root, which the lock file needs. Errors are not
// reported here; if the root is unusable, the first Read or Modify fails to get its lock.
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

// The shared lock lets several readers in at once but keeps them apart from Modify.
bool StoreSpooler::Read(StoreData& data) {
    FileLock lock(root_ / "store.lock", LOCK_SH);
    if (!lock.Held()) return Fail("cannot lock the spool store in " + root_.string(), false);
    return ReadUnlocked(root_, data);
}

// Runs `change` on a private copy of the store. If it returns an error, the copy and the collected
// journal entries are dropped and nothing is written. The exclusive lock spans reading, writing
// and the journal, so no other change can slip in between. `change` must not call Read or Modify
// on this store, as that would wait for the lock held here.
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
    // Appended only after the new spool file is in place, so a watcher woken by the journal finds
    // the change already in the store.
    if (!AppendJournal(root_, journal)) {
        return Fail("cannot append to " + JournalPath(root_).string(), ERROR_WRITE_FAULT);
    }
    return ERROR_SUCCESS;
}

// Compares addresses only, so an unknown or closed handle is never dereferenced. The mutex is
// released on return, so a handle must not be closed while another call is still using it.
const StoreSpooler::StoreHandle* StoreSpooler::FindHandle(HANDLE handle) {
    std::lock_guard guard(lock_);
    for (auto& h : handles_) {
        if (h.get() == handle) return h.get();
    }
    return nullptr;
}

// The store is read before the mutex is taken, so file access does not hold up other handle calls.
// The handle keeps just the name: once the printer is deleted it stays open, but Describe finds
// nothing.
HANDLE StoreSpooler::Open(const std::u16string& name) {
    StoreData data;
    if (!Read(data) || !data.FindPrinter(Utf16ToUtf8(name))) return nullptr;
    std::lock_guard guard(lock_);
    // Each handle is allocated on its own, so its address stays the same when the vector grows.
    handles_.push_back(std::make_unique<StoreHandle>(StoreHandle{false, Utf16ToUtf8(name)}));
    return handles_.back().get();
}

// A server handle has no printer name. GetJob and WatchChanges accept it, while calls about one
// printer, such as Describe and EnumJobs, refuse it.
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
    // The handle is tested first, so a bad one costs no lock or file access.
    if (!h || h->server || !Read(data)) return std::nullopt;
    const StoredPrinter* p = data.FindPrinter(h->printer);
    if (!p) return std::nullopt;
    return ToRecord(data, *p);
}

// Appends the bytes to a file named after the printer's port; a printer without a port is refused.
bool StoreSpooler::Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) {
    if (written) *written = 0;
    auto record = Describe(printer);
    if (!record || record->portName.empty()) return false;
    std::string port = Utf16ToUtf8(record->portName);
    // Slashes would be taken as folder separators, so a port named "LPT/1" uses the file "LPT_1".
    std::replace(port.begin(), port.end(), '/', '_');
    std::filesystem::path path = root_ / "ports" / port;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot open " + path.string(), false);
    std::size_t done = 0;
    // One write may take only part of the data: if 60 of 100 bytes go out, the next round sends
    // the remaining 40. An interrupted write is repeated.
    while (done < count) {
        ssize_t n = write(fd, static_cast<const BYTE*>(bytes) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (written) *written = static_cast<DWORD>(done);
    // A partial write counts as success, so the caller must compare `written` with `count`.
    // Failure means that no byte of a non-empty request was written.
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

// All records, job counts included, come from a single read and so describe the same moment.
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
        // The position advances only for this printer's jobs. With first 1, count 2 and jobs 4, 7,
        // 9 and 12, job 4 is skipped, 7 and 9 are returned and 12 ends the loop.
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
    // A server handle may ask for a job of any printer, a printer handle only for its own.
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

std::unique_ptr<ChangeNotification> StoreSpooler::WatchChanges(HANDLE server, DWORD filter,
                                                               const NotifyOptions& options) {
    const StoreHandle* h = FindHandle(server);
    if (!h || !h->server) return nullptr;
    bool jobStatus = false;
    // Job changes are reported only if the options list the status field under the job type; the
    // filter flags do not switch them on.
    for (const auto& type : options.types) {
        if (type.type == JOB_NOTIFY_TYPE &&
            std::count(type.fields.begin(), type.fields.end(), JOB_NOTIFY_FIELD_STATUS)) {
            jobStatus = true;
        }
    }
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return Fail("cannot watch the spool store (inotify)", nullptr);
    // Modify events cover appended lines; create and moved-to events cover a journal that appears
    // or is replaced. The watch starts before the notification notes its position, so an append
    // after that point raises an event.
    if (inotify_add_watch(fd, JournalFolder(root_).c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) <
        0) {
        close(fd);
        return Fail("cannot watch " + JournalFolder(root_).string(), nullptr);
    }
    return std::make_unique<StoreNotification>(*this, fd, filter, jobStatus);
}

DWORD StoreSpooler::InstallPrinter(const PrinterRecord& printer) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        std::string name = Utf16ToUtf8(printer.name);
        std::string driver = Utf16ToUtf8(printer.driverName);
        if (name.empty()) return ERROR_INVALID_PRINTER_NAME;
        if (data.FindPrinter(name)) return ERROR_PRINTER_ALREADY_EXISTS;
        // Any version of the driver will do, because printers refer to drivers by name alone.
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
        // Each removed job is journaled with its last status plus the deleted bit, so watchers
        // learn that it is gone. The printer's own removal adds no entry.
        std::erase_if(data.jobs, [&](const StoredJob& j) {
            if (j.printer != printer) return false;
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
            // Name and version together identify a driver, so versions 3 and 4 of one name can
            // both be installed.
            if (d.name == stored.name && d.version == stored.version) {
                return ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
            }
        }
        for (const auto& f : driver.files) stored.files.push_back(Utf16ToUtf8(f));
        data.drivers.push_back(std::move(stored));
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::DeleteDriver(const std::u16string& name, std::optional<DWORD> version) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        std::string driver = Utf16ToUtf8(name);
        auto matches = [&](const StoredDriver& d) {
            return d.name == driver && (!version || d.version == *version);
        };
        if (std::none_of(data.drivers.begin(), data.drivers.end(), matches)) {
            return ERROR_UNKNOWN_PRINTER_DRIVER;
        }
        // Since printers do not record a version, a printer using the name blocks the deletion of
        // each of its versions, even when only one was asked for.
        for (const auto& p : data.printers) {
            if (p.driver == driver) return ERROR_PRINTER_DRIVER_IN_USE;
        }
        std::erase_if(data.drivers, matches);
        // One entry is written however many versions were removed.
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

// Refused while a driver still names the monitor, and drivers in turn are held by printers, so
// removal has to go printer, driver, monitor.
DWORD StoreSpooler::DeleteMonitor(const std::u16string& name) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        std::string monitor = Utf16ToUtf8(name);
        auto it = std::find_if(data.monitors.begin(), data.monitors.end(),
                               [&](auto& m) { return m.name == monitor; });
        if (it == data.monitors.end()) return ERROR_UNKNOWN_PRINT_MONITOR;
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
        // Counting on from the top value would wrap to 0 and break the rule that job ids lie below
        // nextJobId. The highest id ever issued is therefore 4294967294.
        if (data.nextJobId == 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
        id = data.nextJobId++;
        data.jobs.push_back({id, name, Utf16ToUtf8(document), 0});
        journal.push_back({JournalEntry::Kind::JobStatus, id, 0, {}});
        return ERROR_SUCCESS;
    });
    // The id is chosen before the store is written, so it is passed on only once Modify has
    // succeeded.
    if (result == ERROR_SUCCESS && jobId) *jobId = id;
    return result;
}

DWORD StoreSpooler::SetJobStatus(DWORD jobId, DWORD status) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>& journal) -> DWORD {
        StoredJob* job = data.FindJob(jobId);
        if (!job) return ERROR_INVALID_PARAMETER;
        // A status with the deleted bit removes the job instead of being stored. Any other value
        // replaces the old status as a whole, without merging bits.
        if (status & JOB_STATUS_DELETED) {
            std::erase_if(data.jobs, [&](auto& j) { return j.id == jobId; });
        } else {
            job->status = status;
        }
        // The journal gets the status as passed, which after a deletion is the last trace of the
        // job.
        journal.push_back({JournalEntry::Kind::JobStatus, jobId, status, {}});
        return ERROR_SUCCESS;
    });
}

DWORD StoreSpooler::SetPrinterData(const std::u16string& printer, const std::u16string& name,
                                   const std::vector<BYTE>& value) {
    return Modify([&](StoreData& data, std::vector<JournalEntry>&) -> DWORD {
        StoredPrinter* p = data.FindPrinter(Utf16ToUtf8(printer));
        if (!p) return ERROR_INVALID_PRINTER_NAME;
        // Creates the value or overwrites the one stored under that name. No journal entry is
        // added, so watchers are not told of it.
        p->data[Utf16ToUtf8(name)] = value;
        return ERROR_SUCCESS;
    });
}
