// The real programs one after the other on one store: svr47 admin install,
// Purge47 (unattended, or its dialog driven by control requests), svr47 admin
// restart. Every program runs under a time limit.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files/file_in_use.h"
#include "platform/system/shutdown.h"
#include "uninstall/tests/package_fixture.h"
#include "uninstall/tests/program_runner.h"

namespace {

// Seconds. It applies to each program run and to each wait for a trace line separately, not to a
// whole test.
constexpr int kTimeLimit = 30;
const std::string kSvr47 = std::string(SVR47_BIN_DIR) + "/svr47";
const std::string kPurge47 = std::string(SVR47_BIN_DIR) + "/Purge47";

class EndToEndTest : public PackageTest {
  protected:
    // SVR47_ROOT points Purge47 at the same folder that Admin passes with --root. An empty LC_ALL
    // or LC_MESSAGES counts as unset, so LANG=C decides the language and the tests can compare
    // English texts whatever the machine's locale.
    std::map<std::string, std::string> Environment() const {
        return {{"SVR47_ROOT", root_.string()}, {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    }
    ProgramRun Admin(std::vector<std::string> args, Gathered gathered = Gathered::Output) {
        // Puts the fixed words in front: Admin({"restart"}) runs svr47 admin --root <root_>
        // restart.
        args.insert(args.begin(), {kSvr47, "admin", "--root", root_.string()});
        return RunProgram(args, Environment(), kTimeLimit, gathered);
    }
    void Install() {
        ProgramRun run = Admin({"install", "--printer", "Photo A", "--printer", "Photo B"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_THAT(PackageLeftovers(), testing::Contains("printer Photo B"));
    }
    // A file that cannot be opened reads as an empty string, which lets WaitForTrace poll a trace
    // the program has not created yet.
    std::string ReadFile(const std::filesystem::path& path) const {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Puts one control request in the folder the program watches.
    void Request(const std::filesystem::path& folder, const std::string& line) {
        static int count = 0;
        std::string name = "request" + std::to_string(++count);
        // The request is written in full under a dot name, and the temporary stream is closed at
        // the end of this statement. Only then does the rename show it under its final name, so
        // the watching program cannot pick up a half-written line. The static counter keeps the
        // names distinct.
        std::ofstream(folder / ("." + name)) << line << "\n";
        std::filesystem::rename(folder / ("." + name), folder / name);
    }
    // Searches the whole trace from its start each time, so a text that already appeared earlier
    // matches at once. Wait for a text that is new at that point of the test.
    bool WaitForTrace(const std::filesystem::path& trace, const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimit);
        while (std::chrono::steady_clock::now() < deadline) {
            if (ReadFile(trace).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

}  // namespace

TEST_F(EndToEndTest, InstallUninstallRestartLeavesNothingOfThePackage) {
    Install();
    std::string inf = ReadFile(Local("C:\\WINDOWS\\Inf\\oem0.inf"));
    EXPECT_NE(inf.find("Class=Printer"), std::string::npos);
    {
        // The spooler has the language monitor loaded while Purge47 runs.
        FileInUse spooler(Local("C:\\WINDOWS\\system32\\SVR47NL.DLL"));
        ProgramRun run = RunProgram({kPurge47, "--unattended"}, Environment(), kTimeLimit);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "Uninstallation was completed.\nIs a computer rebooted?\n");
    }
    // The file in use could not be deleted at once, yet the run counted as a success: the deletion
    // was left to the next restart, which the admin command plays below.
    EXPECT_THAT(PackageLeftovers(), testing::ElementsAre("system32 monitor file"));
    EXPECT_TRUE(RecordedRestartRequests().empty()) << "no restart without --restart yes";

    ProgramRun restart = Admin({"restart"});
    EXPECT_EQ(restart.exitCode, 0) << restart.output;
    EXPECT_THAT(restart.output, testing::HasSubstr("deleted C:\\WINDOWS\\system32\\SVR47NL.DLL"));
    EXPECT_THAT(PackageLeftovers(), testing::IsEmpty());

    // With the package already gone, a second run reports failure instead of passing as a run with
    // nothing to do.
    ProgramRun again = RunProgram({kPurge47, "--unattended"}, Environment(), kTimeLimit);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.output, "Uninstallation went wrong.\n");
}

TEST_F(EndToEndTest, QueuedJobsEndTheUnattendedRunWithCodeTwo) {
    Install();
    // One waiting job on one of the two printers is enough to stop the run. Since the uninstall
    // fails, --restart yes has no effect and the restart question is missing from the output.
    ASSERT_EQ(Admin({"submit", "Photo A"}).exitCode, 0);
    ProgramRun run =
        RunProgram({kPurge47, "--unattended", "--restart", "yes"}, Environment(), kTimeLimit);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "There are jobs queued to the printer.\nUninstallation went wrong.\n");
    EXPECT_THAT(PackageLeftovers(), testing::Contains("driver TREMONTANE SVR47D"));

    // Platform 1 with version 4.90 is Windows Me, of the 9x family. The job is still queued, but
    // only the system message comes out, so the system is judged before the queue.
    ASSERT_EQ(Admin({"os-version", "--platform", "1", "--major", "4", "--minor", "90"}).exitCode,
              0);
    ProgramRun unsupported = RunProgram({kPurge47, "--unattended"}, Environment(), kTimeLimit);
    EXPECT_EQ(unsupported.exitCode, 1);
    EXPECT_EQ(unsupported.output, "OS NG\n");
}

TEST_F(EndToEndTest, TheDialogDrivenFromOutsideShowsItsMessagesAndRestarts) {
    Install();
    std::filesystem::path control = root_ / "control", trace = root_ / "trace.txt";
    auto environment = Environment();
    environment["SVR47_UI_CONTROL"] = control.string();
    environment["SVR47_UI_TRACE"] = trace.string();
    RunningProgram purge({kPurge47}, environment);
    const std::string dialog = "\"Uninstaller for TREMONTANE Printer\"";
    // The dialog has to be on show before a request names it, so each press follows a wait for the
    // trace line that proves its window is there.
    ASSERT_TRUE(WaitForTrace(trace, "show text=" + dialog));
    // The numbers are the standard Windows button ids: 1 is OK, which starts the uninstall, 6 is
    // Yes in the message box, and 2 is Cancel, which closes the dialog and lets the program end.
    Request(control, "press 1 " + dialog);
    ASSERT_TRUE(WaitForTrace(trace, "show text=\"Purge47\""));
    EXPECT_THAT(ReadFile(trace),
                testing::HasSubstr("messagebox caption=\"Purge47\" text=\"Uninstallation was "
                                   "completed.\\nIs a computer rebooted?\" buttons=yesno "
                                   "icon=question"));
    Request(control, "press 6 \"Purge47\"");
    ASSERT_TRUE(WaitForTrace(trace, "messagebox answer=6"));
    Request(control, "press 2 " + dialog);
    ProgramRun run = purge.Wait(kTimeLimit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(RecordedRestartRequests().size(), 1u) << "Yes requested the restart";

    ProgramRun restart = Admin({"restart"});
    EXPECT_THAT(restart.output, testing::HasSubstr("restart requested by Purge47"));
    EXPECT_THAT(PackageLeftovers(), testing::IsEmpty());
    EXPECT_TRUE(RecordedRestartRequests().empty());
}

TEST_F(EndToEndTest, OddlyNamedEntriesOfTheInstallFolderTakeNothingElseWithThem) {
    Install();
    // These files lie outside the install folder, exactly where the odd names below would lead if
    // their backslashes were read as separators. Five steps up from the install folder reach
    // C:\WINDOWS, so climb plus \canary.dll would mean C:\WINDOWS\system32\canary.dll.
    const std::vector<std::string> machine = {
        "C:\\WINDOWS\\system32\\canary.dll", "C:\\WINDOWS\\system32\\keep\\notes.txt",
        "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\Other\\keep.txt"};
    for (const auto& path : machine) Put(path, "keep");
    const std::string climb = "..\\..\\..\\..\\..\\system32";
    auto folder = Local(kInstallFolder);
    // On the local file system a backslash is an ordinary character, so this makes one oddly named
    // file directly inside the install folder.
    std::ofstream(folder / (climb + "\\canary.dll")) << "odd";
    std::ofstream(folder / "..\\Other\\keep.txt") << "odd";
    std::filesystem::create_directories(folder / climb / "keep");  // a folder so named
    std::ofstream(folder / climb / "keep" / "notes.txt") << "odd";

    ProgramRun run = RunProgram({kPurge47, "--unattended"}, Environment(), kTimeLimit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Uninstallation was completed.\nIs a computer rebooted?\n");
    EXPECT_THAT(PackageLeftovers(), testing::IsEmpty());
    for (const auto& path : machine) EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(EndToEndTest, AScheduleThatIsALinkIsNeitherWrittenNorEmptied) {
    Install();
    auto precious = root_ / "precious.txt";
    const std::string kept = "the person's own lines\n";
    std::ofstream(precious) << kept;
    std::filesystem::create_directories(root_ / "system");
    // Clears the name first, because create_symlink fails on an existing entry; remove accepts a
    // missing one.
    std::filesystem::remove(root_ / "system" / "pending-deletions");
    std::filesystem::create_symlink(precious, root_ / "system" / "pending-deletions");
    auto content = [&] { return ReadFile(precious); };
    {
        // The language monitor in use has to wait for the restart's schedule.
        FileInUse spooler(Local("C:\\WINDOWS\\system32\\SVR47NL.DLL"));
        // The file in use can be neither deleted nor scheduled, as the schedule is a link, so here
        // the same situation that succeeded in the first test ends in failure.
        ProgramRun run = RunProgram({kPurge47, "--unattended"}, Environment(), kTimeLimit);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "Uninstallation went wrong.\n");
    }
    EXPECT_EQ(content(), kept);

    ProgramRun restart = Admin({"restart"}, Gathered::OutputAndErrors);
    EXPECT_EQ(restart.exitCode, 1) << restart.output;
    EXPECT_THAT(restart.output, testing::HasSubstr("pending-deletions is a symbolic link"));
    EXPECT_EQ(content(), kept);

    // Second case: the schedule's name is free again, but now the folder holding it is the link.
    // The restart has to refuse this too, and the last check shows that nothing was created
    // through the link.
    std::filesystem::remove(root_ / "system" / "pending-deletions");
    std::filesystem::rename(root_ / "system", root_ / "elsewhere");
    std::filesystem::create_directory_symlink(root_ / "elsewhere", root_ / "system");
    ProgramRun linkedFolder = Admin({"restart"}, Gathered::OutputAndErrors);
    EXPECT_EQ(linkedFolder.exitCode, 1) << linkedFolder.output;
    EXPECT_THAT(linkedFolder.output, testing::HasSubstr("system is a symbolic link"));
    EXPECT_FALSE(std::filesystem::exists(root_ / "elsewhere" / "pending-deletions"));
}

TEST_F(EndToEndTest, ARestartRecordThatIsALinkIsNotWritten) {
    Install();
    auto precious = root_ / "precious.txt";
    const std::string kept = "the person's own lines\n";
    std::ofstream(precious) << kept;
    std::filesystem::create_directories(root_ / "system");
    // Only the record of restart requests is a link here, so the uninstall can finish. The exit
    // code stays 0 and the failed request shows only as an extra line of output.
    std::filesystem::create_symlink(precious, root_ / "system" / "restart-requests.jsonl");

    ProgramRun run =
        RunProgram({kPurge47, "--unattended", "--restart", "yes"}, Environment(), kTimeLimit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              "Uninstallation was completed.\nIs a computer rebooted?\n"
              "The restart could not be requested.\n");
    EXPECT_EQ(ReadFile(precious), kept);
    EXPECT_THAT(PackageLeftovers(), testing::IsEmpty()) << "the uninstallation itself went on";
}
