// The print spooler as the drivers see it: printers opened by name, their
// level-2 information with the stored default settings record, printer data
// values, and writes to the printer's port with honest accepted-byte counts.
// Beyond the drivers' needs: the local print server, jobs with their status
// words, installed drivers and monitors, change notifications (job status,
// driver deletion) and the administration the host's control panel and the
// uninstaller use.
//
// The process-wide spooler is set by the host at start (SetSpooler); the
// Windows-shaped free functions below forward to it, or to the calling
// thread's own spooler where one is set (ThreadSpoolerScope), and a printer
// opened through them to the spooler that opened it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/sync.h"
#include "platform/system/last_error.h"
#include "platform/win_types.h"

struct DEVMODEW;

// Job status bits of the spooler's status word.
inline constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
inline constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
inline constexpr DWORD JOB_STATUS_DELETED = 0x00000100;

// Change notifications.
inline constexpr DWORD PRINTER_CHANGE_DELETE_PRINTER_DRIVER = 0x40000000;
inline constexpr WORD JOB_NOTIFY_TYPE = 1;
inline constexpr WORD JOB_NOTIFY_FIELD_STATUS = 0x0A;
inline constexpr DWORD PRINTER_NOTIFY_INFO_DISCARDED = 1;
inline constexpr DWORD PRINTER_NOTIFY_OPTIONS_REFRESH = 1;

// Results of the administration operations (0 is success).
inline constexpr DWORD ERROR_FILE_CORRUPT = 1392;
inline constexpr DWORD ERROR_PRINTER_DRIVER_ALREADY_INSTALLED = 1795;
inline constexpr DWORD ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
inline constexpr DWORD ERROR_PRINTER_ALREADY_EXISTS = 1802;
inline constexpr DWORD ERROR_UNKNOWN_PRINT_MONITOR = 3000;
inline constexpr DWORD ERROR_PRINTER_DRIVER_IN_USE = 3001;
inline constexpr DWORD ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006;
inline constexpr DWORD ERROR_PRINT_MONITOR_IN_USE = 3008;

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

struct PRINTER_INFO_5W {
    WCHAR* pPrinterName;
    WCHAR* pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};

// What a spooler keeps about one printer.
struct PrinterRecord {
    std::u16string name;
    std::u16string driverName;
    std::u16string portName;
    std::vector<BYTE> defaultDevMode;  // empty: no stored record
    DWORD jobCount = 0;
};

struct JobRecord {
    DWORD id = 0;
    std::u16string printerName;
    std::u16string driverName;
    std::u16string document;
    DWORD status = 0;
    DWORD position = 0;  // 1-based place in its printer's queue
};

struct DriverRecord {
    std::u16string name;
    DWORD version = 3;
    std::u16string environment;
    std::u16string monitorName;  // the language monitor the driver names
    std::vector<std::u16string> files;
};

struct MonitorRecord {
    std::u16string name;
    std::u16string file;
};

// One changed field (for jobs: the job's ID and, for the status field, the
// status word).
struct NotifyData {
    WORD type;
    WORD field;
    DWORD id;
    DWORD value;
};

struct NotifyInfo {
    DWORD flags = 0;  // PRINTER_NOTIFY_INFO_DISCARDED: changes were lost
    std::vector<NotifyData> data;
};

struct NotifyOptionsType {
    WORD type;
    std::vector<WORD> fields;
};

struct NotifyOptions {
    DWORD version = 2;
    DWORD flags = 0;
    std::vector<NotifyOptionsType> types;
};

// A registered change notification. It is signalled while changes wait to be
// fetched, so a thread can wait for it together with other objects.
class ChangeNotification : public Waitable {
  public:
    // Fetches the waiting changes: `changes` gets the change flags that
    // occurred, `info` the changed fields that were subscribed (nothing when
    // none). With `refresh`, `info` holds the current value of every
    // subscribed field instead. False when the changes cannot be read.
    virtual bool Next(bool refresh, DWORD& changes, std::optional<NotifyInfo>& info) = 0;
};

