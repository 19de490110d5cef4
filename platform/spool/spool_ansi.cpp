/*
 * Checks the caller's arguments, converts narrow names to UTF-16 and hands the work to the object
 * CurrentSpooler returns. Status codes come back as a BOOL plus the thread's last error, and a
 * null spooler is reported as an ordinary failure code. Enumeration goes the other way: it
 * converts all printers to UTF-8 first, adds up their size, and touches the caller's buffer only
 * once everything is known to fit.
 */
#include "platform/spool/spool_ansi.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/ascii_case.h"
#include "platform/text/utf16.h"

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

// Success is written to the last error too, so a caller that reads it after a good call does not
// find an older code.
BOOL Result(DWORD error) {
    SetLastError(error);
    return error == ERROR_SUCCESS ? kTrue : kFalse;
}

// Empty strings count as absent, and the environment name is compared without regard to ASCII
// case.
bool IsLocal(const char* server, const char* environment) {
    return (!server || !*server) &&
           (!environment || !*environment || AsciiEqualNoCase(environment, kCurrentEnvironment));
}

// Keeps the converted texts between sizing and filling, so both passes measure and copy the same
// strings.
struct NarrowPrinter {
    std::string name;
    std::string port;
    std::string driver;
    DWORD jobs;
};

// The 3 covers one terminating zero for each of the three texts.
std::size_t TextBytes(const NarrowPrinter& p) {
    return p.name.size() + p.port.size() + p.driver.size() + 3;
}

// Copies the text with its terminator, moves the caller's cursor past it and returns where it
// begins. It does no bounds check; the size test in EnumPrintersA must come first.
char* Place(char*& cursor, const std::string& text) {
    char* out = cursor;
    std::memcpy(cursor, text.c_str(), text.size() + 1);
    cursor += text.size() + 1;
    return out;
}

}  // namespace

BOOL EnumPrintersA(DWORD flags, const char* name, DWORD level, BYTE* buffer, DWORD size,
                   DWORD* needed, DWORD* returned) {
    if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
    *needed = 0;
    *returned = 0;
    if (level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (!(flags & PRINTER_ENUM_LOCAL) || (name && *name)) return Fail(ERROR_INVALID_NAME);
    Spooler* spooler = CurrentSpooler();
    auto printers = spooler ? spooler->EnumPrinters() : std::nullopt;
    if (!printers) return Fail(ERROR_INVALID_HANDLE);
    std::vector<NarrowPrinter> narrow;
    std::size_t total = 0;
    for (const auto& p : *printers) {
        narrow.push_back(
            {Utf16ToUtf8(p.name), Utf16ToUtf8(p.portName), Utf16ToUtf8(p.driverName), p.jobCount});
        // A printer with name "A", port "B" and driver "C" adds one record plus 3 + 3 = 6 bytes.
        total += sizeof(PRINTER_INFO_2A) + TextBytes(narrow.back());
    }
    if (total > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *needed = static_cast<DWORD>(total);
    // With no printers the total is 0, so a null buffer of size 0 succeeds and returns no records.
    if (size < total || (!buffer && total)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    auto* records = reinterpret_cast<PRINTER_INFO_2A*>(buffer);
    // The texts start right behind the array of records, so the records stay contiguous and can be
    // indexed.
    char* cursor = reinterpret_cast<char*>(buffer + narrow.size() * sizeof(PRINTER_INFO_2A));
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        // Zeroing leaves the pointers and numbers not set below as null or 0.
        PRINTER_INFO_2A record{};
        record.pPrinterName = Place(cursor, narrow[i].name);
        record.pPortName = Place(cursor, narrow[i].port);
        record.pDriverName = Place(cursor, narrow[i].driver);
        record.cJobs = narrow[i].jobs;
        std::memcpy(&records[i], &record, sizeof record);
    }
    *returned = static_cast<DWORD>(narrow.size());
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL OpenPrinterA(const char* name, HANDLE* printer, const PRINTER_DEFAULTSA*) {
    if (!printer) return Fail(ERROR_INVALID_PARAMETER);
    *printer = nullptr;
    Spooler* spooler = CurrentSpooler();
    if (!name || !spooler) return Fail(ERROR_INVALID_PRINTER_NAME);
    *printer = spooler->Open(Utf8ToUtf16(name));
    return Result(*printer ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME);
}

BOOL DeletePrinter(HANDLE printer) {
    Spooler* spooler = CurrentSpooler();
    // The spooler deletes by name, so the handle is first turned into the printer's current
    // record.
    auto record = spooler ? spooler->Describe(printer) : std::nullopt;
    if (!record) return Fail(ERROR_INVALID_HANDLE);
    return Result(spooler->DeletePrinter(record->name));
}

BOOL DeletePrinterDriverExA(const char* server, const char* environment, const char* driver,
                            DWORD flags, DWORD version) {
    if (!IsLocal(server, environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    Spooler* spooler = CurrentSpooler();
    if (!driver || !spooler) return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    // Without the specific-version flag this stays empty, `version` is ignored and every version
    // of the driver is meant.
    std::optional<DWORD> only;
    if (flags & DPD_DELETE_SPECIFIC_VERSION) only = version;
    return Result(spooler->DeleteDriver(Utf8ToUtf16(driver), only));
}

BOOL DeleteMonitorA(const char* server, const char* environment, const char* monitor) {
    if (!IsLocal(server, environment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    Spooler* spooler = CurrentSpooler();
    if (!monitor || !spooler) return Fail(ERROR_UNKNOWN_PRINT_MONITOR);
    return Result(spooler->DeleteMonitor(Utf8ToUtf16(monitor)));
}
