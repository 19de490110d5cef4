/*
 * Carries the drivers' printer calls to a Spooler and turns its answers into the Windows forms: a
 * BOOL with a last error, or a returned code for printer data. An open uses the thread's spooler,
 * else the process-wide one, and records it under the new handle in a shared, locked table. Later
 * calls look the handle up there first, which is how they find the opener from another thread.
 * Apart from this, a port target is turned into a sink over a file descriptor.
 */
#include "platform/spool/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/devmodew.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"

namespace {

std::atomic<Spooler*> processSpooler{nullptr};
thread_local Spooler* threadSpooler = nullptr;
constexpr DWORD kErrorInvalidLevel = 124;

class FdSink : public PortSink {
  public:
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdSink() override {
        // Standard output is passed in as not owned and stays open for the rest of the process.
        if (owned_) close(fd_);
    }
    // Loops because write may take part of the bytes. An error after some progress returns the
    // progress: if 1000 of 4096 bytes went out before the failure, the result is 1000, and -1 is
    // kept for a failure with nothing taken.
    long long Accept(const BYTE* bytes, std::size_t count) override {
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = write(fd_, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return done > 0 ? static_cast<long long>(done) : -1;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long long>(done);
    }

  private:
    int fd_;
    bool owned_;
};

// Size of a UTF-16 string with its NUL, in bytes.
std::size_t StringBytes(const std::u16string& s) {
    return (s.size() + 1) * sizeof(WCHAR);
}

// Moves `cursor` past the NUL, so successive calls pack strings back to back. The caller has
// already checked that the buffer has room.
WCHAR* PlaceString(BYTE*& cursor, const std::u16string& s) {
    auto* out = reinterpret_cast<WCHAR*>(cursor);
    std::memcpy(cursor, s.c_str(), StringBytes(s));
    cursor += StringBytes(s);
    return out;
}

// The spooler each printer opened through OpenPrinterW came from. Calls on
// such a printer go to that spooler on any thread, so the threads a driver
// starts for a job reach the job's spooler, whichever spooler is theirs.
class OpenedPrinters {
  public:
    void Add(HANDLE printer, Spooler* spooler) {
        std::lock_guard guard(lock_);
        spoolers_[printer] = spooler;
    }
    void Remove(HANDLE printer) {
        std::lock_guard guard(lock_);
        spoolers_.erase(printer);
    }
    // Drops handles left open when their spooler dies; otherwise a later lookup would return a
    // dangling pointer.
    void Forget(const Spooler* spooler) {
        std::lock_guard guard(lock_);
        std::erase_if(spoolers_, [&](const auto& entry) { return entry.second == spooler; });
    }
    // The lock covers the lookup alone, so the spooler must stay alive while the caller uses the
    // result.
    Spooler* Find(HANDLE printer) {
        std::lock_guard guard(lock_);
        auto it = spoolers_.find(printer);
        return it == spoolers_.end() ? nullptr : it->second;
    }

