// What a booth's operator relies on, tried against the real server: prints
// left as counts with their warnings (IPP, the page, the status command),
// the day's record of prints against the device files across a kill, and
// the queue's hold, release, reprint and cancel-all, which another local
// user cannot use.
#include <regex>
#include <set>
#include <sstream>

#include "printer-app/tests/printer_app_fixture.h"

namespace printer_app_test {
namespace {

const std::string kOtherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
const std::string kPhoto = SVR47_SOURCE_DIR "/samples/chart-4x6.png";

class OperatorTest : public PrinterAppTest {
  protected:
    std::string PageUrl(const std::string& page = "/svr47/prints") const {
        return "http://localhost:" + std::to_string(port_) + page;
    }

    // The operator's page as the owner sees it.
    std::string OwnerPage() { return HttpOnLoopback(port_, "GET", "/svr47/prints", "", true); }

    // Sends the page's form with `fields` as `who` ("" the owner, else a
    // command prefix such as kOtherUser, without a password); the HTTP status.
    int PostForm(const std::string& fields, const std::string& who = "") {
        static const std::regex kSession("name=\"session\" value=\"([0-9a-f]+)\"");
        std::smatch session;
        const std::string page = OwnerPage();
        if (!std::regex_search(page, session, kSession)) return 0;
        const std::string user = who.empty() ? OwnerCurlUser() + " " : "";
        Run(who + "curl -s -o /dev/null -w '%{http_code}' " + user + "-d " +
            Quote("session=" + session[1].str() + "&" + fields) + " " + PageUrl());
        return std::atoi(output_.c_str());
    }

    // A job operation as another local user names itself, without a
    // password: ipptool's exit code.
    int OtherUsersOperation(const std::string& name, int jobId) {
        fs::path test = WriteTestFile("other.test", R"({
  OPERATION )" + name + R"(
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id )" + std::to_string(jobId) + R"(
  ATTR name requesting-user-name mallory
  STATUS successful-ok
})");
        return Run(kOtherUser + "ipptool -t " + PrinterUri() + " " + test.string());
    }

