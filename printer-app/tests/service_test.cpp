// svr47-printer-app as a service people leave running: several clients at
// once, each job printed alone and in the order it came; the newest jobs
// kept in the history; a kill, a full disk and a stop in the middle of the
// work; and a file device that never writes through a link or over a file.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;

constexpr char kMedia4x6[] = "  ATTR keyword media na_index-4x6_4x6in\n";
// The sanitizers make each print some twenty times slower: the sanitizer
// build runs the same paths with fewer jobs and prints.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kWorkShare = 4;
#else
constexpr int kWorkShare = 1;
#endif
// Prints in the job that is caught printing: long enough to be caught.
constexpr int kLongJobCopies = 8 / kWorkShare;
constexpr char kStreamFormat[] = "application/vnd.tremontane.svr47d";
const std::regex kEnded("job-state \\(enum\\) = (completed|aborted|canceled)");

// One Print-Job of a client's run of jobs.
struct PrintRequest {
    fs::path document;
    std::string format;
    std::string jobName;
    std::string attributes;  // ipptool ATTR lines
};

// What a server's log says of its jobs, in order: each start and end.
struct JobEvent {
    int jobId;
    bool start;
};

std::vector<JobEvent> JobEventsIn(const std::string& log) {
    static const std::regex event(
        R"(\[Job (\d+)\] (Starting print job\.|(Completed|Aborted|Canceled), job-impressions))");
    std::vector<JobEvent> events;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), event);
         it != std::sregex_iterator(); ++it) {
        events.push_back({std::stoi((*it)[1]), (*it)[3].length() == 0});
    }
    return events;
}

std::vector<int> JobIdsIn(const std::string& text) {
    static const std::regex id(R"(job-id \(integer\) = (\d+))");
    std::vector<int> ids;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator();
         ++it) {
        ids.push_back(std::stoi((*it)[1]));
    }
    return ids;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A document the clients send, on its paper, and the bytes `svr47 print`
// gives for it.
struct Document {
    fs::path file;
    const char* format;
    const char* media;
    std::string printOptions;
    std::vector<uint8_t> expected;
};

