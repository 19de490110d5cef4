// svr47 properties end to end: the real program with the real interface
// library, worked through control requests while it runs, read through its
// trace.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tests/shell_run.h"

namespace {

namespace fs = std::filesystem;
// The quotation marks belong to the text: the trace prints the title in them, and requests name
// their window the same way.
const std::string kSheet = "\"SVR47D Document Properties\"";
// Starts with a space because it is appended directly to a request. It must stay below kSheet,
// since constants of one file are initialised in order of definition.
const std::string kOnSheet = " " + kSheet;

// Gives each test its own folder for store, trace and control requests. A test learns what the
// running program does only by polling the trace file, and acts on it only through files put in
// the control folder.
class PropertiesCommandTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-properties-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        fs::create_directories(folder_ / "control");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs svr47 with the folder's store, trace and control folder.
    int Run(const std::string& arguments, std::string& output) {
        // The cd makes file names in the arguments relative to the test folder. The timeout ends a
        // sheet that nobody closes after 60 seconds, which gives a non-zero status and lets the
        // waiting thread finish.
        std::string command = "cd '" + folder_.string() + "' && SVR47_ROOT='" +
                              (folder_ / "root").string() + "' SVR47_UI_TRACE='" +
                              (folder_ / "trace").string() + "' SVR47_UI_CONTROL='" +
                              (folder_ / "control").string() +
                              "' timeout 60 " SVR47_BIN_DIR "/svr47 " + arguments + " 2>&1";
        auto outcome = test_support::RunShell(command);
        // Appends instead of replacing, so a test that needs the text of one run alone must pass
        // an empty string.
        output += outcome.output;
        return outcome.status;
    }
    // Reads the whole file anew on each call; before the program has created it, the result is
    // empty.
    std::string Trace() const {
        std::ifstream in(folder_ / "trace");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls for about 20 seconds (1000 times 20 ms). It searches the trace from its start, so a
    // line written before the call also satisfies it.
    bool WaitForTrace(const std::string& needle) const {
        for (int i = 0; i < 1000; ++i) {
            if (Trace().find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::size_t Count(const std::string& needle) const {
        std::string trace = Trace();
        std::size_t count = 0;
        // Goes on one character after each match, so overlapping matches count too.
        for (auto at = trace.find(needle); at != std::string::npos; at = trace.find(needle, at + 1))
            ++count;
        return count;
    }
    // Writes one request file the way a person's tool does: hidden, then renamed.
    void Send(const std::string& line) {
        fs::path hidden = folder_ / "control" / ".request";
        // The temporary stream closes at the end of this statement, so the line is completely
        // written before the rename makes the request visible.
        std::ofstream(hidden) << line << "\n";
        std::string name = std::to_string(++requests_);
        name.insert(0, 1, 'r');
        fs::rename(hidden, folder_ / "control" / name);
    }
    // Sends one request and waits until the program has carried it out. A
    // request that found no window yet (a page still being made, on a busy
    // machine) is sent again.
    void Request(const std::string& line) {
        const std::string taken = "control " + line;
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Both counts are taken before sending. Taken afterwards, they could already include a
            // quick answer, and the loop would wait for a second one.
            std::size_t unmatched = Count("control unmatched"), before = Count(taken);
            Send(line);
            for (int i = 0; i < 1000; ++i) {
                if (Count(taken) > before) return;
                // Leaves the waiting loop early, and the request is sent again after a pause of
                // 100 ms.
                if (Count("control unmatched") > unmatched) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Does not end the test: the caller goes on with its next request, so the sheet can still
        // be closed.
        ADD_FAILURE() << "not taken: " << line;
    }
    // Runs the sheet on a thread while `drive` works it.
    template <typename Drive>
    int Sheet(const std::string& arguments, Drive drive, std::string& output) {
        int status = -1;
        std::thread runner([&] { status = Run("properties " + arguments, output); });
        // Must not leave the function on failure: destroying a thread that was not joined ends the
        // whole test program.
        EXPECT_TRUE(WaitForTrace("show text=" + kSheet));
        drive();
        runner.join();
        return status;
    }

    fs::path folder_;
    // Counts up for the whole test, so request files are named r1, r2 and so on, and no name is
    // used twice.
    int requests_ = 0;
};

}  // namespace

TEST_F(PropertiesCommandTest, ChoicesOnBothPagesReachTheWrittenRecord) {
    std::string out;
    ASSERT_EQ(Run("settings defaults -o in.bin", out), 0) << out;
    const std::string& W = kOnSheet;
    int status = Sheet(
        "--devmode in.bin -o out.bin",
        [&] {
            // The requests before `tab 1` work the opening page, and those after it the second
            // page. Each choice is checked below in the written record, for example the 3 typed
            // into 1004 as dmCopies.
            Request("choose 1000 1" + W);  // 13x18 (5x7")
            Request("check 1002 1" + W);
            Request("type 1004 \"3\"" + W);
            Request("tab 1" + W);
            Request("check 1073 1" + W);
            // The finish changes the speed list: choose from the new one.
            ASSERT_TRUE(WaitForTrace("id=1082 enable 1"));
            // Chosen by its text, not its position, because the list has just changed.
            Request("choose 1079 \"SuperFine\"" + W);
            Request("check 1056 1" + W);
            // Button 1 is the Windows identifier for OK and 2 the one for Cancel. The sheet then
            // ends with status 0 or 2.
            Request("press 1" + W);
        },
        out);
    ASSERT_EQ(status, 0) << out;
    std::string shown;
    ASSERT_EQ(Run("settings show --json out.bin", shown), 0) << shown;
    // The text also holds standard error, so parsing starts at the first brace.
    auto json = nlohmann::json::parse(shown.substr(shown.find('{')));
    EXPECT_EQ(json["paperCode"], 504) << shown;
    EXPECT_EQ(json["dmOrientation"], 2) << shown;
    EXPECT_EQ(json["dmCopies"], 3) << shown;
    EXPECT_EQ(json["printSpeed"], 1) << shown;
    EXPECT_EQ(json["printFinish"], 1) << shown;
    EXPECT_EQ(json["colorCorrection"], 1) << shown;
}

TEST_F(PropertiesCommandTest, CancelWritesNothing) {
    std::string out;
    int status = Sheet(
        "-o out.bin", [&] { Request("press 2" + kOnSheet); }, out);
    EXPECT_EQ(status, 2) << out;
    EXPECT_FALSE(fs::exists(folder_ / "out.bin"));
}

TEST_F(PropertiesCommandTest, WithoutPermissionOnlyAboutStaysEnabled) {
    std::string out;
    int status = Sheet(
        "--no-permission -o out.bin", [&] { Request("key escape" + kOnSheet); }, out);
    EXPECT_EQ(status, 2) << out;
    // Read after the program has ended, so the absence of a line for 1003 is final.
    std::string trace = Trace();
    for (int id : {1000, 1001, 1002, 1004, 1005, 1008, 1009})
        EXPECT_NE(trace.find("id=" + std::to_string(id) + " enable 0"), std::string::npos) << id;
    EXPECT_EQ(trace.find("id=1003 enable 0"), std::string::npos) << "About stays enabled";
}

TEST_F(PropertiesCommandTest, TheLowerGaugeShowsWhatThePrinterReports) {
    std::string out;
    ASSERT_EQ(Run("admin add-monitor SVR47NL", out), 0) << out;
    ASSERT_EQ(Run("admin add-driver 'TREMONTANE SVR47D' --monitor SVR47NL", out), 0) << out;
    ASSERT_EQ(Run("admin add-printer SVR47D --driver 'TREMONTANE SVR47D' --port USB001", out), 0)
        << out;
    // The simulator has ended before the sheet opens, so the 400 pages must come from what it left
    // in the store.
    ASSERT_EQ(Run("printer-sim SVR47D --lower 680:400 --duration 1", out), 0) << out;
    int status = Sheet(
        "",
        [&] {
            ASSERT_TRUE(WaitForTrace("id=1034 text \" 400 pages\""));
            ASSERT_TRUE(WaitForTrace(" bitmap x="));
            Request("press 2" + kOnSheet);
        },
        out);
    EXPECT_EQ(status, 2) << out;
}

TEST_F(PropertiesCommandTest, CapabilitiesAndTheJobCheckComeFromTheLibrary) {
    std::string out;
    ASSERT_EQ(Run("capabilities --json", out), 0) << out;
    // Parses the whole text, so this must be the first run that writes into `out`.
    auto json = nlohmann::json::parse(out);
    EXPECT_EQ(json["DC_PAPERS"]["result"], 11);
    EXPECT_EQ(json["DC_MINEXTENT"]["width"], 520);
    EXPECT_EQ(json["DC_MAXEXTENT"]["length"], 2320);
    // -1 is how DeviceCapabilities answers for a capability that is not supported.
    EXPECT_EQ(json["DC_MANUFACTURER"]["result"], -1);

    ASSERT_EQ(Run("settings defaults -o good.bin", out), 0) << out;
    std::string verdict;
    EXPECT_EQ(Run("settings check good.bin", verdict), 0) << verdict;
    std::vector<char> bytes(2364);
    std::ifstream(folder_ / "good.bin", std::ios::binary).read(bytes.data(), 2364);
    // The scale is a 16-bit number at byte 84, low byte first, so 24 and 0 make 24, one below the
    // smallest scale of 25. All other bytes stay valid.
    bytes[84] = 24;  // dmScale
    bytes[85] = 0;
    std::ofstream(folder_ / "bad.bin", std::ios::binary).write(bytes.data(), 2364);
    // Run appends, so the first verdict has to go before the second is searched.
    verdict.clear();
    EXPECT_EQ(Run("settings check bad.bin", verdict), 1);
    EXPECT_NE(verdict.find("bad.bin: Invalid scale factor."), std::string::npos) << verdict;
}

namespace {

// A 600 x 400 photo: a red left half and a blue right half.
void WriteHalvesPhoto(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n600 400\n255\n";
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) out << (x < 300 ? "\xC8\x28\x28" : "\x28\x28\xC8");
}

}  // namespace

// The proof of the person's photo stands beside the sheet and is made again
// from the sheet's record when Apply hands it over.
TEST_F(PropertiesCommandTest, TheProofBesideTheSheetIsRedrawnOnApply) {
    WriteHalvesPhoto(folder_ / "photo.ppm");
    const std::string proofText = "id=100 text ";
    const std::string proofPicture = " bitmap x=0 y=0 w=420 h=474";
    std::string out;
    int status = Sheet(
        "--photo photo.ppm -o out.bin",
        [&] {
            ASSERT_TRUE(WaitForTrace("show text=\"Proof of photo.ppm\""));
            ASSERT_TRUE(WaitForTrace(proofText + "\"10x15 (4x6\\\"), portrait: the print"));
            ASSERT_TRUE(WaitForTrace(proofPicture));
            const std::size_t pictures = Count(proofPicture);
            Request("choose 1000 1" + kOnSheet);  // 13x18 (5x7")
            Request("check 1002 1" + kOnSheet);   // landscape
            Request("press 12321" + kOnSheet);    // Apply
            EXPECT_TRUE(WaitForTrace(proofText + "\"13x18 (5x7\\\"), landscape: the print"));
            for (int i = 0; i < 500 && Count(proofPicture) <= pictures; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_GT(Count(proofPicture), pictures);
            Request("press 1" + kOnSheet);
        },
        out);
    EXPECT_EQ(status, 0) << out;
}

// A change a page hands over as it reports it (the paper list) redraws the
// proof before any Apply; one it takes in when it is left (the orientation)
// redraws it on the next tab. The sheet stays as it was: Apply still to be
// pressed, Cancel writing nothing.
TEST_F(PropertiesCommandTest, TheProofFollowsEachChangeWithoutApplyingIt) {
    WriteHalvesPhoto(folder_ / "photo.ppm");
    const std::string proofText = "id=100 text ";
    std::string out;
    int status = Sheet(
        "--photo photo.ppm -o out.bin",
        [&] {
            ASSERT_TRUE(WaitForTrace(proofText + "\"10x15 (4x6\\\"), portrait: the print"));
            Request("choose 1000 1" + kOnSheet);  // 13x18 (5x7")
            EXPECT_TRUE(WaitForTrace(proofText + "\"13x18 (5x7\\\"), portrait: the print"));
            Request("check 1002 1" + kOnSheet);  // landscape
            Request("tab 1" + kOnSheet);
            EXPECT_TRUE(WaitForTrace(proofText + "\"13x18 (5x7\\\"), landscape: the print"));
            EXPECT_EQ(Count("id=12321 enable 0"), 0u) << "the preview applied the sheet";
            Request("press 2" + kOnSheet);  // Cancel
        },
        out);
    EXPECT_EQ(status, 2) << out;
    EXPECT_FALSE(fs::exists(folder_ / "out.bin"));
}

// Without the driver's data files there is no proof, and the window says why.
TEST_F(PropertiesCommandTest, AProofWithoutDataFilesNamesTheMissingFile) {
    WriteHalvesPhoto(folder_ / "photo.ppm");
    fs::create_directory(folder_ / "driver");
    for (const char* library : {"libSVR47NU.so", "libSVR47NK.so"}) {
        fs::copy_file(fs::path(SVR47_DRIVER_DIR) / library, folder_ / "driver" / library);
    }
    std::string out;
    int status = Sheet(
        "--photo photo.ppm --driver driver -o out.bin",
        [&] {
            EXPECT_TRUE(WaitForTrace("id=100 text \"No proof: SVR47L01.LUT in "));
            Request("press 2" + kOnSheet);
        },
        out);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(Trace().find("SVR47S01.CPC in"), std::string::npos);
}