    // The prints the device files hold, as `svr47 decode` counts them.
    int PrintsInDeviceFiles() {
        static const std::regex kPrints(", ([0-9]+) prints?\n");
        int prints = 0;
        for (const fs::path& file : DeviceFiles()) {
            EXPECT_EQ(Run(kBin + "/svr47 decode " + Quote(file.string())), 0) << output_;
            std::smatch count;
            if (std::regex_search(output_, count, kPrints)) prints += std::stoi(count[1]);
        }
        return prints;
    }
};

TEST_F(OperatorTest, PrintsLeftAreCountsWithWarningsInIppThePageAndTheStatusCommand) {
    server_.reset();
    serverOptions_ = {"low-supply-prints=80"};
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // 60 of 400 is 15 percent, above the percent threshold, under the count.
    simulator_ = std::make_unique<Child>(
        std::vector<std::string>{kBin + "/svr47", "printer-sim", "svr47", "--upper", "400:60",
                                 "--lower", "200:0", "--step", "2000,0,0,0,0"},
        env_, root_ / "sim.out");
    std::string attributes;
    for (int i = 0; i < 50; ++i) {
        attributes = PrinterAttributes();
        if (attributes.find("maxcapacity=400;level=60;") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(attributes.find("unit=impressions;maxcapacity=400;level=60;"), std::string::npos)
        << attributes;
    EXPECT_NE(attributes.find("unit=impressions;maxcapacity=200;level=0;"), std::string::npos);
    EXPECT_NE(attributes.find("marker-supply-low"), std::string::npos);
    EXPECT_NE(attributes.find("svr47-low-supply-prints (integer) = 80"), std::string::npos);
    ASSERT_EQ(Run(kApp + " status -d svr47"), 0) << output_;
    const std::string status = output_;
    const std::string page = OwnerPage();
    for (const char* line : {"Upper print unit: 60 of 400 prints left (low)",
                             "Lower print unit: 0 of 200 prints left (empty)"}) {
        EXPECT_NE(status.find(std::string("svr47: ") + line), std::string::npos) << status;
        EXPECT_NE(page.find(line), std::string::npos) << page;
    }
}

// Jobs of one and of two photos, and one that fails; the server is killed
// and started again: the day's summary and the CSV still count every print
// the device files hold, and the failure.
TEST_F(OperatorTest, TheDaysSummaryCountsThePrintsInTheDeviceFiles) {
    const fs::path broken = WriteTestFile("broken.png", "not a picture");
    struct Job {
        fs::path file;
        std::string attributes;
        const char* state;
    } jobs[] = {
        {kPhoto, "", "completed"},
        {kPhoto, "  ATTR integer copies 2\n  ATTR keyword svr47-output-place upper\n", "completed"},
        {broken, "", "aborted"},
        {kPhoto, "  ATTR keyword svr47-output-place lower\n", "completed"},
    };
    for (const Job& job : jobs) {
        EXPECT_NE(PrintAndWait(job.file, "image/png", "job", job.attributes)
                      .find(std::string("job-state (enum) = ") + job.state),
                  std::string::npos)
            << output_;
    }
    ASSERT_TRUE(server_->Signal(SIGKILL, 5s));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(Run(kApp + " prints -d svr47"), 0) << output_;
    const std::string csv = output_;
    int prints = 0, failed = 0, jobsCounted = 0;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "day,unit,prints,photos,jobs,failed,canceled");
    std::set<std::string> units;
    while (std::getline(lines, line)) {
        std::smatch row;
        ASSERT_TRUE(std::regex_match(
            line, row, std::regex("[0-9-]+,([a-z]+),([0-9]+),[0-9]+,([0-9]+),([0-9]+),0")))
            << line;
        units.insert(row[1]);
        prints += std::stoi(row[2]);
        jobsCounted += std::stoi(row[3]);
        failed += std::stoi(row[4]);
    }
    EXPECT_EQ(prints, PrintsInDeviceFiles()) << csv;
    // The two copies of a 4x6 share one sheet.
    EXPECT_EQ(prints, 3) << csv;
    EXPECT_EQ(jobsCounted, 4) << csv;
    EXPECT_EQ(failed, 1) << csv;
    EXPECT_EQ(units, (std::set<std::string>{"auto", "upper", "lower"})) << csv;
    // The page's summary of today says the same.
    const std::string page = OwnerPage();
    EXPECT_NE(page.find("<td><strong>All</strong></td><td>3</td><td>4</td><td>4</td><td>1</td>"),
              std::string::npos)
        << page;
}

// The owner holds a waiting job and releases it, reprints a completed one
// (the same bytes again) and cancels all; another local user, without the
// owner's password, can do none of it, over IPP or through the page.
TEST_F(OperatorTest, TheOwnerHoldsReleasesReprintsAndCancelsAllAnotherUserCannot) {
    ASSERT_EQ(Run(kApp + " pause -d svr47"), 0) << output_;
    const int first = Submit(kPhoto, "image/png", "first", "");
    ASSERT_GT(first, 0);
    EXPECT_NE(OtherUsersOperation("Hold-Job", first), 0) << output_;
    EXPECT_EQ(PostForm("action=hold&job-id=" + std::to_string(first), kOtherUser), 401);
    EXPECT_NE(JobState(first).find("job-state (enum) = pending"), std::string::npos) << output_;
    EXPECT_EQ(PostForm("action=hold&job-id=" + std::to_string(first)), 200);
    EXPECT_NE(JobState(first).find("job-state (enum) = pending-held"), std::string::npos)
        << output_;
    ASSERT_EQ(Run(kApp + " resume -d svr47"), 0) << output_;
    std::this_thread::sleep_for(1s);
    EXPECT_NE(JobState(first).find("job-state (enum) = pending-held"), std::string::npos)
        << output_;
    EXPECT_NE(OtherUsersOperation("Release-Job", first), 0) << output_;
    EXPECT_EQ(Operation("Release-Job", first), 0) << output_;
    EXPECT_NE(WaitForJob(first).find("job-state (enum) = completed"), std::string::npos);

    EXPECT_EQ(PostForm("action=reprint&job-id=" + std::to_string(first), kOtherUser), 401);
    EXPECT_EQ(DeviceFiles().size(), 1u);
    EXPECT_EQ(PostForm("action=reprint&job-id=" + std::to_string(first)), 200);
    // The reprint is the next job.
    const int reprint = first + 1;
    EXPECT_NE(WaitForJob(reprint).find("job-state (enum) = completed"), std::string::npos);
    ASSERT_EQ(DeviceFiles().size(), 2u);
    EXPECT_EQ(ReadBytes(DeviceFiles()[0].string()), ReadBytes(DeviceFiles()[1].string()));
    EXPECT_EQ(DeviceFiles()[1].filename().string().substr(5), "-first.prn");

    ASSERT_EQ(Run(kApp + " pause -d svr47"), 0) << output_;
    const int waiting[] = {Submit(kPhoto, "image/png", "a", ""),
                           Submit(kPhoto, "image/png", "b", "")};
    EXPECT_NE(OtherUsersOperation("Cancel-Jobs", 0), 0) << output_;
    EXPECT_EQ(PostForm("action=cancel-all", kOtherUser), 401);
    for (int id : waiting)
        EXPECT_NE(JobState(id).find("job-state (enum) = pending"), std::string::npos) << output_;
    EXPECT_EQ(PostForm("action=cancel-all"), 200);
    for (int id : waiting)
        EXPECT_NE(WaitForJob(id).find("job-state (enum) = canceled"), std::string::npos) << id;
}

}  // namespace
}  // namespace printer_app_test