// Writes blocks to a file on `folder` until its disk is full.
void FillTheDisk(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    std::vector<char> block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

// The text of `file` once it holds `wanted` (the server saves its state a
// moment after a change), or after five seconds.
std::string TextOnceItHolds(const fs::path& file, const std::string& wanted) {
    std::string text;
    for (int i = 0; i < 50 && text.find(wanted) == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        text = ReadText(file);
    }
    return text;
}

class PrinterAppServiceTest : public PrinterAppTest {
  protected:
    fs::path Jpeg(const std::string& name, int width = 600, int height = 400) {
        fs::path path = root_ / name;
        WriteJpeg(path.string(), TestPhoto(width, height), {});
        return path;
    }

    std::vector<std::string> HiddenDeviceFiles() {
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(Devices())) {
            std::string name = entry.path().filename().string();
            if (name.front() == '.') hidden.push_back(name);
        }
        return hidden;
    }

    // An ipptool file that sends `requests` one after the other, as one
    // client does.
    fs::path WriteRequests(const std::string& name, const std::vector<PrintRequest>& requests) {
        std::string text;
        for (const PrintRequest& r : requests)
            text += PrintJobRequest(r.format, r.jobName, r.attributes, r.document.string());
        return WriteTestFile(name + ".test", text);
    }

    std::unique_ptr<Child> StartClient(const std::string& name,
                                       const std::vector<PrintRequest>& requests) {
        fs::path test = WriteRequests(name, requests);
        return std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/ipptool", "-t", PrinterUri(), test.string()}, env_,
            root_ / (name + ".out"));
    }

    // Waits until no job is pending or printing; the ids of the jobs that
    // still are, after `limit`.
    std::vector<int> JobsNotEndedAfter(const std::vector<int>& jobs,
                                       std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        std::vector<int> open = jobs;
        while (!open.empty() && std::chrono::steady_clock::now() < end) {
            std::erase_if(open, [&](int id) { return std::regex_search(JobState(id), kEnded); });
            if (!open.empty()) std::this_thread::sleep_for(100ms);
        }
        return open;
    }

    std::string JobStateWord(int jobId) {
        static const std::regex state(R"(job-state \(enum\) = ([a-z-]+))");
        std::string text = JobState(jobId);
        std::smatch found;
        return std::regex_search(text, found, state) ? found[1].str() : "unknown";
    }

    // A job of `copies` prints of a photo, long enough to be caught printing
    // (once its device file has its first print, it is), and `queued` jobs
    // of one print behind it; their ids, the long one first.
    std::vector<int> SubmitLongJobAndQueue(const std::string& name, int copies, int queued) {
        fs::path photo = Jpeg(name + ".jpg", 1200, 1800), small = Jpeg("queued.jpg");
        std::vector<int> jobs{Submit(
            photo, "image/jpeg", name,
            std::string(kMedia4x6) + "  ATTR integer copies " + std::to_string(copies) + "\n")};
        for (int i = 0; i < queued; ++i)
            jobs.push_back(Submit(small, "image/jpeg", name + "-queued", kMedia4x6));
        return jobs;
    }

    bool WaitUntilPrinting(const std::string& jobName) {
        constexpr std::uintmax_t kOnePrint = 10'000'000;
        auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& entry : fs::directory_iterator(Devices())) {
                std::string name = entry.path().filename().string();
                std::error_code ec;
                if (name.front() == '.' && name.find(jobName) != std::string::npos &&
                    fs::file_size(entry.path(), ec) > kOnePrint) {
                    return true;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    int DecodedPrints(const fs::path& file) {
        if (Run(kBin + "/svr47 decode " + file.string()) != 0) return -1;
        auto at = output_.find(" bytes, document header, ");
        return at == std::string::npos ? -1 : std::stoi(output_.substr(at + 25));
    }

    // Photos and raster pages of two shapes on several papers, each with the
    // bytes `svr47 print` gives for it; every device file must equal one of
    // these, so each is checked to decode.
    void PrepareDocuments(std::vector<Document>& documents) {
        RgbPicture portrait = TestPhoto(1200, 1800), square = TestPhoto(900, 900);
        WritePpm(root_ / "portrait.ppm", portrait);
        WritePpm(root_ / "square.ppm", square);
        WriteJpeg((root_ / "portrait.jpg").string(), portrait, {});
        WriteJpeg((root_ / "square.jpg").string(), square, {});
        WriteRaster(root_ / "portrait.pwg", portrait, CUPS_RASTER_WRITE_PWG);
        WriteRaster(root_ / "square.pwg", square, CUPS_RASTER_WRITE_PWG);
        documents = {
            {root_ / "portrait.jpg", "image/jpeg", "na_index-4x6_4x6in", "--paper 4x6", {}},
            {root_ / "portrait.pwg", "image/pwg-raster", "na_5x7_5x7in", "--paper 5x7", {}},
            {root_ / "square.jpg", "image/jpeg", "oe_square-photo_6x6in", "--paper 6x6", {}},
            {root_ / "square.pwg", "image/pwg-raster", "na_index-4x6_4x6in", "--paper 4x6", {}},
        };
        for (Document& d : documents) {
            fs::path picture = d.file;
            if (d.format == std::string("image/pwg-raster")) picture.replace_extension(".ppm");
            d.expected = PrintDirectly(picture, d.printOptions + " --orientation auto");
            ASSERT_FALSE(d.expected.empty());
            WriteBytes((root_ / "expected.prn").string(), d.expected);
            ASSERT_GT(DecodedPrints(root_ / "expected.prn"), 0) << output_;
        }
    }

    // Client c's job j is of documents[(c + j) % documents.size()].
    static const Document& DocumentOf(const std::vector<Document>& documents, int c, int j) {
        return documents[(c + j) % documents.size()];
    }

    // "r0c1j2": round 0, client 1, job 2. Appended piece by piece: GCC 12
    // warns falsely (-Wrestrict) on the chain of + that would say the same.
    static std::string JobName(int round, int c, int j) {
        std::string name = "r";
        name += std::to_string(round);
        name += 'c';
        name += std::to_string(c);
        name += 'j';
        name += std::to_string(j);
        return name;
    }

    // Every client sends its jobs at once; what each sent and, once each has
    // ended, the ids it was given, in the order sent.
    void SendAtOnce(int round, const std::vector<Document>& documents, int jobsEach,
                    std::vector<std::vector<PrintRequest>>& sent,
                    std::vector<std::vector<int>>& ids) {
        const int clientCount = static_cast<int>(sent.size());
        std::vector<std::unique_ptr<Child>> clients;
        for (int c = 0; c < clientCount; ++c) {
            for (int j = 0; j < jobsEach; ++j) {
                const Document& d = DocumentOf(documents, c, j);
                sent[c].push_back({d.file, d.format, JobName(round, c, j),
                                   std::string("  ATTR keyword media ") + d.media + "\n"});
            }
            clients.push_back(StartClient("client" + std::to_string(c), sent[c]));
        }
        for (int c = 0; c < clientCount; ++c) {
            std::optional<int> status = clients[c]->Signal(0, 120s);
            std::string out = ReadText(root_ / ("client" + std::to_string(c) + ".out"));
            ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
            ids[c] = JobIdsIn(out);
            ASSERT_EQ(ids[c].size(), static_cast<std::size_t>(jobsEach)) << out;
            EXPECT_TRUE(std::is_sorted(ids[c].begin(), ids[c].end())) << out;
        }
    }

    // Each job completed, in a device file named by its id, with the bytes
    // of its document.
    void ExpectEachJobPrintedItsDocument(const std::vector<Document>& documents,
                                         const std::vector<std::vector<PrintRequest>>& sent,
                                         const std::vector<std::vector<int>>& ids) {
        for (std::size_t c = 0; c < sent.size(); ++c) {
            for (std::size_t j = 0; j < sent[c].size(); ++j) {
                const PrintRequest& r = sent[c][j];
                EXPECT_EQ(JobStateWord(ids[c][j]), "completed") << r.jobName;
                fs::path file = DeviceFile(r.jobName);
                ASSERT_FALSE(file.empty()) << r.jobName;
                EXPECT_EQ(file.filename().string().substr(0, 5),
                          std::string(5 - std::to_string(ids[c][j]).size(), '0') +
                              std::to_string(ids[c][j]));
                const Document& d = DocumentOf(documents, int(c), int(j));
                EXPECT_TRUE(ReadBytes(file.string()) == d.expected) << r.jobName;
            }
        }
    }

    // One job at a time: every start of the jobs `all` is followed by its
    // own end before the next start, and each client's jobs start in the
    // order of its `ids`.
    void ExpectOneJobAtATimeInTheOrderSent(const std::vector<int>& all,
                                           const std::vector<std::vector<int>>& ids) {
        std::set<int> roundJobs(all.begin(), all.end());
        std::vector<JobEvent> events = JobEventsIn(ServerLog());
        std::erase_if(events, [&](const JobEvent& e) { return !roundJobs.count(e.jobId); });
        ASSERT_EQ(events.size(), 2 * all.size());
        std::vector<int> started;
        for (std::size_t i = 0; i < events.size(); i += 2) {
            EXPECT_TRUE(events[i].start && !events[i + 1].start &&
                        events[i].jobId == events[i + 1].jobId)
                << "job " << events[i].jobId << " and job " << events[i + 1].jobId
                << " printed at once";
            started.push_back(events[i].jobId);
        }
        for (std::size_t c = 0; c < ids.size(); ++c) {
            std::vector<int> order;
            for (int id : started) {
                if (std::find(ids[c].begin(), ids[c].end(), id) != ids[c].end())
                    order.push_back(id);
            }
            EXPECT_EQ(order, ids[c]) << "client " << c << " printed out of order";
        }
    }

    // The printing defaults page of a server that cannot save its settings
    // says so, and refuses its form saying why.
    void ExpectThePrintingPageRefusesAChange() {
        const std::string page = "http://localhost:" + std::to_string(port_) + "/svr47/printing";
        ASSERT_EQ(Run("curl -sf " + OwnerCurlUser() + " " + page), 0) << output_;
        EXPECT_NE(output_.find("cannot save its settings"), std::string::npos) << output_;
        std::smatch session;
        ASSERT_TRUE(std::regex_search(output_, session,
                                      std::regex("name=\"session\" value=\"([0-9a-f]+)\"")))
            << output_;
        ASSERT_EQ(Run("curl -sf " + OwnerCurlUser() + " -d session=" + session[1].str() +
                      " -d print-quality=draft " + page),
                  0);
        EXPECT_NE(output_.find("Nothing was changed: the server cannot save its settings"),
                  std::string::npos)
            << output_;
    }

    // Mounts a file system of 1 MiB on `folder`, in a mount namespace of this
    // test's process (and the servers it starts).
    static void MountASmallDisk(const fs::path& folder) {
        ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        fs::create_directories(folder);
        ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
            << std::strerror(errno);
    }
};

// Four clients send twelve jobs each at once, photos and raster pages on
// several papers: each job prints alone (its start and end in the log
// before the next start), each client's jobs in the order sent, every job
// completes with the bytes `svr47 print` gives for its document, and the
// server is still there. Three rounds (one of three jobs each in the
// sanitizer build).
TEST_F(PrinterAppServiceTest, FourClientsAtOncePrintEachJobAloneAndInTheOrderSent) {
    constexpr int kClients = 4, kJobsEach = 12 / kWorkShare, kRounds = kWorkShare == 1 ? 3 : 1;
    std::vector<Document> documents;
    ASSERT_NO_FATAL_FAILURE(PrepareDocuments(documents));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::vector<PrintRequest>> sent(kClients);
        std::vector<std::vector<int>> ids(kClients);
        ASSERT_NO_FATAL_FAILURE(SendAtOnce(round, documents, kJobsEach, sent, ids));
        std::vector<int> all;
        for (const auto& each : ids) all.insert(all.end(), each.begin(), each.end());
        ASSERT_TRUE(JobsNotEndedAfter(all, 120s).empty());
        ASSERT_NO_FATAL_FAILURE(ExpectEachJobPrintedItsDocument(documents, sent, ids));
        ASSERT_NO_FATAL_FAILURE(ExpectOneJobAtATimeInTheOrderSent(all, ids));
        EXPECT_EQ(Run(kApp + " status"), 0) << output_;
        for (const fs::path& file : DeviceFiles()) fs::remove(file);
    }
}

