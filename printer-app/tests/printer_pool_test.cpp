// A pool of printers on one computer, as its clients and its members see
// it: one IPP printer in front of several printers of the application,
// each job printed once on a member with prints left and no error.
#include "printer-app/printer_pool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;
namespace fs = std::filesystem;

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

}  // namespace
