// The print spooler as the drivers see it: printers opened by name, their
// level-2 information with the stored default settings record, printer data
// values, and writes to the printer's port with honest accepted-byte counts.
//
// The process-wide spooler is set by the host at start (SetSpooler); the
// Windows-shaped free functions below forward to it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct DEVMODEW;

// Level-2 printer information. Strings and the record point into the same
// buffer as the structure (the two-call form: ask the size, then read).
struct PRINTER_INFO_2W {
    WCHAR* pServerName;
    WCHAR* pPrinterName;
    WCHAR* pShareName;
    WCHAR* pPortName;
    WCHAR* pDriverName;
    WCHAR* pComment;
    WCHAR* pLocation;
    DEVMODEW* pDevMode;
    WCHAR* pSepFile;
    WCHAR* pPrintProcessor;
    WCHAR* pDatatype;
    WCHAR* pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// What a spooler keeps about one printer.
struct PrinterRecord {
    std::u16string name;
    std::u16string driverName;
    std::u16string portName;
    std::vector<BYTE> defaultDevMode;  // empty: no stored record
    DWORD jobCount = 0;
};

class Spooler {
public:
    virtual ~Spooler() = default;
    // Opens a printer by name; null when there is none.
    virtual HANDLE Open(const std::u16string& name) = 0;
    virtual bool Close(HANDLE printer) = 0;
    // The printer behind an open handle, or nothing for a bad handle.
    virtual std::optional<PrinterRecord> Describe(HANDLE printer) = 0;
    // Writes to the printer's port; `written` receives the accepted count.
    virtual bool Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) = 0;
    // A printer data value ("RemainPaper", ...); false when it is not set.
    virtual bool GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) = 0;
};

void SetSpooler(Spooler* spooler);
Spooler* CurrentSpooler();

BOOL OpenPrinterW(const WCHAR* name, HANDLE* printer, PVOID defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only. Sets ERROR_INSUFFICIENT_BUFFER and `needed` when `size` is
// too small, ERROR_INVALID_HANDLE for a bad handle, ERROR_INVALID_LEVEL (124)
// for another level.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL WritePrinter(HANDLE printer, const void* bytes, DWORD count, DWORD* written);
DWORD GetPrinterDataW(HANDLE printer, const WCHAR* name, DWORD* type, BYTE* data, DWORD size,
                      DWORD* needed);

// Where the bytes written to a port go.
class PortSink {
public:
    virtual ~PortSink() = default;
    // Takes up to `count` bytes; returns how many it took, or -1 on failure.
    virtual long long Accept(const BYTE* bytes, std::size_t count) = 0;
};

// A sink for a file (created or truncated), "-" for standard output, or a
// device node such as /dev/usb/lp0 (opened for writing, never truncated).
std::unique_ptr<PortSink> OpenPortSink(const std::string& target, std::string& error);
// A sink that keeps every byte in memory.
class MemorySink : public PortSink {
public:
    long long Accept(const BYTE* bytes, std::size_t count) override;
    std::vector<BYTE> bytes;
};
// A sink that counts bytes and keeps none.
class NullSink : public PortSink {
public:
    long long Accept(const BYTE*, std::size_t count) override;
    std::size_t total = 0;
};

// The in-memory spooler of tests and of the one-shot print host.
class MemorySpooler : public Spooler {
public:
    void AddPrinter(PrinterRecord printer, std::unique_ptr<PortSink> sink);
    void SetData(const std::u16string& printer, const std::u16string& name,
                 std::vector<BYTE> value);

    // Faults: the next `n` calls of any kind fail; after `bytes` more bytes
    // have been accepted every write takes only what fits (a short write).
    void FailCalls(int n) { failCalls_ = n; }
    void LimitBytes(std::size_t bytes) { byteBudget_ = bytes; }

    PortSink* Sink(const std::u16string& printer);
    int WriteCalls() const { return writeCalls_; }

    HANDLE Open(const std::u16string& name) override;
    bool Close(HANDLE printer) override;
    std::optional<PrinterRecord> Describe(HANDLE printer) override;
    bool Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) override;
    bool GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) override;

private:
    struct Entry {
        PrinterRecord record;
        std::unique_ptr<PortSink> sink;
        std::vector<std::pair<std::u16string, std::vector<BYTE>>> data;
    };
    struct Handle {
        std::size_t printer;
    };
    bool TakeFault();
    Entry* FromHandle(HANDLE printer);

    std::vector<Entry> printers_;
    std::vector<std::unique_ptr<Handle>> handles_;
    int failCalls_ = 0;
    std::optional<std::size_t> byteBudget_;
    int writeCalls_ = 0;
};