// More jobs than the history holds (100): the newest stay, each printed in
// the order it came.
TEST_F(PrinterAppServiceTest, TheHistoryKeepsTheNewestJobs) {
    constexpr int kJobs = 105, kHistory = 100;
    fs::path stream = WriteTestFile("stream.prn", "print data");
    std::vector<PrintRequest> requests;
    for (int j = 0; j < kJobs; ++j)
        requests.push_back({stream, kStreamFormat, std::string("s").append(std::to_string(j)), ""});
    std::unique_ptr<Child> client = StartClient("client", requests);
    std::optional<int> status = client->Signal(0, 120s);
    std::string out = ReadText(root_ / "client.out");
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    std::vector<int> ids = JobIdsIn(out);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(kJobs));
    ASSERT_TRUE(JobsNotEndedAfter({ids.back()}, 60s).empty());

    WriteTestFile("completed.test", R"({
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword which-jobs completed
  ATTR keyword requested-attributes job-id
  STATUS successful-ok
  DISPLAY job-id
})");
    ASSERT_EQ(Run("ipptool -t " + PrinterUri() + " " + (root_ / "completed.test").string()), 0)
        << output_;
    std::vector<int> kept = JobIdsIn(output_);
    std::sort(kept.begin(), kept.end());
    std::vector<int> newest(ids.end() - kHistory, ids.end());
    EXPECT_EQ(kept, newest);

    std::vector<int> started;
    for (const JobEvent& e : JobEventsIn(ServerLog()))
        if (e.start) started.push_back(e.jobId);
    EXPECT_EQ(started, ids);
}

