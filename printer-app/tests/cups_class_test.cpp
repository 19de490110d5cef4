// Printers of several computers pooled by CUPS: two instances of the
// application, each in a network namespace of its own (a computer of the
// shop) reached over a veth pair, and a cupsd with a class over their
// driverless queues. One instance stops while the class prints: every job
// still prints, on the other, and none twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;
namespace fs = std::filesystem;

// One computer of the shop: a network namespace with an address the host
// reaches, and the application serving its printer there.
struct Computer {
    std::unique_ptr<Child> holder;  // keeps the namespace
    std::unique_ptr<Child> server;
    std::string link, address;
    fs::path state, devices;
    int port = 0;

    std::string NetNs() const { return "/proc/" + std::to_string(holder->Pid()) + "/ns/net"; }
    std::string QueueUri() const {
        return "ipp://" + address + ":" + std::to_string(port) + "/ipp/print/svr47";
    }
};

// SetUp() brings up cupsd only. Each test adds its computers through AddComputer(), and TearDown()
// takes down whatever got into computers_, which may be nothing after a skip or an early failure.
class CupsClassTest : public PrinterAppTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrinterAppTest::SetUp());
        if (Run("ip link show lo") != 0) GTEST_SKIP() << "no ip command: " << output_;
        // CUPS runs its filters and backends under another user, who must be able to enter and
        // read this folder.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
        cups_ = "-h 127.0.0.1:" + std::to_string(StartCupsd(root_ / "cups", env_, cupsd_));
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = Run("lpstat " + cups_ + " -r") == 0;
        }
        ASSERT_TRUE(up) << output_;
    }

    void TearDown() override {
        for (Computer& computer : computers_) {
            // The application ends first, while its namespace and link still exist. Deleting the
            // host's end of a veth pair removes the other end too, and the holder goes last
            // because it keeps the namespace alive.
            computer.server.reset();
            Run("ip link del " + computer.link);
            computer.holder.reset();
        }
        PrinterAppTest::TearDown();
    }

    // Computer `n` (1, 2, ...) with its own instance of the application.
    void AddComputer(int n) {
        Computer c;
        const int net = 20 + getpid() % 200;
        c.link = "s47h" + std::to_string(n) + "-" + std::to_string(getpid() % 100000);
        c.address = "10." + std::to_string(net) + "." + std::to_string(n) + ".2";
        const std::string host = "10." + std::to_string(net) + "." + std::to_string(n) + ".1";
        c.holder = std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/unshare", "-n", "--", "/bin/sleep", "600"}, env_,
            root_ / ("ns" + std::to_string(n) + ".out"));
        bool ready = false;
        for (int i = 0; i < 50 && !ready; ++i) {
            std::this_thread::sleep_for(50ms);
            // Until unshare has done its work, the child still shares the test's namespace and
            // both links read the same. Going on too early would put the peer end on the host.
            ready = fs::read_symlink(c.NetNs()) != fs::read_symlink("/proc/self/ns/net");
        }
        ASSERT_TRUE(ready);
        const std::string inside = "nsenter --net=" + c.NetNs() + " ";
        const std::string peer = "s47p" + std::to_string(n);
        // The order matters: the pair must exist before either end gets an address. The peer is
        // created directly in the holder's namespace, so its short name needs no process number,
        // and it can only be configured through nsenter.
        for (const std::string& command :
             {"ip link add " + c.link + " type veth peer name " + peer + " netns " +
                  std::to_string(c.holder->Pid()),
              "ip addr add " + host + "/24 dev " + c.link, "ip link set " + c.link + " up",
              inside + "ip link set lo up", inside + "ip addr add " + c.address + "/24 dev " + peer,
              inside + "ip link set " + peer + " up"}) {
            ASSERT_EQ(Run(command), 0) << command << ": " << output_;
        }
        c.state = root_ / ("state" + std::to_string(n));
        c.devices = root_ / ("devices" + std::to_string(n));
        fs::create_directories(c.state);
        fs::create_directories(c.devices);
        c.port = FreeLoopbackPort();
        // Stored before the application starts, so that TearDown() also cleans up after a failed
        // start. `c` is moved from here on; use computers_.back().
        computers_.push_back(std::move(c));
        ASSERT_NO_FATAL_FAILURE(StartComputer(computers_.back()));
        Computer& started = computers_.back();
        // Done here and not in StartComputer(), which the test calls again over the same state
        // folder. The name after -d is the last part of QueueUri().
        ASSERT_EQ(
            RunOn(started, kApp + " add -d svr47 -m svr47d -v file://" + started.devices.string()),
            0)
            << output_;
    }

    // Serves for the first start and for a restart. Folder, address and port come from `c`
    // unchanged, so the CUPS queue's URI still fits afterwards.
    void StartComputer(Computer& c) {
        std::vector<std::string> command{"/usr/bin/nsenter", "--net=" + c.NetNs(), "--"};
        for (const std::string& part :
             credentials_->Wrap({kApp, "server", "-o", "state-folder=" + c.state.string(), "-o",
                                 "server-port=" + std::to_string(c.port), "-o",
                                 "listen-hostname=" + c.address, "-o", "log-level=info"})) {
            command.push_back(part);
        }
        c.server = std::make_unique<Child>(command, env_, c.state / "server.out");
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            std::this_thread::sleep_for(100ms);
            up = RunOn(c, kApp + " status") == 0;
        }
        ASSERT_TRUE(up) << output_;
    }

    // A sub-command of the application for the instance of `c`.
    int RunOn(const Computer& c, const std::string& command) {
        // The command itself runs in the test's own network namespace; the state folder in its
        // environment is what selects the instance.
        return Run("env SVR47_PRINTER_APP_STATE=" + Quote(c.state.string()) + " " + command);
    }

    // The job titles printed on a computer.
    std::vector<std::string> Printed(const Computer& c) {
        std::vector<std::string> titles;
        // 00003-photo-3.prn yields photo-3, and names of another form are passed over. A title
        // with two files is listed twice, which the count of duplicates relies on.
        static const std::regex kFile("[0-9]{5}-(.+)\\.prn");
        for (const auto& entry : fs::directory_iterator(c.devices)) {
            std::smatch match;
            const std::string file = entry.path().filename().string();
            if (std::regex_match(file, match, kFile)) titles.push_back(match[1]);
        }
        return titles;
    }

    // The -h option for this test's own cupsd; each CUPS command carries it, or it would go to the
    // system's default server.
    std::string cups_;
    std::vector<Computer> computers_;
};

