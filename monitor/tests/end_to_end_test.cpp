// The real programs together: a spool store in a temporary folder, the
// printer stand-in, the status monitor and the control panel.
#include <gtest/gtest.h>

#include <regex>

#include "process_runner.h"

namespace {

const std::string kBin = SVR47_BIN_DIR;
const std::string kSvr47 = kBin + "/svr47";
const std::string kMonitor = kBin + "/SVR47NM";
const std::string kModel = "TREMONTANE SVR47D";

// The largest resident size a process has reached, in KiB (0 when unknown).
long PeakResidentKiB(pid_t pid) {
    std::istringstream status(ProcessRunner::Read("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // VmHWM is the high-water mark of resident memory, so a short peak between two checks
        // still counts. stol skips the blanks before the number and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process ID and test name keep tests that run at the same time out of each other's store.
        // A folder left behind under the same name is removed first.
        dir_ = std::filesystem::temp_directory_path() /
               ("svr47-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "run");
    }
    void TearDown() override {
        // The runner goes before the folder in which its programs work.
        runner_.reset();
        std::filesystem::remove_all(dir_);
    }

    void StartRunner(const std::string& lang) {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so they are set here as well; values
        // from the tester's own session could otherwise choose the language.
        runner_ = std::make_unique<ProcessRunner>(
            std::map<std::string, std::string>{{"SVR47_ROOT", (dir_ / "store").string()},
                                               {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                               {"SVR47_UI_TRACE", Trace().string()},
                                               {"SVR47_UI_CONTROL", (dir_ / "ui").string()},
                                               {"LANG", lang},
                                               {"LC_ALL", ""},
                                               {"LC_MESSAGES", ""}});
    }
    std::filesystem::path Trace() const { return dir_ / "trace"; }
    std::string TraceText() const { return ProcessRunner::Read(Trace()); }
    bool TraceHas(const std::string& text, int limitMs = 8000) {
        // The search covers the trace from its beginning, so a line written before the call
        // satisfies it too. The text has to be specific enough to tell two events apart.
        return WaitUntil([&] { return TraceText().find(text) != std::string::npos; }, limitMs);
    }
    int Admin(std::vector<std::string> args, std::string* output = nullptr) {
        args.insert(args.begin(), {kSvr47, "admin"});
        return runner_->Run(args, output);
    }
    void InstallModelPrinter() {
        // The order matters: the driver names the monitor and the printer names the driver.
        ASSERT_EQ(Admin({"add-monitor", "SVR47NL"}), 0);
        ASSERT_EQ(Admin({"add-driver", kModel, "--monitor", "SVR47NL"}), 0);
        ASSERT_EQ(Admin({"add-printer", "Photo", "--driver", kModel, "--port", "USB001"}), 0);
    }
    pid_t StartPrinterSim(const std::string& step) {
        // A step starts with the status code, its detail and the button type: "2009,0x1A2B,1" is a
        // paper jam with detail 1A2B and a Cancel button.
        pid_t pid =
            runner_->Start({kSvr47, "printer-sim", "Photo", "--step", step, "--duration", "120"},
                           dir_ / "sim.out");
        // Waiting for this line keeps the caller from going on before the printer is being served.
        EXPECT_TRUE(
            WaitUntil([&] { return SimOutput().find("serving Photo") != std::string::npos; }));
        return pid;
    }
    // A store with the model's printer, whose stand-in reports that it is
    // out of paper, and the monitor started in `lang` with its window made.
    void StartMonitorOnPaperOut(const std::string& lang, pid_t& monitor) {
        StartRunner(lang);
        InstallModelPrinter();
        StartPrinterSim("2003,0,1,0,600000");
        monitor = runner_->Start({kMonitor}, dir_ / "monitor.out");
        // A failed ASSERT leaves only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. ASSERT also requires a void function, which is why the process
        // ID comes back through a parameter.
        ASSERT_TRUE(TraceHas("create class=\"StatusPopupWClass\""));
    }
    std::string SimOutput() const { return ProcessRunner::Read(dir_ / "sim.out"); }
    std::string SubmitPrinting() {
        std::string id;
        EXPECT_EQ(Admin({"submit", "Photo"}, &id), 0);
        // Only the first line is kept; a newline in the ID would spoil the later commands and
        // searches built from it.
        id = id.substr(0, id.find('\n'));
        // The monitor follows jobs that are printing, so submitting alone brings up no dialog.
        EXPECT_EQ(Admin({"job-status", id, "printing"}), 0);
        return id;
    }
    // The window number of the status dialog, once it was created.
    std::string DialogWindow() {
        std::smatch match;
        std::string text = TraceText();
        // "#32770" is the system's window class for dialogs. The search stops at the first match,
        // so with several dialogs in the trace this is the oldest one.
        std::regex create("hwnd=(\\d+) create class=\"#32770\"");
        return std::regex_search(text, match, create) ? match[1].str() : "";
    }
    // How many status dialogs the monitor has made so far.
    std::size_t DialogsMade() const {
        const std::string create = "create class=\"#32770\"";
        std::string text = TraceText();
        std::size_t count = 0;
        // Counts creations, not open windows: a destroyed dialog's line stays in the trace and
        // still counts.
        for (auto at = text.find(create); at != std::string::npos; at = text.find(create, at + 1)) {
            ++count;
        }
        return count;
    }
    // A wait of 0 ms that gives -1 means the process has not ended yet.
    bool Running(pid_t pid) { return runner_->Wait(pid, 0) == -1; }
    void Press(const std::string& caption) {
        std::filesystem::create_directories(dir_ / "ui");
        // The command is written under another name and then renamed, so that a reader of the
        // folder cannot find it half written. The 2 is the button's control ID; the caption given
        // is the window's title, such as "Error", not the button's text.
        std::ofstream(dir_ / "ui" / ".press") << "press 2 \"" << caption << "\"\n";
        std::filesystem::rename(dir_ / "ui" / ".press", dir_ / "ui" / "press");
    }

    std::filesystem::path dir_;
    std::unique_ptr<ProcessRunner> runner_;
};

}  // namespace

// Takes one job through its whole course: the dialog appears, a press reaches the printer,
// deletion closes the dialog, and removing the driver ends the monitor. The steps build on each
// other, so their order is fixed.
TEST_F(EndToEndTest, ErrorShownPressReportedJobAndDriverDeletionEndTheMonitor) {
    StartRunner("C");
    InstallModelPrinter();
    pid_t sim = StartPrinterSim("2009,0x1A2B,1,0,600000");
    pid_t monitor = runner_->Start({kMonitor}, dir_ / "monitor.out");
    ASSERT_TRUE(TraceHas("create class=\"StatusPopupWClass\""));

    pid_t second = runner_->Start({kMonitor}, dir_ / "second.out");
    EXPECT_EQ(runner_->Wait(second, 5000), 0) << "a second instance ends at once";
    // Both instances share one trace file, so the second one is looked for by its process ID.
    EXPECT_EQ(TraceText().find(std::to_string(second) + " "), std::string::npos)
        << "with no window";

    // Idle: no job prints, so nothing runs.
    long long before = CpuTicks(monitor);
    Sleep(1500);
    EXPECT_LE(CpuTicks(monitor) - before, 2) << "the idle monitor used processor time";

    std::string job = SubmitPrinting();
    // The detail 0x1A2B comes out of the six-digit field as 001A2B.
    ASSERT_TRUE(TraceHas("id=200 text \"Paper jam(001A2B).\\nSet paper again.\""));
    ASSERT_TRUE(TraceHas("show text=\"Error\""));
    EXPECT_TRUE(TraceHas("id=2 text \"Cancel\""));
    std::string dialog = DialogWindow();
    ASSERT_FALSE(dialog.empty());

    Press("Error");
    ASSERT_TRUE(WaitUntil(
        [&] {
            return SimOutput().find("button pressed: job " + job + " (press 1)") !=
                   std::string::npos;
        },
        8000))
        << SimOutput();
    EXPECT_TRUE(TraceHas("hwnd=" + dialog + " hide"));

    ASSERT_EQ(Admin({"job-status", job, "deleted"}), 0);
    EXPECT_TRUE(TraceHas("hwnd=" + dialog + " destroy")) << "deleting the job ends its threads";

    ASSERT_EQ(Admin({"remove-printer", "Photo"}), 0);
    EXPECT_NE(Admin({"remove-monitor", "SVR47NL"}), 0) << "the driver still names it";
    // This wait is meant to time out: removing the printer alone must leave the monitor running.
    EXPECT_EQ(runner_->Wait(monitor, 300), -1) << "the model's driver is still installed";
    ASSERT_EQ(Admin({"remove-driver", kModel}), 0);
    EXPECT_EQ(runner_->Wait(monitor, 8000), 0) << "no driver of the model is left";

    kill(sim, SIGTERM);
    EXPECT_EQ(runner_->Wait(sim, 5000), 0);
    // A total of 1 shows that the poller cleared the press once it had reported it.
    EXPECT_NE(SimOutput().find("button presses: 1"), std::string::npos) << SimOutput();
}

TEST_F(EndToEndTest, JapaneseTextsAndEndOfSession) {
    pid_t monitor = 0;
    ASSERT_NO_FATAL_FAILURE(StartMonitorOnPaperOut("ja_JP.UTF-8", monitor));
    SubmitPrinting();
    ASSERT_TRUE(TraceHas("id=200 text \"用紙がありません。\""));
    EXPECT_TRUE(TraceHas("show text=\"エラー\""));
    EXPECT_TRUE(TraceHas("id=2 text \"キャンセル\""));
    std::string dialog = DialogWindow();
    // SIGTERM plays the end of the session while a job is still being watched, so the exit has to
    // take down the dialog's thread as well.
    kill(monitor, SIGTERM);
    EXPECT_EQ(runner_->Wait(monitor, 8000), 0) << "the end of the session ends the program";
    // The program has already ended and will write no more, hence the short limit.
    EXPECT_TRUE(TraceHas("hwnd=" + dialog + " destroy", 100));
}

TEST_F(EndToEndTest, AReplacedChangeFolderLeavesTheMonitorListening) {
    pid_t monitor = 0;
    ASSERT_NO_FATAL_FAILURE(StartMonitorOnPaperOut("C", monitor));
    std::filesystem::path changes = dir_ / "store" / "changes";
    std::filesystem::remove_all(changes);
    Sleep(200);  // the monitor sees the folder gone
    std::filesystem::create_directory(changes);
    Sleep(200);
    std::string first = SubmitPrinting();
    // This proves that the monitor hears changes in the new folder, not just that it survived
    // losing the old one.
    EXPECT_TRUE(WaitUntil([&] { return DialogsMade() == 1; }, 8000))
        << "the first job after the folder came back";
    ASSERT_EQ(Admin({"job-status", first, "deleted"}), 0);
    SubmitPrinting();
    // The first dialog still counts, so the later job brings the number to 2.
    EXPECT_TRUE(WaitUntil([&] { return DialogsMade() == 2; }, 8000)) << "a later job";
    EXPECT_TRUE(Running(monitor));
}

TEST_F(EndToEndTest, AnOversizedJournalNeitherFillsMemoryNorEndsTheMonitor) {
    // Sparse files: the sizes take no disk space.
    const std::uintmax_t sizes[] = {std::uintmax_t{1} << 30, std::uintmax_t{100} << 30};
    // 256 MiB is a quarter of the smaller journal (1 GiB), so a monitor that loaded either journal
    // whole would exceed it.
    constexpr long kResidentLimitKiB = 256 * 1024;
    pid_t monitor = 0;
    ASSERT_NO_FATAL_FAILURE(StartMonitorOnPaperOut("C", monitor));
    std::filesystem::path journal = dir_ / "store" / "changes" / "journal.jsonl";
    std::size_t dialogs = 0;
    for (std::uintmax_t size : sizes) {
        // Opening for append creates the journal if there is none, as resize_file fails on a
        // missing file, and leaves existing lines in place.
        std::ofstream(journal, std::ios::app).close();
        std::filesystem::resize_file(journal, size);
        Sleep(1000);  // the monitor wakes on the grown journal
        ASSERT_TRUE(Running(monitor)) << "after a journal of " << size << " bytes:\n"
                                      << ProcessRunner::Read(dir_ / "monitor.out");
        std::string job = SubmitPrinting();
        // One monitor goes through both sizes, so the expected count is 1 in the first round and 2
        // in the second.
        ++dialogs;
        EXPECT_TRUE(WaitUntil([&] { return DialogsMade() == dialogs; }, 8000))
            << "the job after a journal of " << size << " bytes";
        // The peak never falls during a process's life, so the second round's figure includes the
        // first.
        EXPECT_LT(PeakResidentKiB(monitor), kResidentLimitKiB) << size;
        ASSERT_EQ(Admin({"job-status", job, "deleted"}), 0);
    }
}
