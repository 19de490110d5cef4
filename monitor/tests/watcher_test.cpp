// The printer watcher and the application against the in-memory spooler,
// with job threads that only record themselves and wait for their stop event.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "monitor/main_frame.h"
#include "monitor/model_driver.h"
#include "monitor/printer_watcher.h"
#include "monitor/status_popup_app.h"
#include "platform/spool/change_journal.h"
#include "platform/spool/store_spooler.h"
#include "test_support.h"

namespace {

// What the recording job threads have seen, process-wide.
struct JobThreads {
    // Guards the containers below: job threads write them while the test thread reads.
    std::mutex lock;
    // Only grows until the next Reset, so a second start for the same job stays visible even after
    // its thread has ended.
    std::vector<DWORD> started;
    // A multiset, so that two threads running for one job count as two instead of merging into one
    // entry.
    std::multiset<DWORD> running;
    std::vector<std::u16string> printers;
    void Reset() {
        std::lock_guard guard(lock);
        started.clear();
        running.clear();
        printers.clear();
    }
    std::size_t Running() {
        std::lock_guard guard(lock);
        return running.size();
    }
    std::vector<DWORD> Started() {
        std::lock_guard guard(lock);
        return started;
    }
};
JobThreads jobThreads;

// Stands in for the real poller: records its job, sleeps until the watch entry's stop event is
// set, then takes its entry out again. The inner block releases the lock before the wait; holding
// it would block every other job thread and Running().
DWORD RecordingJobThread(std::unique_ptr<CThreadParam> param) {
    {
        std::lock_guard guard(jobThreads.lock);
        jobThreads.started.push_back(static_cast<DWORD>(param->jobId));
        jobThreads.running.insert(static_cast<DWORD>(param->jobId));
        jobThreads.printers.push_back(*param->printerName);
    }
    WaitForSingleObject(*param->stopEvent, INFINITE);
    std::lock_guard guard(jobThreads.lock);
    // Erasing through find removes a single entry; erasing by value would drop every entry with
    // this job number.
    jobThreads.running.erase(jobThreads.running.find(static_cast<DWORD>(param->jobId)));
    return 0;
}

constexpr char16_t kModel[] = u"TREMONTANE SVR47D";

// A user-interface thread owning a frame, to receive the watcher's WM_CLOSE:
// the thread ends when the frame is closed.
class FrameThread : public UserInterfaceThread {
  public:
    // Atomic because the frame thread writes it while the test thread polls it.
    std::atomic<HWND> window{nullptr};
    BOOL InitInstance() override {
        auto frame = std::make_unique<CMainFrame>();
        if (!frame->CreateHidden()) return kFalse;
        Window* adopted = Window::Adopt(std::move(frame));
        SetMainWindow(adopted);
        // Published last, so whoever sees a handle here also finds the main window set.
        window = adopted->GetSafeHwnd();
        return kTrue;
    }
};

// A spool store of its own in a fresh folder.
class StoreFolder {
  protected:
    // The process id and test name keep parallel runs apart; clearing the folder first removes
    // what an earlier process with the same id may have left.
    StoreFolder()
        : folder_(std::filesystem::temp_directory_path() /
                  ("svr47-watch-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~StoreFolder() {
        // With an error code the removal reports failure instead of throwing out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::filesystem::path folder_;
};

// The base order matters: StoreFolder comes first, so the folder exists before StoreSpooler is
// constructed on it and is removed only after StoreSpooler is destroyed.
class TempStoreSpooler : private StoreFolder, public StoreSpooler {
  public:
    TempStoreSpooler() : StoreSpooler(folder_) {}
    // Makes the journal pass its size limit with a line not yet complete, so
    // that the next change starts a new journal and the lines between are
    // lost to every reader.
    void FillJournal() {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the caller makes its next change.
        std::ofstream(JournalPath(Root()), std::ios::app) << std::string(kJournalLimit + 1, ' ');
    }
};

// Runs the watcher against either spooler. The members are destroyed in reverse order, so the
// spooler goes last, after the thread objects and the parameter that points to it.
template <class SpoolerType>
class WatcherFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        jobThreads.Reset();
        // One printer per driver, so a test can tell whether the watcher filters jobs by the
        // model's driver.
        spooler_.InstallDriver({kModel, 3, u"", u"SVR47NL", {}});
        spooler_.InstallDriver({u"Other Driver", 3, u"", u"", {}});
        spooler_.InstallPrinter({u"Photo", kModel, u"USB001", {}, 0});
        spooler_.InstallPrinter({u"Office", u"Other Driver", u"LPT1", {}, 0});
    }
    void TearDown() override { StopWatcher(); }