// A server killed while it prints: at its next start, within 15 s and
// without a new job, the job it was printing prints again from its kept
// document and the queued jobs print; a Cancel of the job left printing
// ends it.
TEST_F(PrinterAppServiceTest, AKilledServerFinishesItsJobsAtTheNextStart) {
    constexpr int kCopies = kLongJobCopies;
    struct Case {
        const char* name;
        bool cancelAfterRestart;
    } cases[] = {{"printed-again", false}, {"canceled-after", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> jobs = SubmitLongJobAndQueue(c.name, kCopies, 2);
        const int printing = jobs.front();
        ASSERT_TRUE(WaitUntilPrinting(c.name));
        ASSERT_TRUE(server_->Signal(SIGKILL, 5s).has_value());
        ASSERT_NO_FATAL_FAILURE(StartServer());
        if (c.cancelAfterRestart) {
            EXPECT_EQ(Operation("Cancel-Job", printing), 0) << output_;
        }
        EXPECT_TRUE(JobsNotEndedAfter(jobs, 15s).empty());

        EXPECT_EQ(JobStateWord(printing), c.cancelAfterRestart ? "canceled" : "completed");
        for (std::size_t i = 1; i < jobs.size(); ++i) EXPECT_EQ(JobStateWord(jobs[i]), "completed");
        if (!c.cancelAfterRestart) {
            fs::path file = DeviceFile(c.name);
            ASSERT_FALSE(file.empty());
            EXPECT_TRUE(ReadBytes(file.string()) ==
                        PrintDirectly(
                            root_ / (c.name + std::string(".jpg")),
                            "--paper 4x6 --orientation auto --copies " + std::to_string(kCopies)));
        }
        EXPECT_EQ(DeviceFiles(c.name + std::string("-queued")).size(), 2u);
        EXPECT_TRUE(HiddenDeviceFiles().empty());
    }
}

// A raster document's client waits for its job's turn while the printer
// cannot take it (here: paused); canceled meanwhile, the job ends canceled,
// its client is told, and the printer goes on with the next job.
TEST_F(PrinterAppServiceTest, ARasterJobCanceledWhileItWaitsForItsTurnEnds) {
    ASSERT_EQ(Operation("Pause-Printer"), 0) << output_;
    fs::path pages = root_ / "pages.pwg";
    WriteRaster(pages, TestPhoto(600, 900), CUPS_RASTER_WRITE_PWG);
    std::unique_ptr<Child> client = SubmitInBackground(pages, "image/pwg-raster", "waiting");
    constexpr int kWaiting = 1;
    std::string state = WaitForJobState(kWaiting, "job-state \\(enum\\) = [a-z]");
    ASSERT_EQ(state.rfind("not reached", 0), std::string::npos) << state;
    std::this_thread::sleep_for(300ms);  // the client waits
    EXPECT_EQ(Operation("Cancel-Job", kWaiting), 0) << output_;
    std::optional<int> status = client->Signal(0, 10s);
    ASSERT_TRUE(status.has_value()) << "the waiting client got no answer";
    EXPECT_NE(ReadText(root_ / "waiting.out").find("ended before it printed"), std::string::npos)
        << ReadText(root_ / "waiting.out");

    ASSERT_EQ(Operation("Resume-Printer"), 0) << output_;
    int next = Submit(Jpeg("next.jpg"), "image/jpeg", "next", kMedia4x6);
    EXPECT_TRUE(JobsNotEndedAfter({kWaiting, next}, 30s).empty());
    EXPECT_EQ(JobStateWord(kWaiting), "canceled");
    EXPECT_EQ(JobStateWord(next), "completed");
    EXPECT_TRUE(DeviceFiles("waiting").empty());
}

// SIGTERM, or the `shutdown` command, while a job prints and others wait
// behind it on a printer paused after the job in progress: the server ends
// within 10 s, and at its next start the waiting jobs print by themselves.
TEST_F(PrinterAppServiceTest, AStopWithJobsQueuedEndsTheServerWithinSeconds) {
    struct Case {
        const char* name;
        bool bySignal;
    } cases[] = {{"sigterm", true}, {"shutdown", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> jobs = SubmitLongJobAndQueue(c.name, kLongJobCopies, 3);
        ASSERT_TRUE(WaitUntilPrinting(c.name));
        ASSERT_EQ(Operation("Pause-Printer"), 0) << output_;
        auto asked = std::chrono::steady_clock::now();
        if (c.bySignal) {
            kill(server_->Pid(), SIGTERM);
        } else {
            EXPECT_EQ(Run(kApp + " shutdown"), 0) << output_;
        }
        std::optional<int> status = server_->Signal(0, 10s);
        ASSERT_TRUE(status) << "still running 10 s after the stop";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);

        ASSERT_NO_FATAL_FAILURE(StartServer());
        EXPECT_TRUE(JobsNotEndedAfter(jobs, 15s).empty());
        for (int id : jobs) EXPECT_EQ(JobStateWord(id), "completed") << id;
        EXPECT_EQ(DeviceFiles(c.name + std::string("-queued")).size(), 3u);
    }
}

// SIGTERM while a job prints: until the server has ended, a new job is
// refused as not accepted (and the printer says it accepts none), so that a
// client such as a CUPS queue keeps it instead of counting it as sent.
TEST_F(PrinterAppServiceTest, AStoppingServerTakesNoNewJobs) {
    // Long enough that the server is still stopping when the requests come.
    constexpr int kCopies = 3 * kLongJobCopies;
    const std::vector<int> jobs = SubmitLongJobAndQueue("stopping", kCopies, 0);
    ASSERT_TRUE(WaitUntilPrinting("stopping"));
    fs::path photo = Jpeg("refused.jpg");
    fs::path refused = WriteTestFile("refused.test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name "refused"
  ATTR mimeMediaType document-format "image/jpeg"
  FILE $filename
  STATUS server-error-not-accepting-jobs
}
{
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR name job-name "refused-too"
  STATUS server-error-not-accepting-jobs
}
{
  OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes printer-is-accepting-jobs
  STATUS successful-ok
  EXPECT printer-is-accepting-jobs OF-TYPE boolean WITH-VALUE false
}
)");
    kill(server_->Pid(), SIGTERM);
    EXPECT_EQ(
        Run("ipptool -t -f " + Quote(photo.string()) + " " + PrinterUri() + " " + refused.string()),
        0)
        << output_;
    std::optional<int> status = server_->Signal(0, 10s);
    ASSERT_TRUE(status) << "still running 10 s after the stop";

    // Nothing of the refused jobs was kept to print at the next start.
    ASSERT_NO_FATAL_FAILURE(StartServer());
    EXPECT_TRUE(JobsNotEndedAfter(jobs, 30s).empty());
    EXPECT_EQ(JobStateWord(jobs.front() + 1), "unknown");
    EXPECT_TRUE(DeviceFiles("refused").empty());
    EXPECT_TRUE(DeviceFiles("refused-too").empty());
}