  private:
    std::mutex lock_;
    std::unordered_map<HANDLE, Spooler*> spoolers_;
};

OpenedPrinters& Opened() {
    static auto* opened = new OpenedPrinters;  // never destroyed: spoolers outlive main
    return *opened;
}

Spooler* SpoolerOf(HANDLE printer) {
    // A handle that did not come through OpenPrinterW, such as one from OpenServer, has no entry
    // and falls back to the current spooler.
    if (Spooler* opener = Opened().Find(printer)) return opener;
    return CurrentSpooler();
}

}  // namespace

Spooler::~Spooler() {
    Opened().Forget(this);
}

std::unique_ptr<PortSink> OpenPortSink(const std::string& target, std::string& error) {
    if (target == "-") return std::make_unique<FdSink>(STDOUT_FILENO, false);
    struct stat info {};
    // A path that does not exist fails stat and is therefore created as a regular file; an
    // existing character device is opened without the create and truncate flags.
    bool device = stat(target.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    int flags = O_WRONLY | O_CLOEXEC | (device ? 0 : O_CREAT | O_TRUNC);
    int fd = open(target.c_str(), flags, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FdSink>(fd, true);
}

void SetSpooler(Spooler* spooler) {
    processSpooler.store(spooler);
}

Spooler* CurrentSpooler() {
    return threadSpooler ? threadSpooler : processSpooler.load();
}

// Scopes nest through outer_, and a null `spooler` puts the thread back on the process-wide one.
// The scope must end on the thread that began it, since the destructor writes that thread's own
// variable.
ThreadSpoolerScope::ThreadSpoolerScope(Spooler* spooler) : outer_(threadSpooler) {
    threadSpooler = spooler;
}

ThreadSpoolerScope::~ThreadSpoolerScope() {
    threadSpooler = outer_;
}

BOOL OpenPrinterW(const WCHAR* name, HANDLE* printer, PVOID) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    *printer = nullptr;
    // Read once, so the table records the spooler that really opened the printer even if the
    // process-wide one changes meanwhile.
    Spooler* spooler = CurrentSpooler();
    if (!spooler || !name) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return kFalse;
    }
    *printer = spooler->Open(std::u16string(name));
    if (!*printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return kFalse;
    }
    Opened().Add(*printer, spooler);
    return kTrue;
}

BOOL ClosePrinter(HANDLE printer) {
    Spooler* spooler = SpoolerOf(printer);
    if (!spooler || !spooler->Close(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    // Reached after a successful close; a refused close keeps the entry, and the handle still
    // leads to its opener.
    Opened().Remove(printer);
    return kTrue;
}

namespace {

BOOL GetPrinterLevel5(const PrinterRecord& record, BYTE* buffer, DWORD size, DWORD* needed) {
    std::size_t total =
        sizeof(PRINTER_INFO_5W) + StringBytes(record.name) + StringBytes(record.portName);
    // Set before the size check, so the sizing call learns the total although it fails. A
    // 3-character name and a 4-character port add 4 + 5 = 9 WCHARs to the structure.
    if (needed) *needed = static_cast<DWORD>(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    std::memset(buffer, 0, total);
    auto* info = reinterpret_cast<PRINTER_INFO_5W*>(buffer);
    BYTE* cursor = buffer + sizeof(PRINTER_INFO_5W);
    info->pPrinterName = PlaceString(cursor, record.name);
    info->pPortName = PlaceString(cursor, record.portName);
    return kTrue;
}

}  // namespace

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed) {
    Spooler* spooler = SpoolerOf(printer);
    if (level == 5) {
        auto record = spooler ? spooler->Describe(printer) : std::nullopt;
        if (!record) {
            SetLastError(ERROR_INVALID_HANDLE);
            return kFalse;
        }
        return GetPrinterLevel5(*record, buffer, size, needed);
    }
    // Checked before the handle is described, so an unknown level reports 124 even for a bad
    // handle.
    if (level != 2) {
        SetLastError(kErrorInvalidLevel);
        return kFalse;
    }
    auto record = spooler ? spooler->Describe(printer) : std::nullopt;
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    // The strings after the record start on a WCHAR boundary whatever its length.
    std::size_t recordBytes = (record->defaultDevMode.size() + 1) & ~std::size_t{1};
    // With the rounding above, a 221-byte record takes 222 bytes, a 220-byte one stays 220 and an
    // empty one takes none.
    std::size_t total = sizeof(PRINTER_INFO_2W) + StringBytes(record->name) +
                        StringBytes(record->driverName) + StringBytes(record->portName) +
                        recordBytes;
    if (needed) *needed = static_cast<DWORD>(total);
    // Each call describes the printer afresh: if its strings or record grew since the sizing call,
    // this fails again with the new total in `needed`.
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    // Fields not filled below read as null or 0, including pDevMode when there is no stored
    // record.
    std::memset(buffer, 0, total);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
    BYTE* cursor = buffer + sizeof(PRINTER_INFO_2W);
    if (!record->defaultDevMode.empty()) {
        info->pDevMode = reinterpret_cast<DEVMODEW*>(cursor);
        std::memcpy(cursor, record->defaultDevMode.data(), record->defaultDevMode.size());
        cursor += recordBytes;
    }
    info->pPrinterName = PlaceString(cursor, record->name);
    info->pDriverName = PlaceString(cursor, record->driverName);
    info->pPortName = PlaceString(cursor, record->portName);
    info->cJobs = record->jobCount;
    return kTrue;
}

BOOL WritePrinter(HANDLE printer, const void* bytes, DWORD count, DWORD* written) {
    // Cleared first, so a call that finds no spooler still reports 0 bytes. The count is not
    // compared with `count` here; a caller that needs all bytes taken must check `written`.
    if (written) *written = 0;
    Spooler* spooler = SpoolerOf(printer);
    if (!spooler || !spooler->Write(printer, bytes, count, written)) {
        SetLastError(ERROR_WRITE_FAULT);
        return kFalse;
    }
    return kTrue;
}

BOOL EndPagePrinter(HANDLE printer) {
    Spooler* spooler = SpoolerOf(printer);
    if (!spooler || !spooler->EndPage(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    return kTrue;
}

DWORD GetPrinterDataW(HANDLE printer, const WCHAR* name, DWORD* type, BYTE* data, DWORD size,
                      DWORD* needed) {
    std::vector<BYTE> value;
    Spooler* spooler = SpoolerOf(printer);
    // A missing spooler, a null name and an unset value all give the same code, which is returned
    // and not set as the last error.
    if (!spooler || !name || !spooler->GetData(printer, std::u16string(name), value)) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type) *type = 3;  // binary
    if (needed) *needed = static_cast<DWORD>(value.size());
    // Nothing is copied in part: a 4-byte value with `size` 2 returns 234 with 4 in `needed`, and
    // the caller can retry with a larger buffer.
    if (!data || size < value.size()) return 234;  // more data
    std::memcpy(data, value.data(), value.size());
    return ERROR_SUCCESS;
}
