// The local spool store: administration, jobs, notifications that wake a
// waiter in another process, and damaged files.
#include "platform/spool/store_spooler.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Gives each test a store in a folder of its own. Tests reach that folder through `store_` and
// through further StoreSpooler objects on `root_`, which share nothing with it but the files and
// so stand for other processes.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        root_ = std::filesystem::temp_directory_path() /
                ("svr47-store-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder under the same name, and its
        // jobs would upset the counts the tests expect.
        std::filesystem::remove_all(root_);
        store_ = std::make_unique<StoreSpooler>(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Installs from the bottom up: the driver names the monitor, and the printer names the driver.
    // An ASSERT that fails here leaves only this helper, not the test that called it.
    void InstallModel() {
        ASSERT_EQ(store_->InstallMonitor({u"SVR47NL", u"SVR47NL.so"}), ERROR_SUCCESS);
        // The version, 3, matters to the deletion test, which asks for version 2 to get "unknown"
        // and for version 3 to get "in use".
        ASSERT_EQ(store_->InstallDriver(
                      {u"TREMONTANE SVR47D", 3, u"Linux x86_64", u"SVR47NL", {u"libSVR47NK.so"}}),
                  ERROR_SUCCESS);
        PrinterRecord printer;
        printer.name = u"Photo";
        printer.driverName = u"TREMONTANE SVR47D";
        printer.portName = u"USB001";
        ASSERT_EQ(store_->InstallPrinter(printer), ERROR_SUCCESS);
    }

    // Subscribes to two things: the deletion of a driver, which arrives in the change flags, and
    // the status field of jobs, which arrives as notify data. The server handle stays in `server_`
    // while the test uses the watch.
    std::unique_ptr<ChangeNotification> Watch(Spooler& spooler) {
        server_ = spooler.OpenServer();
        NotifyOptions options{2, 0, {{JOB_NOTIFY_TYPE, {JOB_NOTIFY_FIELD_STATUS}}}};
        return spooler.WatchChanges(server_, PRINTER_CHANGE_DELETE_PRINTER_DRIVER, options);
    }

    // Whether `watch` learns, within `limitMs`, that `job` has `status`:
    // from the change itself, or from the refresh that follows lost
    // information, as the status monitor's watcher fetches them.
    static bool Learns(ChangeNotification& watch, DWORD job, DWORD status, int limitMs = 5000) {
        // One deadline covers the whole search, so a stream of unrelated wakes cannot stretch it:
        // each wait gets only the time that is left.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // The status has to match exactly. PRINTING alone does not satisfy a search for PRINTING
        // with PAUSED.
        auto holds = [&](const NotifyInfo& info) {
            return std::any_of(info.data.begin(), info.data.end(), [&](const NotifyData& d) {
                return d.id == job && d.value == status;
            });
        };
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The test for zero or less comes before the cast: a negative remainder turned into a
            // DWORD would become a very long wait.
            if (left.count() <= 0 ||
                WaitForSingleObject(watch, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) {
                return false;
            }
            DWORD changes = 0;
            std::optional<NotifyInfo> info;
            // A wake may bring no job data, for instance when only a driver was deleted. That is
            // no answer yet, so the loop waits again.
            if (!watch.Next(false, changes, info) || !info) continue;
            // After lost information the first fetch cannot be relied on to hold the change.
            // Fetching again with true asks for the present state of the jobs, and that result
            // replaces `info`.
            if (info->flags & PRINTER_NOTIFY_INFO_DISCARDED) {
                if (!watch.Next(true, changes, info) || !info) continue;
            }
            if (holds(*info)) return true;
        }
    }

    std::filesystem::path root_;
    std::unique_ptr<StoreSpooler> store_;
    HANDLE server_ = nullptr;
};

// The largest resident size this process has reached, in KiB.
long PeakResidentKiB() {
    // On Linux ru_maxrss is a high-water mark in KiB that never falls, so the difference of two
    // readings is how far the peak rose between them.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

TEST_F(StoreTest, JobsPrintersAndDataAreSharedThroughTheFolder) {
    InstallModel();
    DWORD first = 0, second = 0;
    ASSERT_EQ(store_->SubmitJob(u"Photo", u"one", &first), ERROR_SUCCESS);
    ASSERT_EQ(store_->SubmitJob(u"Photo", u"two", &second), ERROR_SUCCESS);
    EXPECT_EQ(store_->SubmitJob(u"Nobody", u"x", nullptr), ERROR_INVALID_PRINTER_NAME);
    ASSERT_EQ(store_->SetJobStatus(second, JOB_STATUS_PRINTING), ERROR_SUCCESS);
    EXPECT_EQ(store_->SetJobStatus(999, JOB_STATUS_PRINTING), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(store_->SetPrinterData(u"Photo", u"RemainPaper", {1, 2, 3, 4, 5, 6, 7, 8}),
              ERROR_SUCCESS);

    StoreSpooler other(root_);  // another process's view
    auto printers = other.EnumPrinters();
    ASSERT_TRUE(printers);
    ASSERT_EQ(printers->size(), 1u);
    // The second store was built after the jobs were submitted, so what it reports here can only
    // have come from the folder.
    EXPECT_EQ((*printers)[0].jobCount, 2u);
    HANDLE printer = other.Open(u"Photo");
    ASSERT_TRUE(printer);
    auto jobs = other.EnumJobs(printer, 0, 2);
    ASSERT_TRUE(jobs);
    ASSERT_EQ(jobs->size(), 2u);
    EXPECT_EQ((*jobs)[1].id, second);
    EXPECT_EQ((*jobs)[1].status, JOB_STATUS_PRINTING);
    // Positions count from 1: the job at index 1 of the list has position 2.
    EXPECT_EQ((*jobs)[1].position, 2u);
    HANDLE server = other.OpenServer();
    auto job = other.GetJob(server, second);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->printerName, u"Photo");
    EXPECT_EQ(job->driverName, u"TREMONTANE SVR47D");
    std::vector<BYTE> value;
    ASSERT_TRUE(other.GetData(printer, u"RemainPaper", value));
    EXPECT_EQ(value.size(), 8u);

    // Setting the deleted status removes the job instead of recording a status, and the other
    // store sees that on its next call.
    ASSERT_EQ(store_->SetJobStatus(second, JOB_STATUS_DELETED), ERROR_SUCCESS);
    EXPECT_FALSE(other.GetJob(server, second)) << "a deleted job is gone";
    other.Close(printer);
    other.Close(server);
}

// Checks the chain of use: the printer holds the driver and the driver holds the monitor. Each can
// be deleted only after what uses it, so the successful deletions at the end run in the order
// printer, driver, monitor.
TEST_F(StoreTest, DeletionsReportUnknownAndInUse) {
    InstallModel();
    EXPECT_EQ(store_->DeleteDriver(u"Other", std::nullopt), ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_EQ(store_->DeleteDriver(u"TREMONTANE SVR47D", 2), ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_EQ(store_->DeleteDriver(u"TREMONTANE SVR47D", 3), ERROR_PRINTER_DRIVER_IN_USE);
    EXPECT_EQ(store_->DeleteMonitor(u"SVR47NL"), ERROR_PRINT_MONITOR_IN_USE);
    EXPECT_EQ(store_->DeleteMonitor(u"Other"), ERROR_UNKNOWN_PRINT_MONITOR);
    EXPECT_EQ(store_->DeletePrinter(u"Other"), ERROR_INVALID_PRINTER_NAME);
    DWORD job = 0;
    store_->SubmitJob(u"Photo", u"one", &job);
    // The watch starts after the job was submitted, so the deletion is the only change it has to
    // report, and exactly one entry is expected below.
    auto watch = Watch(*store_);
    ASSERT_TRUE(watch);
    EXPECT_EQ(store_->DeletePrinter(u"Photo"), ERROR_SUCCESS);
    DWORD changes = 0;
    std::optional<NotifyInfo> info;
    ASSERT_TRUE(watch->Next(false, changes, info));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->data.size(), 1u);
    EXPECT_EQ(info->data[0].id, job);
    EXPECT_TRUE(info->data[0].value & JOB_STATUS_DELETED) << "the printer's jobs go as deleted";
    // With no version given, the driver is found by name alone. It is free now that its printer is
    // gone.
    EXPECT_EQ(store_->DeleteDriver(u"TREMONTANE SVR47D", std::nullopt), ERROR_SUCCESS);
    EXPECT_EQ(store_->DeleteMonitor(u"SVR47NL"), ERROR_SUCCESS);
    EXPECT_EQ(store_->EnumDrivers()->size(), 0u);
}

TEST_F(StoreTest, ChangesWakeAWaiterAtOnceAndUnrelatedTrafficDoesNot) {
    InstallModel();
    DWORD job = 0;
    store_->SubmitJob(u"Photo", u"one", &job);
    // The watch belongs to a second store while the changes go through `store_`, so a wake has to
    // travel through the folder and not through shared memory.
    StoreSpooler watcher(root_);
    auto watch = Watch(watcher);
    ASSERT_TRUE(watch);
    // A timeout of 0 only looks at the signal. The job submitted before the watch began does not
    // count as a change.
    EXPECT_EQ(WaitForSingleObject(*watch, 0), WAIT_TIMEOUT);

    store_->SetPrinterData(u"Photo", u"RemainPaper", {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(WaitForSingleObject(*watch, 100), WAIT_TIMEOUT) << "printer data is not subscribed";

    store_->SetJobStatus(job, JOB_STATUS_PRINTING);
    EXPECT_EQ(WaitForSingleObject(*watch, 5000), WAIT_OBJECT_0);
    DWORD changes = 0;
    std::optional<NotifyInfo> info;
    ASSERT_TRUE(watch->Next(false, changes, info));
    // A job's status arrives in `info` only. The change flags stay 0 because no driver was
    // deleted.
    EXPECT_EQ(changes, 0u);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, 0u);
    ASSERT_EQ(info->data.size(), 1u);
    EXPECT_EQ(info->data[0].id, job);
    EXPECT_EQ(info->data[0].value, JOB_STATUS_PRINTING);
    EXPECT_EQ(WaitForSingleObject(*watch, 0), WAIT_TIMEOUT) << "fetching clears the signal";

    // The printer goes first because a driver in use cannot be deleted. Both deletions are
    // finished before the wait, so the single fetch below covers them both, whichever one set the
    // signal.
    store_->DeletePrinter(u"Photo");
    store_->DeleteDriver(u"TREMONTANE SVR47D", std::nullopt);
    EXPECT_EQ(WaitForSingleObject(*watch, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(watch->Next(false, changes, info));
    EXPECT_EQ(changes, PRINTER_CHANGE_DELETE_PRINTER_DRIVER);
}

TEST_F(StoreTest, LostChangesAreReportedAsDiscardedAndRefreshListsEveryJob) {
    InstallModel();
    DWORD a = 0, b = 0;
    store_->SubmitJob(u"Photo", u"a", &a);
    store_->SubmitJob(u"Photo", u"b", &b);
    store_->SetJobStatus(b, JOB_STATUS_PRINTING);
    auto watch = Watch(*store_);
    ASSERT_TRUE(watch);
    // The journal replaced by a new file: whatever was appended to the old
    // one is lost for this reader.
    std::filesystem::path fresh = JournalFolder(root_) / ".fresh";
    // The new journal holds a well-formed line, and its status 16 is JOB_STATUS_PRINTING. The
    // watch must still report a loss, since it cannot know what the old file held at the end.
    std::ofstream(fresh) << "{\"job\":1,\"status\":16}\n";
    // The new file was written inside the journal folder, so the rename stays on one file system
    // and puts it in place in a single step.
    std::filesystem::rename(fresh, JournalPath(root_));
    ASSERT_EQ(WaitForSingleObject(*watch, 5000), WAIT_OBJECT_0);
    DWORD changes = 0;
    std::optional<NotifyInfo> info;
    ASSERT_TRUE(watch->Next(false, changes, info));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, PRINTER_NOTIFY_INFO_DISCARDED);
    ASSERT_TRUE(watch->Next(true, changes, info));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, 0u);
    // The refresh lists both jobs, also the one whose status was never set, and no longer carries
    // the discarded flag.
    ASSERT_EQ(info->data.size(), 2u);
    EXPECT_EQ(info->data[1].id, b);
    EXPECT_EQ(info->data[1].value, JOB_STATUS_PRINTING);

    // The line is valid JSON, but its job is text where a number belongs.
    std::ofstream(JournalPath(root_), std::ios::app) << "{\"job\":\"x\"}\n";
    WaitForSingleObject(*watch, 5000);
    ASSERT_TRUE(watch->Next(false, changes, info));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, PRINTER_NOTIFY_INFO_DISCARDED) << "a damaged line asks for a refresh";
}

TEST_F(StoreTest, DamagedSpoolFileGivesAClearErrorNamingTheField) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Each text gets further through the checks than a plain syntax error would, down to fields of
    // the right type with values that do not fit: a negative status, or a job with id 7 while
    // nextJobId is 2.
    const Case cases[] = {
        {"{not json", "not valid JSON"},
        {"[]", "not an object"},
        {R"({"format":"other","version":1})", "format"},
        {R"({"format":"svr47-spool","version":1,"nextJobId":1,"printers":{},"drivers":[],"monitors":[],"jobs":[]})",
         "printers is not a list"},
        {R"({"format":"svr47-spool","version":1,"nextJobId":1,"printers":[{"name":5}],"drivers":[],"monitors":[],"jobs":[]})",
         "printers[0].name is not a string"},
        {R"({"format":"svr47-spool","version":1,"nextJobId":1,"printers":[{"name":"P","driver":"D","port":"U","devmode":"zz","data":{}}],"drivers":[],"monitors":[],"jobs":[]})",
         "printers[0].devmode is not a hexadecimal"},
        {R"({"format":"svr47-spool","version":1,"nextJobId":2,"printers":[],"drivers":[],"monitors":[],"jobs":[{"id":7,"printer":"P","document":"d","status":-1}]})",
         "jobs[0].status is not a number"},
        {R"({"format":"svr47-spool","version":1,"nextJobId":2,"printers":[],"drivers":[],"monitors":[],"jobs":[{"id":7,"printer":"P","document":"d","status":1}]})",
         "job 7 lies outside"},
    };
    for (const auto& c : cases) {
        // The file is overwritten beneath a store that is already open. Each case must give its
        // own error, so the store has to read the file again on every call.
        std::ofstream(root_ / "spool.json", std::ios::trunc) << c.text;
        EXPECT_FALSE(store_->EnumPrinters()) << c.text;
        EXPECT_NE(store_->ErrorText().find("spool.json is damaged"), std::string::npos) << c.text;
        EXPECT_NE(store_->ErrorText().find(c.expected), std::string::npos)
            << c.text << " gave " << store_->ErrorText();
        // Damage is reported ahead of the missing printer: the result is not
        // ERROR_INVALID_PRINTER_NAME, although no text holds a usable printer P.
        EXPECT_EQ(store_->SubmitJob(u"P", u"d", nullptr), ERROR_FILE_CORRUPT);
    }
}

TEST_F(StoreTest, AReplacedJournalFolderIsWatchedAgain) {
    struct Case {
        const char* how;
        std::function<void(const std::filesystem::path& root)> replace;
    };
    const Case cases[] = {
        {"removed and made again by another process's store",
         [](const std::filesystem::path& root) {
             std::filesystem::remove_all(JournalFolder(root));
             StoreSpooler again(root);
         }},
        {"moved away and made again",
         [](const std::filesystem::path& root) {
             std::filesystem::path old = root / "changes.old";
             std::filesystem::remove_all(old);
             std::filesystem::rename(JournalFolder(root), old);
             std::filesystem::create_directory(JournalFolder(root));
             // Writes to the journal that was moved away. A watch still tied to that folder would
             // learn of status 0, which is never one the test looks for.
             std::ofstream(JournalPath(old), std::ios::app) << "{\"job\":1,\"status\":0}\n";
         }},
        {"removed, and made again by the next change",
         [](const std::filesystem::path& root) {
             // Nothing makes the folder again here, so the SetJobStatus that follows has to do it.
             std::filesystem::remove_all(JournalFolder(root));
         }},
    };
    InstallModel();
    DWORD job = 0;
    ASSERT_EQ(store_->SubmitJob(u"Photo", u"one", &job), ERROR_SUCCESS);
    // Writer and watcher are both built before the first replacement and live through all three,
    // so neither gets a fresh start from its constructor.
    StoreSpooler writer(root_);
    StoreSpooler watcher(root_);
    auto watch = Watch(watcher);
    ASSERT_TRUE(watch);
    DWORD status = JOB_STATUS_PRINTING;
    for (const auto& c : cases) {
        c.replace(root_);
        // Flipping the PAUSED bit makes every change differ from the one before: 16 becomes 17
        // here and 16 again below, so an old status cannot pass for the new one.
        status ^= JOB_STATUS_PAUSED;
        ASSERT_EQ(writer.SetJobStatus(job, status), ERROR_SUCCESS) << c.how;
        EXPECT_TRUE(Learns(*watch, job, status)) << "the change after the folder was " << c.how;
        // The second change shows that the new folder is really being watched, and that the first
        // was not merely caught by a one-time refresh.
        status ^= JOB_STATUS_PAUSED;
        ASSERT_EQ(writer.SetJobStatus(job, status), ERROR_SUCCESS) << c.how;
        EXPECT_TRUE(Learns(*watch, job, status)) << "a later change after the folder was " << c.how;
    }
    writer.SetPrinterData(u"Photo", u"RemainPaper", {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(WaitForSingleObject(*watch, 200), WAIT_TIMEOUT)
        << "once watched again, other traffic in the store wakes nobody";
}

TEST_F(StoreTest, AnOversizedJournalIsLostInformationNeverReadWhole) {
    // Sparse files: the sizes take no disk space.
    const std::uintmax_t sizes[] = {std::uintmax_t{1} << 30, std::uintmax_t{100} << 30};
    InstallModel();
    DWORD job = 0;
    ASSERT_EQ(store_->SubmitJob(u"Photo", u"one", &job), ERROR_SUCCESS);
    StoreSpooler watcher(root_);
    auto watch = Watch(watcher);
    ASSERT_TRUE(watch);
    DWORD status = JOB_STATUS_PRINTING;
    for (std::uintmax_t size : sizes) {
        // Growing the file by its size alone appends zeros that no writer produced, which is
        // enough to wake the watch.
        std::filesystem::resize_file(JournalPath(root_), size);
        ASSERT_EQ(WaitForSingleObject(*watch, 5000), WAIT_OBJECT_0);
        // Read after the wake and just before the fetch, so only memory taken by Next counts. The
        // bound of 16 MiB is far below the smaller file's 1 GiB.
        long before = PeakResidentKiB();
        DWORD changes = 0;
        std::optional<NotifyInfo> info;
        ASSERT_TRUE(watch->Next(false, changes, info)) << size;
        EXPECT_LT(PeakResidentKiB() - before, 16 * 1024) << "resident KiB grew reading " << size;
        ASSERT_TRUE(info) << size;
        EXPECT_EQ(info->flags, PRINTER_NOTIFY_INFO_DISCARDED) << size;

        status ^= JOB_STATUS_PAUSED;
        ASSERT_EQ(store_->SetJobStatus(job, status), ERROR_SUCCESS);
        EXPECT_LE(std::filesystem::file_size(JournalPath(root_)), kJournalLimit)
            << "the next change starts a new journal";
        EXPECT_TRUE(Learns(*watch, job, status)) << size;
    }
}

TEST_F(StoreTest, EveryLineOfALongFetchArrivesInOrder) {
    InstallModel();
    auto watch = Watch(*store_);
    ASSERT_TRUE(watch);
    // Longer than one piece of the reader, shorter than a discarded fetch.
    std::vector<JournalEntry> entries;
    for (DWORD id = 1; id <= 900; ++id) {
        // The factor spreads the ids and gives them more digits. The largest, 900 * 1000003 =
        // 900002700, still fits a DWORD, and the status equals the loop's id, so every entry is
        // distinct.
        entries.push_back({JournalEntry::Kind::JobStatus, id * 1000003u, id, {}});
    }
    ASSERT_TRUE(AppendJournal(root_, entries));
    ASSERT_EQ(WaitForSingleObject(*watch, 5000), WAIT_OBJECT_0);
    DWORD changes = 0;
    std::optional<NotifyInfo> info;
    ASSERT_TRUE(watch->Next(false, changes, info));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->flags, 0u);
    // Equal counts show that changes are neither merged nor dropped where the reader passes from
    // one piece to the next.
    ASSERT_EQ(info->data.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(info->data[i].id, entries[i].job) << i;
        EXPECT_EQ(info->data[i].value, entries[i].status) << i;
    }
}