// The state folder on a disk that fills up: a change of the settings is
// refused with an error saying why (and the web pages say so) instead of
// being answered as done and lost, the state file stays whole, and after a
// restart every printer is there with its defaults.
TEST_F(PrinterAppServiceTest, AFullDiskKeepsEveryPrinterAndItsDefaults) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    server_.reset();
    // A file system of its own for the state folder.
    fs::path small = root_ / "small";
    ASSERT_NO_FATAL_FAILURE(MountASmallDisk(small));
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    // The state without the control socket's folder (the socket cannot be
    // copied; the server makes its own).
    for (const auto& entry : fs::directory_iterator(stateFolder_)) {
        if (entry.path().filename() != "run")
            fs::copy(entry.path(), small / entry.path().filename(), fs::copy_options::recursive);
    }
    stateFolder_ = small;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_EQ(
        Run("ipptool -t " + OwnerPrinterUri() + " " + Quote(kIpp + "set-printer-defaults.test")), 0)
        << output_;
    const std::string before = TextOnceItHolds(small / "state.conf", "svr47-sharpness-default 6");
    ASSERT_NE(before.find("svr47-sharpness-default 6"), std::string::npos) << before;

    FillTheDisk(small);
    fs::path change = WriteTestFile("change.test", R"({
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  GROUP printer-attributes-tag
  ATTR integer svr47-sharpness-default 1
  STATUS successful-ok
})");
    EXPECT_NE(Run("ipptool -tv " + OwnerPrinterUri() + " " + change.string()), 0) << output_;
    EXPECT_NE(output_.find("cannot save its settings"), std::string::npos) << output_;
    EXPECT_EQ(ReadText(small / "state.conf"), before);
    // The printing defaults page: its form is refused, and says why.
    ASSERT_NO_FATAL_FAILURE(ExpectThePrintingPageRefusesAChange());

    std::optional<int> status = server_->Signal(SIGTERM, 10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(ReadText(small / "state.conf"), before);
    fs::remove(small / "filler");
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Run("ipptool -tv " + PrinterUri() + " " + Quote(kIpp + "printer-defaults.test"));
    EXPECT_NE(output_.find("svr47-sharpness-default (integer) = 6"), std::string::npos) << output_;
    EXPECT_NE(output_.find("svr47-output-place-default (keyword) = lower"), std::string::npos);
    EXPECT_NE(output_.find("print-quality-default (enum) = high"), std::string::npos);
}

