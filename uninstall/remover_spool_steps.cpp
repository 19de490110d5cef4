// The remover's steps through the spooler: queued jobs, printers and driver,
// language monitor.
#include <memory>
#include <new>
#include <set>
#include <string>

#include "platform/spool/spool_ansi.h"
#include "platform/text/ascii_case.h"
#include "uninstall/printer_remover.h"

namespace {

// The local printers at level 2, read in the two-call form.
struct PrinterList {
    // The names in the entries point into this same buffer, so they are valid only as long as the
    // list lives.
    std::unique_ptr<BYTE[]> buffer;
    DWORD count = 0;

    const PRINTER_INFO_2A& operator[](DWORD i) const {
        return reinterpret_cast<const PRINTER_INFO_2A*>(buffer.get())[i];
    }
};

// Kept apart because CheckQueuedJobs stops the run when memory runs out but carries on when the
// spooler cannot list its printers.
enum class ListResult { Read, EnumerationFailed, OutOfMemory };

ListResult ReadLocalPrinters(PrinterList& list) {
    DWORD needed = 0, returned = 0;
    // Without a buffer the call can succeed only if there is nothing to return. Otherwise it fails
    // with the insufficient-buffer error and reports the bytes needed.
    if (EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned)) {
        list.count = 0;  // no printers at all
        return ListResult::Read;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ListResult::EnumerationFailed;
    // The nothrow form returns null, which becomes a result the callers can handle instead of an
    // exception.
    list.buffer.reset(new (std::nothrow) BYTE[needed]);
    if (!list.buffer) return ListResult::OutOfMemory;
    if (!EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, list.buffer.get(), needed, &needed,
                       &returned)) {
        return ListResult::EnumerationFailed;
    }
    list.count = returned;
    return ListResult::Read;
}

class PrinterHandle {
  public:
    ~PrinterHandle() {
        if (handle) ClosePrinter(handle);
    }
    HANDLE handle = nullptr;
};

}  // namespace

// Returns false when a printer of the model's driver has jobs waiting, or when memory runs out;
// only the first sets failureKind_. Three jobs on a printer of another driver do not matter.
// Without a driver name, or without a printer list, there is nothing to hold the run back.
bool CPrinterRemover::CheckQueuedJobs(int model) {
    std::string driver;
    if (!GetDriverName(model, driver)) return true;
    PrinterList printers;
    switch (ReadLocalPrinters(printers)) {
        case ListResult::OutOfMemory:
            return false;
        case ListResult::EnumerationFailed:
            return true;
        case ListResult::Read:
            break;
    }
    for (DWORD i = 0; i < printers.count; ++i) {
        const PRINTER_INFO_2A& printer = printers[i];
        if (printer.pDriverName && AsciiEqualNoCase(printer.pDriverName, driver) &&
            printer.cJobs != 0) {
            failureKind_ = kRunJobsQueued;
            return false;
        }
    }
    return true;
}

// Copies out the first match, because the list is freed on return. A failed read looks the same as
// no match, which ends the loop in DeletePrintersAndDriver.
bool CPrinterRemover::FindPrinterOfDriver(std::string& printer, const std::string& driver) const {
    PrinterList printers;
    if (ReadLocalPrinters(printers) != ListResult::Read) return false;
    for (DWORD i = 0; i < printers.count; ++i) {
        const PRINTER_INFO_2A& info = printers[i];
        if (info.pDriverName && info.pPrinterName && AsciiEqualNoCase(info.pDriverName, driver)) {
            printer = info.pPrinterName;
            return true;
        }
    }
    return false;
}

bool CPrinterRemover::DeletePrintersAndDriver(int model) {
    std::string driver;
    if (!GetDriverName(model, driver)) return true;
    // A printer still listed after its deletion (a job arrived meanwhile)
    // ends the step instead of being deleted again and again.
    std::set<std::string> deleted;
    std::string name;
    // The list is read anew on each pass. With "Photo A" and "Photo B", the first pass deletes
    // one, the second the other, and the third finds none.
    while (FindPrinterOfDriver(name, driver)) {
        if (!deleted.insert(name).second) return false;
        PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
        PrinterHandle printer;
        if (!OpenPrinterA(name.c_str(), &printer.handle, &access)) return false;
        if (!DeletePrinter(printer.handle)) return false;
    }
    // Comes after the printers because the spooler refuses to delete a driver that a printer still
    // uses. The flag limits the deletion to the version in the last argument, 3.
    if (!DeletePrinterDriverExA(nullptr, nullptr, driver.c_str(), DPD_DELETE_SPECIFIC_VERSION, 3))
        return false;
    MarkChanged();
    return true;
}

bool CPrinterRemover::DeleteLanguageMonitor(int model) {
    const ModelEntry* entry = Entry(model);
    if (!entry) return false;
    if (DeleteMonitorA(nullptr, nullptr, entry->model->languageMonitor.value)) {
        MarkChanged();
        return true;
    }
    switch (GetLastError()) {
        // A monitor that is already gone is the wanted state, so the step succeeds without marking
        // a change.
        case ERROR_UNKNOWN_PRINT_MONITOR:
            return true;
        case ERROR_PRINT_MONITOR_IN_USE:
            // Removed once the spooler lets go of it, at the restart.
            MarkChanged();
            return true;
        default:
            return false;
    }
}