    DWORD Submit(const char16_t* printer, DWORD status) {
        DWORD id = 0;
        spooler_.SubmitJob(printer, u"doc", &id);
        // With status 0 the job stays as submitted and no status change is made.
        if (status) spooler_.SetJobStatus(id, status);
        return id;
    }
    // The frame comes first because the watcher needs its window handle. The parameter is filled
    // completely before the thread starts, since the thread works on this very object through a
    // raw pointer.
    void StartWatcher() {
        ASSERT_TRUE(frame_.CreateThread(false));
        ASSERT_TRUE(WaitUntil([&] { return frame_.window.load() != nullptr; }));
        param_.stopEvent = Event::Create();
        param_.mainWindow = frame_.window;
        param_.spooler = &spooler_;
        param_.jobThread = RecordingJobThread;
        PrinterWatchParam* param = &param_;
        watcher_ = Thread::Create([param] { return PrinterWatchThread(param); }, false);
        ASSERT_TRUE(watcher_);
    }
    // Works after any test, including one that never started a watcher or already reset it. The
    // watcher is stopped before the frame thread, so the window it reports to outlives it unless
    // it was closed earlier. A thread that ended by itself leaves its handle signalled, so the
    // wait returns at once.
    void StopWatcher() {
        if (watcher_) {
            param_.stopEvent->Set();
            EXPECT_EQ(WaitForSingleObject(*watcher_, 5000), WAIT_OBJECT_0);
            watcher_.reset();
        }
        if (frame_.ThreadHandle()) {
            PostThreadMessageW(frame_.ThreadId(), WM_QUIT, 0, 0);
            WaitForSingleObject(*frame_.ThreadHandle(), 5000);
        }
    }
    // The frame's thread ends with its window, so the thread handle tells whether the window was
    // closed. A limit of 0 only looks; when no close is expected, the whole limit is spent
    // waiting.
    bool FrameClosed(int limitMs) {
        return WaitForSingleObject(*frame_.ThreadHandle(), limitMs) == WAIT_OBJECT_0;
    }

    SpoolerType spooler_;
    FrameThread frame_;
    PrinterWatchParam param_;
    std::unique_ptr<Thread> watcher_;
};

using WatcherTest = WatcherFixture<MemorySpooler>;
using StoreWatcherTest = WatcherFixture<TempStoreSpooler>;

}  // namespace

TEST(ModelDriverTest, ExactNameAndPrintingClassification) {
    EXPECT_TRUE(IsModelDriver(u"TREMONTANE SVR47D"));
    EXPECT_FALSE(IsModelDriver(u"TREMONTANE SVR47D2"));
    EXPECT_FALSE(IsModelDriver(u"tremontane svr47d"));
    EXPECT_FALSE(IsModelDriver(static_cast<const WCHAR*>(nullptr)));
    // Bit 0x10 must be set while 0x80 and 0x100 are clear; another bit such as 0x1 does not
    // matter.
    EXPECT_TRUE(IsPrintingStatus(0x10));
    EXPECT_TRUE(IsPrintingStatus(0x10 | 0x1));
    EXPECT_FALSE(IsPrintingStatus(0x10 | 0x80)) << "printing with printed set";
    EXPECT_FALSE(IsPrintingStatus(0x10 | 0x100));
    EXPECT_FALSE(IsPrintingStatus(0x80));
}

TEST_F(WatcherTest, InitialScanWatchesExactlyThePrintingJobsOfTheModel) {
    // Only the second of the four jobs qualifies: the first is not printing, the third is already
    // printed and the fourth belongs to the other driver.
    Submit(u"Photo", 0);
    DWORD printing = Submit(u"Photo", JOB_STATUS_PRINTING);
    Submit(u"Photo", JOB_STATUS_PRINTING | JOB_STATUS_PRINTED);
    Submit(u"Office", JOB_STATUS_PRINTING);
    StartWatcher();
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
    // WaitUntil returns as soon as the count is 1; the pause gives a wrong extra thread time to
    // appear.
    Sleep(50);
    EXPECT_EQ(jobThreads.Started(), std::vector<DWORD>{printing});
    EXPECT_EQ(jobThreads.printers.at(0), u"Photo");
}