// A link planted where a job's file goes is left as it is, and so is what it
// points at; two jobs of one name leave two files; a job that fails leaves
// none.
TEST_F(PrinterAppServiceTest, TheFileDeviceWritesEachJobToANewFileOfItsOwn) {
    fs::path photo = Jpeg("photo.jpg"), bad = WriteTestFile("bad.jpg", "not a photo");
    fs::path owned = WriteTestFile("owned.txt", "someone's own file\n");
    for (const char* planted : {"photo.prn", "00001-photo.prn"})
        fs::create_symlink(owned, Devices() / planted);

    std::vector<int> jobs;
    for (const fs::path& document : {photo, photo, bad}) {
        int id = Submit(document, "image/jpeg", document.stem().string(), kMedia4x6);
        ASSERT_GT(id, 0) << output_;
        jobs.push_back(id);
    }
    ASSERT_TRUE(JobsNotEndedAfter(jobs, 60s).empty());

    EXPECT_EQ(ReadText(owned), "someone's own file\n");
    for (const char* planted : {"photo.prn", "00001-photo.prn"})
        EXPECT_TRUE(fs::is_symlink(Devices() / planted)) << planted;
    std::vector<fs::path> printed = DeviceFiles("photo");
    std::erase_if(printed, [](const fs::path& p) { return fs::is_symlink(p); });
    ASSERT_EQ(printed.size(), 2u);
    // Job 1's own name is taken by the link: it takes the next one.
    EXPECT_EQ(printed[0].filename(), "00001-photo-2.prn");
    EXPECT_EQ(printed[1].filename(), "00002-photo.prn");
    std::vector<uint8_t> expected = PrintDirectly(photo, "--paper 4x6 --orientation auto");
    for (const fs::path& file : printed) EXPECT_TRUE(ReadBytes(file.string()) == expected) << file;
    EXPECT_TRUE(DeviceFiles("bad").empty());
    EXPECT_TRUE(HiddenDeviceFiles().empty());
}

