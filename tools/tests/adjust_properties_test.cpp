// End to end: `svr47 properties` worked through control requests edits the
// fine curves and the colour adjustment, saves an adjust file and writes the
// record; `svr47 adjust show` reads the file back and `svr47 print` prints
// the record differently from the defaults.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/devmode.h"
#include "common/tone_curves.h"
#include "tools/tests/shell_run.h"
#include "ui/ui_resources.h"

// Drives a child process through files alone: PropertiesRun spawns the program with its own store,
// drops requests into a control folder and learns what happened by rereading a trace file. The
// fixture supplies a scratch folder holding the starting record, base.dm. The test's steps depend
// on order: each waits for the trace to show that a window or control is ready before the next
// request uses it, and out.dm is read after waiting for the program to exit. Expected curves and
// tables are computed in this process with the curve library and compared with what the program
// wrote.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kSheet[] = "\"SVR47D Document Properties\"";
constexpr char kFine[] = "\"Fine Adjust\"";
constexpr char kSaveDialog[] = "\"Save Color Adjust file\"";

// A file that cannot be opened reads as an empty string; the polling below relies on this until
// the program has made its trace.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hands back only the output, so callers judge a command by that text or by the files it leaves.
std::string RunCommand(const std::string& command) {
    return test_support::RunShell(command).output;
}

// One run of `svr47 properties` with its control folder and trace.
class PropertiesRun {
  public:
    explicit PropertiesRun(const fs::path& dir) : dir_(dir) {
        fs::create_directories(dir / "control");
        fs::create_directories(dir / "store");
        std::vector<std::string> env = {"SVR47_ROOT=" + (dir / "store").string(),
                                        "SVR47_UI_CONTROL=" + (dir / "control").string(),
                                        "SVR47_UI_TRACE=" + (dir / "trace").string()};
        // Inherited SVR47_ variables are left out, so settings of the calling shell can neither
        // duplicate nor override the three above.
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "SVR47_", 6) != 0) env.emplace_back(*e);
        }
        // The pointer arrays refer to the strings in env and args, so neither vector may change
        // between here and the spawn. Both arrays must end in a null pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = SVR47_BIN_DIR "/svr47";
        std::string base = (dir / "base.dm").string(), out = (dir / "out.dm").string();
        std::vector<std::string> args = {program, "properties", "--devmode", base, "-o", out};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    }
    ~PropertiesRun() {
        // Kills a program still running because an assertion left the test early. The test for a
        // positive id matters: kill with id 0 would signal the test's own process group.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Sends one request and waits until the program has carried it out. A
    // request that found no window yet (the page or dialog is still being
    // made) is sent again.
    void Request(const std::string& line) {
        std::string taken = "control ";
        taken += line;
        // The trace only grows, so a request counts as taken when its line appears more often than
        // taken_ remembers for the same text. That lets an identical request be sent twice and
        // still be waited for.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Counted before sending, so that a quick refusal is not mistaken for an old one.
            std::size_t unmatched = Count("control unmatched");
            Send(line);
            for (int i = 0; i < 1000; ++i) {
                if (Count(taken) > taken_[line]) {
                    ++taken_[line];
                    return;
                }
                // A new refusal ends the wait at once and leads to a resend; without one, the wait
                // is 1000 polls of 20 ms, about 20 seconds.
                if (Count("control unmatched") > unmatched) break;
                std::this_thread::sleep_for(20ms);
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "not taken: " << line;
    }
    void Send(const std::string& line) {
        fs::path temp = dir_ / "control" / ".request";
        // The temporary stream closes at the end of this statement, so the text is complete before
        // the rename. Renaming within one folder is atomic, and the running number keeps a request
        // from replacing one still pending.
        std::ofstream(temp) << line << "\n";
        std::string name = "r";
        name += std::to_string(++count_);
        fs::rename(temp, dir_ / "control" / name);
    }
    // How often `text` is in the trace.
    std::size_t Count(const std::string& text) const {
        std::string trace = ReadAll(dir_ / "trace");
        std::size_t n = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos;
             at = trace.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    // Waits until a trace line matches `pattern`; returns the match.
    std::string WaitFor(const std::string& pattern) {
        // Searches the whole trace from its start, so a line written before the call also matches.
        // Where a control id could occur in several windows, the pattern therefore needs the
        // window's handle. After 20 seconds the result is empty.
        std::regex re(pattern);
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
            std::string trace = ReadAll(dir_ / "trace");
            std::smatch match;
            if (std::regex_search(trace, match, re)) return match.str();
        }
        return "";
    }
    int Exit() {
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(20ms);
        }
        pid_ = 0;
        // A program ended by a signal gives -1, which no exit code can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    fs::path dir_;
    pid_t pid_ = 0;
    int count_ = 0;
    std::map<std::string, std::size_t> taken_;
};

// The curves the same edits give through the curve library: "Each color
// adj." on, a press on the red curve at (128, 128) dragged up to output 180.
PDFineAdjust ExpectedFine() {
    PDFineAdjust fine;
    ResetFineAdjust(fine);
    fine.fineOn = 1;
    fine.eachColor = 1;
    PDToneCurves curves;
    curves.SetFine(fine);
    // Channel 0 is red. The press adds a point at (128, 128) and the move lifts it to 180 at the
    // same input, so the point outputs become 0, 180, 255.
    curves.InsertPoint(0, 128, 128);
    curves.MovePoint(0, 128, 128, 180);
    curves.RebuildChannel(0);
    curves.GetFine(fine);
    return fine;
}

PDDevMode RecordAt(const fs::path& path) {
    std::string bytes = ReadAll(path);
    PDDevMode record{};
    EXPECT_EQ(bytes.size(), kDevModeSize) << path;
    // Copied only at the exact size; otherwise the caller gets a zeroed record along with the
    // reported failure.
    if (bytes.size() == kDevModeSize) std::memcpy(&record, bytes.data(), kDevModeSize);
    return record;
}

class AdjustPropertiesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-adjust-e2e-XXXXXX").string();
        // mkdtemp replaces the X's in the string itself, so afterwards pattern is the folder's
        // path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        RunCommand(std::string(SVR47_BIN_DIR "/svr47 settings defaults -o ") +
                   (dir_ / "base.dm").string());
    }
    // The PropertiesRun is local to the test body, so its process is dealt with before the folder
    // goes.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A grey page printed with the edited record (out.dm) differs from the same
