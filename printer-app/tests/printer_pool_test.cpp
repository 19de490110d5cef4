// A pool of printers on one computer, as its clients and its members see
// it: one IPP printer in front of several printers of the application,
// each job printed once on a member with prints left and no error.
#include "printer-app/printer_pool.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/pool_handoffs.h"
#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;
namespace fs = std::filesystem;

// The sanitizers make each print some twenty times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWorkShare = 4;
#else
constexpr int kWorkShare = 1;
#endif
// Prints of a job long enough to be caught printing.
constexpr int kLongJobCopies = 8 / kWorkShare;

TEST(PoolMembers, AreTheNamesTheDeviceUriLists) {
    struct Case {
        const char* uri;
        std::vector<std::string> members;
    } cases[] = {
        {"svr47-pool:/booth-a,booth-b", {"booth-a", "booth-b"}},
        {"svr47-pool:booth-a", {"booth-a"}},
        {"svr47-pool:///a,,b,", {"a", "b"}},
        {"svr47-pool:", {}},
        {"file:///tmp/a,b", {}},
        {"svr47-poolx:/a", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PoolMembersOf(c.uri), c.members) << (c.uri ? c.uri : "null");
    }
}

// The copy's name says which pool job a member's job prints; anything else
// is no copy.
TEST(PoolCopies, NameThePoolJobAndAttempt) {
    EXPECT_EQ(PoolCopyName(3, 41, 2, ".jpg"), "pool-3-41-2.jpg");
    struct Case {
        const char* file;
        std::optional<PoolHandoff> copy;
    } cases[] = {
        {"/spool/pool-3-41-2.jpg", PoolHandoff{3, 41, 0, 0, 2}},
        {"pool-1-1-1", PoolHandoff{1, 1, 0, 0, 1}},
        {"pool-3-41.jpg", std::nullopt},
        {"pool-0-41-1.jpg", std::nullopt},
        {"pool-3-41-x.jpg", std::nullopt},
        {"xpool-3-41-2.jpg", std::nullopt},
        {"p00003-j00041.jpg", std::nullopt},
        {"pool-99999999999-1-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PoolCopyOf(c.file), c.copy) << c.file;
}

// The record keeps what it was given; a line that is not a whole hand-over
// (a hand-edited or damaged file) is skipped, not guessed at.
TEST(PoolHandoffRecord, KeepsWholeHandoversOnly) {
    const fs::path folder = fs::temp_directory_path() / ("pool-record-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "pool-handoffs";
    const std::vector<PoolHandoff> handoffs{{3, 41, 1, 7, 1}, {3, 42, 2, 9, 2}};
    std::string error;
    ASSERT_TRUE(WriteHandoffRecord(file, handoffs, error)) << error;
    EXPECT_EQ(ReadHandoffRecord(file), handoffs);
    std::ofstream(file, std::ios::app)
        << "3 43 1 8\n3 44 1 8 1 9\n3 x 1 8 1\n0 45 1 8 1\n3 46 2 5 1\n";
    std::vector<PoolHandoff> expected = handoffs;
    expected.push_back({3, 46, 2, 5, 1});
    EXPECT_EQ(ReadHandoffRecord(file), expected);
    EXPECT_TRUE(ReadHandoffRecord(folder / "none").empty());
    fs::remove_all(folder);
}

class PrinterPoolTest : public PrinterAppTest {
  protected:
    // A printer of the application on a folder of its own, served by a
    // stand-in whose only unit has `printsLeft` of 700 and follows the prints.
    void AddMember(const std::string& name, int printsLeft) {
        fs::create_directories(Devices() / name);
        ASSERT_EQ(
            Run(kBin + "/svr47 admin add-printer " + name +
                " --driver 'TREMONTANE SVR47D' --port USB00" + std::to_string(members_.size() + 2)),
            0)
            << output_;
        ASSERT_EQ(
            Run(kApp + " add -d " + name + " -m svr47d -v file://" + (Devices() / name).string()),
            0)
            << output_;
        members_.push_back(std::make_unique<Child>(
            std::vector<std::string>{kBin + "/svr47", "printer-sim", name, "--upper",
                                     "700:" + std::to_string(printsLeft), "--lower", "none",
                                     "--device", (Devices() / name).string()},
            env_, root_ / (name + "-sim.out")));
    }

    std::string PoolUri() const {
        return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/booth";
    }

    // The job names printed in a member's folder, one per print file.
    std::vector<std::string> Printed(const std::string& member) {
        std::vector<std::string> names;
        static const std::regex kFile("[0-9]{5}-(.+)\\.prn");
        for (const auto& entry : fs::directory_iterator(Devices() / member)) {
            std::smatch match;
            const std::string file = entry.path().filename().string();
            if (std::regex_match(file, match, kFile)) names.push_back(match[1]);
        }
        return names;
    }

    std::string SimOutput(const std::string& member) {
        std::ifstream in(root_ / (member + "-sim.out"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Sends a Print-Job to the pool; the job's id.
    int SubmitToPool(const fs::path& photo, const std::string& name,
                     const std::string& attributes) {
        fs::path test = WritePrintTest("image/jpeg", name, attributes);
        EXPECT_EQ(
            Run("ipptool -t -f " + Quote(photo.string()) + " " + PoolUri() + " " + test.string()),
            0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        return at == std::string::npos ? 0 : std::stoi(output_.substr(at + 19));
    }

    std::string PoolJobState(int job) {
        Run("ipptool -t -d job-id=" + std::to_string(job) + " " + PoolUri() + " " +
            Quote(kIpp + "job-state.test"));
        return output_;
    }

    // Waits until the job has ended; its state.
    std::string WaitForPoolJob(int job, std::chrono::seconds limit = 60s) {
        static const std::regex kEnded("job-state \\(enum\\) = (completed|aborted|canceled)");
        auto end = std::chrono::steady_clock::now() + limit;
        std::string state;
        while (std::chrono::steady_clock::now() < end) {
            state = PoolJobState(job);
            if (std::regex_search(state, kEnded)) return state;
            std::this_thread::sleep_for(100ms);
        }
        return "not ended: " + state;
    }

    // The prints of the job named `name` across the members' folders (a
    // print again of the same member job takes a name with "-N").
    int TimesPrinted(const std::string& name, const std::vector<std::string>& members) {
        const std::regex file("[0-9]{5}-" + name + "(-[0-9]+)?\\.prn");
        int times = 0;
        for (const std::string& member : members) {
            for (const auto& entry : fs::directory_iterator(Devices() / member))
                times += std::regex_match(entry.path().filename().string(), file);
        }
        return times;
    }

    // Waits until a member's device has the first print of a job coming.
    bool WaitUntilAMemberPrints(const std::vector<std::string>& members) {
        constexpr std::uintmax_t kOnePrint = 10'000'000;
        auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& member : members) {
                for (const auto& entry : fs::directory_iterator(Devices() / member)) {
                    std::error_code ec;
                    if (entry.path().filename().string().front() == '.' &&
                        fs::file_size(entry.path(), ec) > kOnePrint) {
                        return true;
                    }
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    int HandOvers() {
        const std::string log = ServerLog();
        int count = 0;
        for (auto at = log.find("Handed to "); at != std::string::npos;
             at = log.find("Handed to ", at + 1)) {
            ++count;
        }
        return count;
    }

    // Kills the server as soon as it has handed a job on, and starts it again.
    void KillRightAfterTheNextHandOver() {
        const int before = HandOvers();
        auto end = std::chrono::steady_clock::now() + 30s;
        while (HandOvers() == before && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(HandOvers(), before) << "no job was handed on after the restart";
        ASSERT_TRUE(server_->Signal(SIGKILL, 5s));
        ASSERT_NO_FATAL_FAILURE(StartServer());
    }

    std::vector<std::unique_ptr<Child>> members_;
};

TEST_F(PrinterPoolTest, TenJobsPrintOnceEachAndNoneOnTheMemberThatRanOut) {
    ASSERT_NO_FATAL_FAILURE(AddMember("booth-a", 3));
    ASSERT_NO_FATAL_FAILURE(AddMember("booth-b", 50));
    ASSERT_EQ(Run(kApp + " add -d booth -m svr47d -v svr47-pool:/booth-a,booth-b"), 0) << output_;
    std::this_thread::sleep_for(500ms);  // the stand-ins have written RemainPaper
    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(600, 400), {});
    std::vector<int> jobs;
    for (int i = 1; i <= 10; ++i) {
        fs::path test = WritePrintTest("image/jpeg", "photo-" + std::to_string(i), "");
        ASSERT_EQ(
            Run("ipptool -t -f " + Quote(jpeg.string()) + " " + PoolUri() + " " + test.string()), 0)
            << output_;
        auto at = output_.find("job-id (integer) = ");
        ASSERT_NE(at, std::string::npos) << output_;
        jobs.push_back(std::stoi(output_.substr(at + 19)));
    }
    for (int job : jobs) {
        std::string state;
        for (int i = 0; i < 600; ++i) {
            Run("ipptool -t -d job-id=" + std::to_string(job) + " " + PoolUri() + " " +
                Quote(kIpp + "job-state.test"));
            state = output_;
            if (state.find("job-state (enum) = completed") != std::string::npos ||
                state.find("job-state (enum) = aborted") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        EXPECT_NE(state.find("job-impressions-completed (integer) = 1"), std::string::npos)
            << state;
        EXPECT_NE(state.find("Printed on booth-"), std::string::npos) << state;
    }
    // A job's file is named when its device closes, which may come after the
    // job has completed.
    std::vector<std::string> a, b;
    std::map<std::string, int> times;
    for (int i = 0; i < 100 && times.size() < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        a = Printed("booth-a"), b = Printed("booth-b");
        times.clear();
        for (const auto& name : a) ++times[name];
        for (const auto& name : b) ++times[name];
    }
    std::this_thread::sleep_for(300ms);  // the stand-ins take the last prints
    EXPECT_EQ(times.size(), 10u);
    for (const auto& [name, count] : times) EXPECT_EQ(count, 1) << name;
    // The first member, the first choice, took jobs while it had prints left
    // and none after it reported paper empty.
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(SimOutput("booth-a").find("with no prints left"), std::string::npos)
        << SimOutput("booth-a");
}

// The server killed while members print, and again right after a hand-over
// (the member's job just made, or waiting for its turn): at each next start
// the pool follows what its members have, and every job prints exactly once
// and ends completed with its prints (or, where a member had just ended it,
// ends saying that whether it printed is not known), never twice.
TEST_F(PrinterPoolTest, AKillAtAnyPointOfAHandOverPrintsEveryJobOnce) {
    const std::vector<std::string> members{"booth-a", "booth-b"};
    ASSERT_NO_FATAL_FAILURE(AddMember("booth-a", 50));
    ASSERT_NO_FATAL_FAILURE(AddMember("booth-b", 50));
    ASSERT_EQ(Run(kApp + " add -d booth -m svr47d -v svr47-pool:/booth-a,booth-b"), 0) << output_;
    std::this_thread::sleep_for(500ms);  // the stand-ins have written RemainPaper
    fs::path large = root_ / "large.jpg", small = root_ / "small.jpg";
    WriteJpeg(large.string(), TestPhoto(1200, 1800), {});
    WriteJpeg(small.string(), TestPhoto(600, 400), {});
    const std::string media = "  ATTR keyword media na_index-4x6_4x6in\n";
    struct Sent {
        std::string name;
        int copies;
        int id;
    };
    std::vector<Sent> sent;
    for (int i = 1; i <= 8; ++i) {
        const bool isLong = i <= 3 || i == 6;
        const int copies = isLong ? kLongJobCopies : 1;
        const std::string name = (isLong ? "long-" : "short-") + std::to_string(i);
        const int id =
            SubmitToPool(isLong ? large : small, name,
                         media + "  ATTR integer copies " + std::to_string(copies) + "\n");
        ASSERT_GT(id, 0);
        sent.push_back({name, copies, id});
    }

    ASSERT_TRUE(WaitUntilAMemberPrints(members));
    ASSERT_TRUE(server_->Signal(SIGKILL, 5s));
    ASSERT_NO_FATAL_FAILURE(StartServer());

    ASSERT_NO_FATAL_FAILURE(KillRightAfterTheNextHandOver());

    std::vector<std::string> states;
    for (const Sent& job : sent) states.push_back(WaitForPoolJob(job.id));
    std::this_thread::sleep_for(300ms);  // nothing is printed late
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(sent[i].name);
        const std::string& state = states[i];
        const int printed = TimesPrinted(sent[i].name, members);
        // A member's job that had ended when the server was killed, before
        // its end was saved, may have printed: it ends saying so, and is not
        // printed again. Every other job prints once, with all its prints.
        if (state.find("whether it printed is not known") != std::string::npos) {
            EXPECT_NE(state.find("job-state (enum) = aborted"), std::string::npos) << state;
            EXPECT_LE(printed, 1);
            continue;
        }
        EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
        EXPECT_NE(
            state.find("job-impressions-completed (integer) = " + std::to_string(sent[i].copies)),
            std::string::npos)
            << state;
        EXPECT_EQ(printed, 1);
    }
}

}  // namespace