TEST_F(CupsClassTest, EveryJobOfTheClassPrintsWhenOneComputerStops) {
    ASSERT_NO_FATAL_FAILURE(AddComputer(1));
    ASSERT_NO_FATAL_FAILURE(AddComputer(2));
    for (std::size_t i = 0; i < computers_.size(); ++i) {
        const std::string queue = "booth" + std::to_string(i + 1);
        ASSERT_EQ(Run("lpadmin " + cups_ + " -p " + queue + " -E -v " + computers_[i].QueueUri() +
                      " -m everywhere"),
                  0)
            << output_;
        ASSERT_EQ(Run("lpadmin " + cups_ + " -p " + queue + " -c booths"), 0) << output_;
    }
    // The -E above enables only the member queues. A class newly made by lpadmin -c is stopped and
    // rejects jobs until it is enabled and accepting itself.
    ASSERT_EQ(Run("cupsenable " + cups_ + " booths"), 0) << output_;
    ASSERT_EQ(Run("cupsaccept " + cups_ + " booths"), 0) << output_;

    fs::path jpeg = root_ / "photo.jpg";
    WriteJpeg(jpeg.string(), TestPhoto(600, 400), {});
    constexpr int kJobs = 12;
    for (int i = 1; i <= kJobs; ++i) {
        ASSERT_EQ(Run("lp " + cups_ + " -d booths -t photo-" + std::to_string(i) +
                      " -o media=na_index-4x6_4x6in " + Quote(jpeg.string())),
                  0)
            << output_;
    }
    // Mid-way, the first computer's application stops.
    for (int i = 0; i < 600 && Printed(computers_[0]).size() + Printed(computers_[1]).size() < 2;
         ++i) {
        // Waits up to 30 seconds for two prints on both computers together, so that the stop falls
        // while jobs are still queued.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(computers_[0].server->Stop());
    // Counted after Stop(), so a job that finishes during the shutdown is included.
    const std::size_t beforeStop = Printed(computers_[0]).size();
    auto printedOnce = [&] {
        std::map<std::string, int> times;
        for (const Computer& c : computers_) {
            for (const std::string& title : Printed(c)) ++times[title];
        }
        return times;
    };
    // The map's size counts different titles, not files: twelve files with one title doubled make
    // eleven, and the wait goes on, for at most about two minutes.
    for (int i = 0; i < 1200 && printedOnce().size() < kJobs; ++i)
        std::this_thread::sleep_for(100ms);
    std::map<std::string, int> times = printedOnce();
    EXPECT_EQ(times.size(), static_cast<std::size_t>(kJobs));
    for (const auto& [title, count] : times) EXPECT_EQ(count, 1) << title;
    EXPECT_EQ(Printed(computers_[0]).size(), beforeStop);
    std::printf("%zu jobs printed on the first computer before it stopped, %zu on the second\n",
                beforeStop, Printed(computers_[1]).size());

    // CUPS waits to hear how the job it sent last to the stopped computer
    // ended; back again, the computer says so, and nothing prints twice.
    ASSERT_NO_FATAL_FAILURE(StartComputer(computers_[0]));
    // lpstat -o lists unfinished jobs, so empty output means the class is done. The check after
    // the loop reads the last listing, so no other Run() may come between.
    for (int i = 0; i < 1200; ++i) {
        Run("lpstat " + cups_ + " -o booths");
        if (output_.empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(output_, "") << "the class still holds jobs";
    // Compared with the counts from before the restart: a job printed again by the returned
    // computer would raise its title from 1 to 2.
    EXPECT_EQ(printedOnce(), times);
}

}  // namespace