// page printed with the record the sheet began with (base.dm), at the same size.
void ExpectTheAdjustedRecordPrintsOtherwise(const fs::path& dir) {
    std::ofstream(dir / "ramp.ppm", std::ios::binary) << "P6\n16 8\n255\n"
                                                      << std::string(16 * 8 * 3, '\x80');
    std::string print = SVR47_BIN_DIR "/svr47 print ";
    RunCommand(print + "--devmode " + (dir / "base.dm").string() + " " +
               (dir / "ramp.ppm").string() + " -o " + (dir / "plain.prn").string());
    RunCommand(print + "--devmode " + (dir / "out.dm").string() + " " +
               (dir / "ramp.ppm").string() + " -o " + (dir / "adjusted.prn").string());
    std::string plain = ReadAll(dir / "plain.prn");
    std::string adjusted = ReadAll(dir / "adjusted.prn");
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.size(), adjusted.size());
    EXPECT_NE(plain, adjusted);
}

TEST_F(AdjustPropertiesTest, FineCurveGammaAndBrightnessReachTheRecordTheFileAndThePrint) {
    PropertiesRun run(dir_);
    ASSERT_FALSE(run.WaitFor("show text=\"SVR47D Document Properties\"").empty());
    run.Request(std::string("tab 2 ") + kSheet);
    run.Request(std::string("check 1091 1 ") + kSheet);  // Adjust
    ASSERT_FALSE(run.WaitFor("id=1076 enable 1").empty());
    run.Request(std::string("press 1076 ") + kSheet);  // Fine adjust...
    std::string fine = run.WaitFor("hwnd=(\\d+) create class=\"#32770\" text=\"Fine Adjust\"");
    ASSERT_FALSE(fine.empty());
    // Cuts the match at its first space: "hwnd=42 create ..." becomes "hwnd=42", and substr(5)
    // below leaves "42" for the parent= patterns.
    std::string fineHwnd = fine.substr(0, fine.find(' '));
    ASSERT_FALSE(run.WaitFor(fineHwnd + " show").empty());
    run.Request(std::string("check 1013 1 ") + kFine);  // Adjust
    ASSERT_FALSE(run.WaitFor("parent=" + fineHwnd.substr(5) + " id=1014 enable 1").empty());
    run.Request(std::string("check 1014 1 ") + kFine);  // Each color adj.: red is shown
    ASSERT_FALSE(run.WaitFor("parent=" + fineHwnd.substr(5) + " id=1018 enable 1").empty());
    // The editor sits at (19, 36): input 128 at column 147, output 128 at
    // row 163 and output 180 at row 111.
    run.Request(std::string("drag 147 163 147 111 ") + kFine);
    // Rows count downwards from output 255 at row 36, so row 111 means 255 - 75 = 180. Waiting for
    // this text shows that the drag has reached the curve before the dialog is closed.
    ASSERT_FALSE(run.WaitFor("id=1028 text \"180\"").empty());
    run.Request(std::string("press 1 ") + kFine);
    ASSERT_FALSE(run.WaitFor(fineHwnd + " hide").empty());
    run.Request(std::string("type 1152 \"2\" ") + kSheet);    // gamma R (Same ties G, B)
    run.Request(std::string("type 1149 \"-20\" ") + kSheet);  // brightness R
    run.Request(std::string("press 1079 ") + kSheet);         // Save...
    ASSERT_FALSE(run.WaitFor("show text=\"Save Color Adjust file\"").empty());
    fs::path saved = dir_ / "edit.svr";
    // dump() quotes and escapes the path, so it stays one argument whatever characters it holds.
    run.Request("file " + nlohmann::json(saved.string()).dump() + " " + kSaveDialog);
    ASSERT_FALSE(run.WaitFor("filedialog answer=").empty());
    run.Request(std::string("press 1 ") + kSheet);
    ASSERT_EQ(run.Exit(), 0);

    PDDevMode record = RecordAt(dir_ / "out.dm");
    // Only the red fields were typed; equal values for all three colours show that the tie carried
    // them over, while the untouched middle array stays 0.
    PDColorAdjust adjust{1, 1, 1, 1, {2, 2, 2}, {0, 0, 0}, {-20, -20, -20}};
    EXPECT_EQ(0, std::memcmp(&record.colorAdjust, &adjust, sizeof adjust));
    PDFineAdjust expectedFine = ExpectedFine();
    EXPECT_EQ(0, std::memcmp(&record.fineAdjust, &expectedFine, sizeof expectedFine));

    EXPECT_EQ(fs::file_size(saved), 2873u);
    auto shown = nlohmann::json::parse(
        RunCommand(std::string(SVR47_BIN_DIR "/svr47 adjust show --json ") + saved.string()));
    EXPECT_EQ(shown["colorAdjust"]["gamma"], nlohmann::json::array({2, 2, 2}));
    EXPECT_EQ(shown["colorAdjust"]["brightness"], nlohmann::json::array({-20, -20, -20}));
    EXPECT_EQ(shown["fineAdjust"]["channels"][0]["pointY"], nlohmann::json::array({0, 180, 255}));
    std::array<BYTE, kOutputTablesSize> tables{};
    // The expected tables are built here from the expected settings, not from the saved file, so a
    // wrong curve in the file cannot confirm itself. The module is needed until BuildOutputTables
    // returns.
    HMODULE module = CreateTableModule(UiResourceTable(), dir_ / "libSVR47NU.so");
    PDToneCurves curves(kInterfaceGamma);
    curves.BuildOutputTables(adjust, expectedFine, tables, module);
    FreeLibraryModule(module);
    const char* names[3] = {"red", "green", "blue"};
    for (int t = 0; t < 3; ++t) {
        // The tables lie end to end, 256 bytes each, so green (t = 1) is bytes 256 to 511.
        std::vector<int> expected(tables.begin() + t * 256, tables.begin() + (t + 1) * 256);
        EXPECT_EQ(shown["outputTables"][names[t]].get<std::vector<int>>(), expected) << names[t];
    }

    ExpectTheAdjustedRecordPrintsOtherwise(dir_);
}

}  // namespace
