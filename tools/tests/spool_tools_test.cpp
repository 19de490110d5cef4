// svr47 admin and svr47 printer-sim as a person runs them: clear one-line
// errors and exit codes for bad input, damaged files and refused deletions.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tests/shell_run.h"

namespace {

const std::string kSvr47 = std::string(SVR47_BIN_DIR) + "/svr47";

// Each test works on a store folder of its own, so job numbers and printers start from nothing and
// no test depends on another.
class SpoolToolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number and the test name together keep tests that run at the same time
        // apart.
        root_ = std::filesystem::temp_directory_path() /
                ("svr47-tools-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process number can come round again, so a folder left by an interrupted run is cleared
        // first.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Runs svr47 with `arguments` (bounded by timeout(1)); output and exit code.
    int Run(const std::string& arguments, std::string& output) {
        // The store is passed as --root after the arguments, so these must not end in an option
        // that still waits for its value.
        auto outcome = test_support::RunShell("timeout 20 " + kSvr47 + " " + arguments +
                                              " --root '" + root_.string() + "' 2>&1");
        // Replaces the text of the previous run, so `out` can be used again without clearing it.
        output = outcome.output;
        return outcome.status;
    }

    std::filesystem::path root_;
};

}  // namespace

TEST_F(SpoolToolsTest, AdminReportsRefusedOperationsInOneLine) {
    std::string out;
    // The order matters: the driver names the monitor and the printer names the driver. The
    // refused removals below rest on this chain.
    ASSERT_EQ(Run("admin add-monitor SVR47NL", out), 0) << out;
    ASSERT_EQ(Run("admin add-driver 'TREMONTANE SVR47D' --monitor SVR47NL", out), 0) << out;
    ASSERT_EQ(Run("admin add-printer Photo --driver 'TREMONTANE SVR47D' --port USB001", out), 0);
    struct Case {
        const char* arguments;
        const char* words;
    };
    // No case may change the store, because they share it and run one after another. Removing the
    // driver fails while Photo uses it, and removing the monitor fails while the driver uses it.
    // In the last case g is not a hexadecimal digit.
    const Case cases[] = {
        {"admin add-printer Photo --driver 'TREMONTANE SVR47D' --port USB002", "exists already"},
        {"admin add-printer Other --driver Nobody --port USB002", "no such printer driver"},
        {"admin remove-driver 'TREMONTANE SVR47D'", "in use by a printer"},
        {"admin remove-driver 'TREMONTANE SVR47D' --version 2", "no such printer driver"},
        {"admin remove-monitor SVR47NL", "in use by a driver"},
        {"admin remove-printer Nobody", "no printer named \"Nobody\""},
        {"admin job-status 99 printing", "no job 99"},
        {"admin set-data Photo RemainPaper --hex 0g", "not a hexadecimal byte string"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(Run(c.arguments, out), 0) << c.arguments;
        EXPECT_NE(out.find(c.words), std::string::npos) << c.arguments << " said: " << out;
    }
    ASSERT_EQ(Run("admin submit Photo", out), 0);
    // The store is new, so its first job gets number 1, and the output is the number alone for
    // scripts to read.
    EXPECT_EQ(out, "1\n");
    ASSERT_EQ(Run("admin job-status 1 printing printed", out), 0) << out;
    ASSERT_EQ(Run("admin list", out), 0);
    // The two states are combined bit by bit: printing is 0x10 and printed is 0x80, together 0x90.
    EXPECT_NE(out.find("1 on Photo \"document\" status 0x90 (printing printed)"), std::string::npos)
        << out;
}

TEST_F(SpoolToolsTest, DamagedStoreFileIsNamedNotCrashedOn) {
    // This is well-formed JSON whose printer has no driver entry, so the check of the contents has
    // to find it, not the JSON parser. The message gives the place as printers[0].driver.
    std::ofstream(root_ / "spool.json")
        << R"({"format":"svr47-spool","version":1,"nextJobId":1,)"
           R"("printers":[{"name":"P"}],"drivers":[],"monitors":[],"jobs":[]})";
    std::string out;
    EXPECT_EQ(Run("admin list", out), 1);
    EXPECT_NE(out.find("spool.json is damaged: printers[0].driver is missing"), std::string::npos)
        << out;
    // The same damage ends admin with code 1 but printer-sim with code 2.
    EXPECT_EQ(Run("printer-sim P --duration 0.1", out), 2);
    EXPECT_NE(out.find("is damaged"), std::string::npos) << out;
}

TEST_F(SpoolToolsTest, PrinterSimRefusesDamagedStatusScripts) {
    std::string out;
    ASSERT_EQ(Run("admin add-driver D", out), 0);
    ASSERT_EQ(Run("admin add-printer Photo --driver D --port USB001", out), 0);
    struct Case {
        const char* script;
        const char* words;
    };
    const Case cases[] = {
        {"2009 0x1A2B 1 0\n", "line 1: expected 5 numbers"},
        {"# comment\n2009 0x1A2B 1 0 1000\n2003 zero 1 0 1000\n", "line 3: the detail \"zero\""},
        {"2009 1 1 0 -5\n", "the hold milliseconds \"-5\""},
        {"99999999999 1 1 0 5\n", "the code \"99999999999\""},
        {"\n# nothing\n", "no status step"},
    };
    for (const auto& c : cases) {
        // Opening the file empties it, so nothing of the previous script remains.
        std::ofstream(root_ / "script") << c.script;
        EXPECT_EQ(
            Run("printer-sim Photo --duration 0.1 --script '" + (root_ / "script").string() + "'",
                out),
            2)
            << c.script;
        EXPECT_NE(out.find(c.words), std::string::npos) << c.script << " said: " << out;
    }
    EXPECT_EQ(Run("printer-sim Photo --duration 0.1 --script /nonexistent/script", out), 2);
    EXPECT_NE(out.find("cannot read the status script"), std::string::npos) << out;
    EXPECT_EQ(Run("printer-sim Nobody --duration 0.1", out), 2);
    EXPECT_NE(out.find("no printer named"), std::string::npos) << out;
    // A capacity of 0 is refused, even though a remaining count follows it.
    EXPECT_EQ(Run("printer-sim Photo --duration 0.1 --upper 0:5", out), 2);
}

TEST_F(SpoolToolsTest, PrinterSimWritesRemainPaperForBothUnits) {
    std::string out;
    ASSERT_EQ(Run("admin add-driver D", out), 0);
    ASSERT_EQ(Run("admin add-printer Photo --driver D --port USB001", out), 0);
    // The simulator has exited before the list is read, so the value must have been saved in the
    // store.
    ASSERT_EQ(Run("printer-sim Photo --duration 0.1 --upper 680:400 --lower none", out), 0) << out;
    ASSERT_EQ(Run("admin list", out), 0);
    // Upper: capacity 680 (0x02A8) low, remaining 400 (0x0190) high; lower: no information.
    EXPECT_NE(out.find("RemainPaper=a8029001ffffffff"), std::string::npos) << out;
}