class Spooler {
  public:
    virtual ~Spooler();
    // Opens a printer by name; null when there is none.
    virtual HANDLE Open(const std::u16string& name) = 0;
    virtual bool Close(HANDLE printer) = 0;
    // The printer behind an open handle, or nothing for a bad handle.
    virtual std::optional<PrinterRecord> Describe(HANDLE printer) = 0;
    // Writes to the printer's port; `written` receives the accepted count.
    virtual bool Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) = 0;
    // The writer's word that a page (for the printer: one print) has gone
    // out whole; a spooler that keeps no count takes it and does nothing.
    virtual bool EndPage(HANDLE) { return true; }
    // A printer data value ("RemainPaper", ...); false when it is not set.
    virtual bool GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) = 0;

    // The local print server (for server-wide queries and notifications).
    virtual HANDLE OpenServer() { return nullptr; }
    virtual std::optional<std::vector<PrinterRecord>> EnumPrinters() { return std::nullopt; }
    // Up to `count` jobs of a printer from queue position `first` (0-based).
    virtual std::optional<std::vector<JobRecord>> EnumJobs(HANDLE, DWORD, DWORD) {
        return std::nullopt;
    }
    // A job by ID, through a printer handle (its own jobs) or the server.
    virtual std::optional<JobRecord> GetJob(HANDLE, DWORD) { return std::nullopt; }
    virtual std::optional<std::vector<DriverRecord>> EnumDrivers() { return std::nullopt; }
    virtual std::optional<std::vector<MonitorRecord>> EnumMonitors() { return std::nullopt; }
    // Null when the handle is not the server's or the registration fails.
    virtual std::unique_ptr<ChangeNotification> WatchChanges(HANDLE, DWORD, const NotifyOptions&) {
        return nullptr;
    }

    // Administration; each returns 0 or an error code: unknown names give
    // ERROR_INVALID_PRINTER_NAME, ERROR_UNKNOWN_PRINTER_DRIVER or
    // ERROR_UNKNOWN_PRINT_MONITOR; a driver that a printer uses, or a monitor
    // that a driver names, gives ..._IN_USE; a damaged store gives
    // ERROR_FILE_CORRUPT.
    virtual DWORD InstallPrinter(const PrinterRecord&) { return ERROR_NOT_SUPPORTED; }
    // Deletes the printer with its jobs (each reported as deleted).
    virtual DWORD DeletePrinter(const std::u16string&) { return ERROR_NOT_SUPPORTED; }
    virtual DWORD InstallDriver(const DriverRecord&) { return ERROR_NOT_SUPPORTED; }
    // Deletes the driver's given version, or every version when none is given.
    virtual DWORD DeleteDriver(const std::u16string&, std::optional<DWORD>) {
        return ERROR_NOT_SUPPORTED;
    }
    virtual DWORD InstallMonitor(const MonitorRecord&) { return ERROR_NOT_SUPPORTED; }
    virtual DWORD DeleteMonitor(const std::u16string&) { return ERROR_NOT_SUPPORTED; }
    virtual DWORD SubmitJob(const std::u16string&, const std::u16string&, DWORD* jobId) {
        if (jobId) *jobId = 0;
        return ERROR_NOT_SUPPORTED;
    }
    // A status word with JOB_STATUS_DELETED removes the job.
    virtual DWORD SetJobStatus(DWORD, DWORD) { return ERROR_NOT_SUPPORTED; }
    virtual DWORD SetPrinterData(const std::u16string&, const std::u16string&,
                                 const std::vector<BYTE>&) {
        return ERROR_NOT_SUPPORTED;
    }
    // Words for the last failure on the calling thread, naming the file or
    // value at fault when there is one.
    virtual std::string ErrorText() const { return {}; }
};