// A folder another user owns, or one every user may write to, could hold
// anyone's links: nothing is written there, and the job says why.
TEST_F(PrinterAppServiceTest, AnOutputFolderOfAnotherUserOrOpenToAllIsRefused) {
    fs::path photo = Jpeg("photo.jpg");
    struct Case {
        const char* name;
        bool runsAsRootOnly;
        void (*prepare)(const fs::path& folder);
        const char* message;
    } cases[] = {
        {"open-to-all", false,
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
         },
         "is writable by other users"},
        {"another-users", true,
         [](const fs::path& folder) { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
         "not to the user the server runs as"},
    };
    for (const Case& c : cases) {
        if (c.runsAsRootOnly && geteuid() != 0) continue;
        fs::remove_all(Devices());
        fs::create_directories(Devices());
        c.prepare(Devices());
        std::string state = PrintAndWait(photo, "image/jpeg", c.name, kMedia4x6);
        EXPECT_NE(state.find("job-state (enum) = aborted"), std::string::npos) << c.name << state;
        EXPECT_NE(state.find(c.message), std::string::npos) << c.name << state;
        EXPECT_TRUE(fs::is_empty(Devices())) << c.name;
        EXPECT_NE(ServerLog().find(c.message), std::string::npos) << c.name;
    }
}

}  // namespace
