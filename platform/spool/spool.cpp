#include "platform/spool/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/devmodew.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"

namespace {

Spooler* currentSpooler = nullptr;
constexpr DWORD kErrorInvalidLevel = 124;

class FdSink : public PortSink {
  public:
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdSink() override {
        if (owned_) close(fd_);
    }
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

WCHAR* PlaceString(BYTE*& cursor, const std::u16string& s) {
    auto* out = reinterpret_cast<WCHAR*>(cursor);
    std::memcpy(cursor, s.c_str(), StringBytes(s));
    cursor += StringBytes(s);
    return out;
}

}  // namespace

std::unique_ptr<PortSink> OpenPortSink(const std::string& target, std::string& error) {
    if (target == "-") return std::make_unique<FdSink>(STDOUT_FILENO, false);
    struct stat info {};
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
    currentSpooler = spooler;
}

Spooler* CurrentSpooler() {
    return currentSpooler;
}

BOOL OpenPrinterW(const WCHAR* name, HANDLE* printer, PVOID) {
    if (!printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    *printer = nullptr;
    if (!currentSpooler || !name) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return kFalse;
    }
    *printer = currentSpooler->Open(std::u16string(name));
    if (!*printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return kFalse;
    }
    return kTrue;
}

BOOL ClosePrinter(HANDLE printer) {
    if (!currentSpooler || !currentSpooler->Close(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    return kTrue;
}

namespace {

BOOL GetPrinterLevel5(const PrinterRecord& record, BYTE* buffer, DWORD size, DWORD* needed) {
    std::size_t total =
        sizeof(PRINTER_INFO_5W) + StringBytes(record.name) + StringBytes(record.portName);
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
    if (level == 5) {
        auto record = currentSpooler ? currentSpooler->Describe(printer) : std::nullopt;
        if (!record) {
            SetLastError(ERROR_INVALID_HANDLE);
            return kFalse;
        }
        return GetPrinterLevel5(*record, buffer, size, needed);
    }
    if (level != 2) {
        SetLastError(kErrorInvalidLevel);
        return kFalse;
    }
    auto record = currentSpooler ? currentSpooler->Describe(printer) : std::nullopt;
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    // The strings after the record start on a WCHAR boundary whatever its length.
    std::size_t recordBytes = (record->defaultDevMode.size() + 1) & ~std::size_t{1};
    std::size_t total = sizeof(PRINTER_INFO_2W) + StringBytes(record->name) +
                        StringBytes(record->driverName) + StringBytes(record->portName) +
                        recordBytes;
    if (needed) *needed = static_cast<DWORD>(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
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
    if (written) *written = 0;
    if (!currentSpooler || !currentSpooler->Write(printer, bytes, count, written)) {
        SetLastError(ERROR_WRITE_FAULT);
        return kFalse;
    }
    return kTrue;
}

BOOL EndPagePrinter(HANDLE printer) {
    if (!currentSpooler || !currentSpooler->EndPage(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    return kTrue;
}

DWORD GetPrinterDataW(HANDLE printer, const WCHAR* name, DWORD* type, BYTE* data, DWORD size,
                      DWORD* needed) {
    std::vector<BYTE> value;
    if (!currentSpooler || !name ||
        !currentSpooler->GetData(printer, std::u16string(name), value)) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type) *type = 3;  // binary
    if (needed) *needed = static_cast<DWORD>(value.size());
    if (!data || size < value.size()) return 234;  // more data
    std::memcpy(data, value.data(), value.size());
    return ERROR_SUCCESS;
}