void SetSpooler(Spooler* spooler);
// The calling thread's spooler, or the process-wide one when it has none.
Spooler* CurrentSpooler();

// Sets the calling thread's spooler for the life of the scope, in front of
// the process-wide one: the threads of several print jobs each print through
// their job's spooler at the same time.
class ThreadSpoolerScope {
  public:
    explicit ThreadSpoolerScope(Spooler* spooler);
    ~ThreadSpoolerScope();
    ThreadSpoolerScope(const ThreadSpoolerScope&) = delete;
    ThreadSpoolerScope& operator=(const ThreadSpoolerScope&) = delete;

  private:
    Spooler* outer_;
};

BOOL OpenPrinterW(const WCHAR* name, HANDLE* printer, PVOID defaults);
BOOL ClosePrinter(HANDLE printer);
// Levels 2 and 5. Sets ERROR_INSUFFICIENT_BUFFER and `needed` when `size` is
// too small, ERROR_INVALID_HANDLE for a bad handle, ERROR_INVALID_LEVEL (124)
// for another level.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD size, DWORD* needed);
BOOL WritePrinter(HANDLE printer, const void* bytes, DWORD count, DWORD* written);
BOOL EndPagePrinter(HANDLE printer);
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

// The in-memory spooler of tests and of the one-shot print host. It is safe
// to use from several threads; its change notifications wake waiters at once.
class MemorySpooler : public Spooler {
  public:
    MemorySpooler();
    ~MemorySpooler() override;

    void AddPrinter(PrinterRecord printer, std::unique_ptr<PortSink> sink);
    void SetData(const std::u16string& printer, const std::u16string& name,
                 std::vector<BYTE> value);

    // Faults: the next `n` calls of any kind fail; after `bytes` more bytes
    // have been accepted every write takes only what fits (a short write).
    void FailCalls(int n);
    void LimitBytes(std::size_t bytes);
    // The next change reaches every notification as discarded information.
    void DiscardNextChange();

    PortSink* Sink(const std::u16string& printer);
    int WriteCalls() const;
    // The pages the writers said went out whole (EndPagePrinter).
    int PagesPrinted(const std::u16string& printer) const;

    HANDLE Open(const std::u16string& name) override;
    bool Close(HANDLE printer) override;
    std::optional<PrinterRecord> Describe(HANDLE printer) override;
    bool Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) override;
    // Never takes one of the injected faults: it writes nothing.
    bool EndPage(HANDLE printer) override;
    bool GetData(HANDLE printer, const std::u16string& name, std::vector<BYTE>& value) override;

    HANDLE OpenServer() override;
    std::optional<std::vector<PrinterRecord>> EnumPrinters() override;
    std::optional<std::vector<JobRecord>> EnumJobs(HANDLE printer, DWORD first,
                                                   DWORD count) override;
    std::optional<JobRecord> GetJob(HANDLE handle, DWORD jobId) override;
    std::optional<std::vector<DriverRecord>> EnumDrivers() override;
    std::optional<std::vector<MonitorRecord>> EnumMonitors() override;
    std::unique_ptr<ChangeNotification> WatchChanges(HANDLE server, DWORD filter,
                                                     const NotifyOptions& options) override;
    DWORD InstallPrinter(const PrinterRecord& printer) override;
    DWORD DeletePrinter(const std::u16string& name) override;
    DWORD InstallDriver(const DriverRecord& driver) override;
    DWORD DeleteDriver(const std::u16string& name, std::optional<DWORD> version) override;
    DWORD InstallMonitor(const MonitorRecord& monitor) override;
    DWORD DeleteMonitor(const std::u16string& name) override;
    DWORD SubmitJob(const std::u16string& printer, const std::u16string& document,
                    DWORD* jobId) override;
    DWORD SetJobStatus(DWORD jobId, DWORD status) override;
    DWORD SetPrinterData(const std::u16string& printer, const std::u16string& name,
                         const std::vector<BYTE>& value) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};
