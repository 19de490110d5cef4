// The local spool store: the spooler shared by several processes of one
// user through a folder (see store_paths.h):
//   store.lock            flock: shared to read, exclusive to change
//   spool.json            printers, drivers, monitors, jobs (store_file.h),
//                         replaced whole (write, then rename) on each change
//   changes/journal.jsonl the change journal (change_journal.h); waiting
//                         processes watch it with inotify (store_notification.h)
//   ports/<port>          the bytes written to each port
//   bidi/                 the printers' status channels (platform/bidi)
//   registry/             machine registry keys
// A damaged spool file makes every operation fail with ERROR_FILE_CORRUPT
// (or an empty result) and ErrorText naming the file and the field at fault.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/spool/change_journal.h"
#include "platform/spool/spool.h"
#include "platform/spool/store_file.h"
#include "platform/spool/store_paths.h"

class StoreSpooler : public Spooler {
  public:
    explicit StoreSpooler(std::filesystem::path root = SpoolStoreRoot());
    ~StoreSpooler() override;

    const std::filesystem::path& Root() const { return root_; }

    HANDLE Open(const std::u16string& name) override;
    bool Close(HANDLE printer) override;
    std::optional<PrinterRecord> Describe(HANDLE printer) override;
    bool Write(HANDLE printer, const void* bytes, DWORD count, DWORD* written) override;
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
    std::string ErrorText() const override;

    // Reads the whole store under the shared lock; false (with ErrorText) when
    // it cannot be read or is damaged. A store never written is empty.
    bool Read(StoreData& data);
    using Change = std::function<DWORD(StoreData&, std::vector<JournalEntry>&)>;
    // Applies `change` under the exclusive lock and saves the result and its
    // journal entries when it returns 0.
    DWORD Modify(const Change& change);

  private:
    struct StoreHandle {
        bool server;
        std::string printer;
    };
    const StoreHandle* FindHandle(HANDLE handle);

    std::filesystem::path root_;
    std::mutex lock_;
    std::vector<std::unique_ptr<StoreHandle>> handles_;
};