TEST_F(WatcherTest, StatusChangesStartAndRemoveWatchesOncePerJob) {
    StartWatcher();
    DWORD job = Submit(u"Photo", 0);
    DWORD other = Submit(u"Office", 0);
    spooler_.SetJobStatus(other, JOB_STATUS_PRINTING);
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING | JOB_STATUS_PRINTED);
    // That nothing starts cannot be polled for, so the test allows a fixed time.
    Sleep(100);
    EXPECT_EQ(jobThreads.Running(), 0u) << "another driver's job, and a printed one";
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
    // Still counts as printing with the paused bit, so both changes concern a job that is already
    // watched.
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING | JOB_STATUS_PAUSED);
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING);
    Sleep(100);
    EXPECT_EQ(jobThreads.Started().size(), 1u) << "no second thread for a watched job";
    spooler_.SetJobStatus(job, JOB_STATUS_DELETED | JOB_STATUS_PRINTED | JOB_STATUS_PRINTING);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 0; }))
        << "deleted removes the watch whatever the other bits say";
    EXPECT_FALSE(FrameClosed(0));
}

TEST_F(WatcherTest, DiscardedInformationLeadsToARefresh) {
    DWORD job = Submit(u"Photo", 0);
    StartWatcher();
    // The next change arrives without its details, so the watcher has to list the jobs again to
    // find the one now printing.
    spooler_.DiscardNextChange();
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
    EXPECT_EQ(jobThreads.Started(), std::vector<DWORD>{job});
    DWORD second = Submit(u"Photo", 0);
    spooler_.DiscardNextChange();
    spooler_.SetJobStatus(second, JOB_STATUS_PRINTING);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 2; }));
    EXPECT_EQ(jobThreads.Started().size(), 2u)
        << "the refreshed job already watched is not doubled";
}

TEST_F(StoreWatcherTest, AJobDeletedWhileTheJournalLostLinesLosesItsWatch) {
    DWORD kept = Submit(u"Photo", JOB_STATUS_PRINTING);
    DWORD deleted = Submit(u"Photo", JOB_STATUS_PRINTING);
    StartWatcher();
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 2; }));
    // Done only once both watches run. The deletion that follows is among the lost lines, so the
    // watcher can notice it only by the job missing from a fresh list.
    spooler_.FillJournal();
    ASSERT_EQ(spooler_.SetJobStatus(deleted, JOB_STATUS_DELETED), ERROR_SUCCESS);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
    // Taken after the last call of Running(), which locks the same non-recursive mutex. It is
    // released when the body ends, before TearDown stops the remaining job thread, which needs the
    // lock to finish.
    std::lock_guard guard(jobThreads.lock);
    EXPECT_EQ(jobThreads.running, std::multiset<DWORD>{kept});
}

TEST_F(StoreWatcherTest, ADriverDeletedWhileTheJournalLostLinesEndsTheMonitor) {
    StartWatcher();
    spooler_.DeletePrinter(u"Photo");
    // Here the driver's deletion is what gets lost, so a refresh has to check the drivers as well
    // as the jobs.
    spooler_.FillJournal();
    ASSERT_EQ(spooler_.DeleteDriver(kModel, std::nullopt), ERROR_SUCCESS);
    EXPECT_TRUE(FrameClosed(5000));
}

TEST_F(WatcherTest, DriverDeletionClosesOnlyWhenNoModelDriverIsLeft) {
    Submit(u"Photo", JOB_STATUS_PRINTING);
    StartWatcher();
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
    spooler_.DeletePrinter(u"Office");
    ASSERT_EQ(spooler_.DeleteDriver(u"Other Driver", std::nullopt), ERROR_SUCCESS);
    EXPECT_FALSE(FrameClosed(300)) << "the model's driver stays";
    spooler_.DeletePrinter(u"Photo");
    ASSERT_EQ(spooler_.DeleteDriver(kModel, std::nullopt), ERROR_SUCCESS);
    EXPECT_TRUE(FrameClosed(5000));
    EXPECT_EQ(WaitForSingleObject(*watcher_, 5000), WAIT_OBJECT_0) << "the watcher ends by itself";
    EXPECT_EQ(jobThreads.Running(), 0u);
}

TEST_F(WatcherTest, IdleWatcherNeverWakesAndStopEndsEveryJobThread) {
    Submit(u"Photo", JOB_STATUS_PRINTING);
    Submit(u"Photo", JOB_STATUS_PRINTING);
    StartWatcher();
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 2; }));
    spooler_.SetPrinterData(u"Photo", u"RemainPaper", std::vector<BYTE>(8, 0));
    Sleep(500);
    // The initial scan is not counted as a wakeup, and neither job status nor drivers changed. The
    // stop event below then accounts for the single one.
    EXPECT_EQ(param_.wakeups.load(), 0u) << "nothing happened, so the watcher slept";
    param_.stopEvent->Set();
    ASSERT_EQ(WaitForSingleObject(*watcher_, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(param_.wakeups.load(), 1u);
    // Read right after the watcher ended, so the watcher must have waited for its job threads
    // before returning.
    EXPECT_EQ(jobThreads.Running(), 0u);
    watcher_.reset();
}

TEST_F(WatcherTest, SetUpFailureClosesTheMainWindow) {
    // Armed after SetUp has installed the printers and before the watcher starts, so the failure
    // hits the watcher's own call.
    spooler_.FailCalls(1);  // the server cannot be opened
    StartWatcher();
    EXPECT_TRUE(FrameClosed(5000));
}

TEST_F(WatcherTest, FailedEventCreationAddsNothingAndALaterChangeRetries) {
    StartWatcher();
    // Lets the watcher finish its set-up before the failure is armed.
    Sleep(50);
    DWORD job = Submit(u"Photo", 0);
    FailEventCreation(1);
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING);
    Sleep(150);
    EXPECT_EQ(jobThreads.Running(), 0u);
    // The job was printing before and still is, but any further change makes the watcher look
    // again. It starts a thread now because the failed attempt did not leave the job marked as
    // watched.
    spooler_.SetJobStatus(job, JOB_STATUS_PRINTING | JOB_STATUS_PAUSED);
    ASSERT_TRUE(WaitUntil([&] { return jobThreads.Running() == 1; }));
}

TEST(StatusPopupAppTest, SecondInstanceEndsAtOnceWithoutWindowOrThread) {
    auto dir = std::filesystem::temp_directory_path() / ("svr47-app-" + std::to_string(getpid()));
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // Plays the first instance: it holds the mutex while the application below tries to start.
    auto first = NamedMutex::Create(kInstanceMutexName);
    ASSERT_TRUE(first && first->Owned());
    MemorySpooler spooler;
    CStatusPopupApp app(spooler, RecordingJobThread);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_FALSE(app.WatcherRunning());
    std::filesystem::remove_all(dir);
}

TEST(StatusPopupAppTest, EndOfSessionStopsTheWatcherOnlyWhenEnding) {
    auto dir = std::filesystem::temp_directory_path() / ("svr47-app2-" + std::to_string(getpid()));
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    MemorySpooler spooler;
    CStatusPopupApp app(spooler, RecordingJobThread);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.WatcherRunning());
    HWND main = app.MainWindow()->GetSafeHwnd();
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_EQ(GetWindowTextW(main), u"StatusPopupWClass");
    EXPECT_EQ(GetWindowStyle(main), 0x20CF0000u);
    // A zero wParam means the session is not ending after all, so everything keeps running.
    SendMessageW(main, WM_ENDSESSION, 0, 0);
    EXPECT_TRUE(app.WatcherRunning());
    EXPECT_TRUE(IsWindow(main));
    SendMessageW(main, WM_ENDSESSION, 1, 0);
    // SendMessageW returns after the handler has finished, so the stop is complete here and needs
    // no polling.
    EXPECT_FALSE(app.WatcherRunning());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_TRUE(app.StopPrinterWatch()) << "a second stop is harmless";
    std::filesystem::remove_all(dir);
}
