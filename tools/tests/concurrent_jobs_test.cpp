// Several print jobs of one process printing at the same time, one thread
// each, as the printer application prints to several printers: each job's
// bytes are those of the same job printed alone.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "printhost/host_job.h"
#include "tools/tests/print_run.h"

namespace {

using namespace print_test;

RgbPicture PictureOf(const Page& page) {
    RgbPicture picture;
    picture.width = page.width;
    picture.height = page.height;
    picture.rgb.assign(page.rgb.begin(), page.rgb.end());
    return picture;
}

// Holds every job, once its document is open, until all are open or the
// time is up; says whether they were all open at once.
class Rendezvous {
  public:
    explicit Rendezvous(int jobs) : missing_(jobs) {}
    bool ArriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--missing_ == 0) allOpen_.notify_all();
        return allOpen_.wait_for(lock, std::chrono::seconds(20), [&] { return missing_ <= 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable allOpen_;
    int missing_;
};

struct JobCase {
    const char* name;
    PrintOptions options;
    std::vector<unsigned> photoSeeds;
};

// The job's stream; `together`, when given, is met once the document is open.
std::vector<BYTE> PrintJob(const JobCase& c, const std::vector<Page>& photos,
                           Rendezvous* together = nullptr, bool* metTheOthers = nullptr) {
    const auto library = DriverLibrary("");
    PDDevMode settings{};
    OrientationChoice orientation{};
    std::vector<std::string> problems;
    std::string error;
    EXPECT_TRUE(BuildJobSettings(c.options, library, settings, orientation, error)) << error;
    auto job = HostJob::Load(library, settings, orientation, PageFit::Fill, problems, error);
    EXPECT_TRUE(job && problems.empty()) << error;
    if (!job) return {};
    EXPECT_TRUE(job->Begin(std::make_unique<NullSink>(), c.name, true, error)) << error;
    if (together) *metTheOthers = together->ArriveAndWait();
    for (const Page& photo : photos) {
        EXPECT_TRUE(job->PrintPhoto(PictureOf(photo), error)) << c.name << ": " << error;
    }
    const HostJobResult result = job->Finish();
    EXPECT_EQ(result.completePrints, result.expectedPrints) << c.name;
    EXPECT_FALSE(result.memoryShort) << c.name;
    return job->StreamCopy();
}

std::vector<JobCase> Cases() {
    std::vector<JobCase> cases(4);
    cases[0] = {"4x6 two-up with the finish", {}, {1, 2}};
    cases[0].options.paper = "4x6";
    cases[0].options.finish = true;
    cases[1] = {"5x7 two copies, sharper", {}, {3}};
    cases[1].options.paper = "5x7";
    cases[1].options.copies = 2;
    cases[1].options.sharpness = 7;
    cases[2] = {"4x6 ultrafine with a correction", {}, {4}};
    cases[2].options.paper = "4x6";
    cases[2].options.speed = "ultrafine";
    cases[2].options.correction = "3,-2,1";
    cases[3] = {"5x7 at 80 % without the colour table", {}, {5, 6}};
    cases[3].options.paper = "5x7";
    cases[3].options.scale = 80;
    cases[3].options.conversion = "none";
    return cases;
}

// The jobs of different settings print at once, every one of them inside
// its document while the others print theirs, and each gives the bytes it
// gives alone.
TEST(ConcurrentJobs, FourJobsAtOnceGiveTheBytesOfEachJobAlone) {
    const std::vector<JobCase> cases = Cases();
    std::vector<std::vector<Page>> photos(cases.size());
    std::vector<std::vector<BYTE>> alone(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        for (unsigned seed : cases[i].photoSeeds) photos[i].push_back(RandomPage(900, 1300, seed));
        alone[i] = PrintJob(cases[i], photos[i]);
        ASSERT_FALSE(alone[i].empty()) << cases[i].name;
    }
    for (std::size_t i = 1; i < cases.size(); ++i) ASSERT_NE(alone[i], alone[0]);

    Rendezvous together(static_cast<int>(cases.size()));
    std::vector<std::vector<BYTE>> atOnce(cases.size());
    bool met[4] = {};
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            threads.emplace_back(
                [&, i] { atOnce[i] = PrintJob(cases[i], photos[i], &together, &met[i]); });
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(met[i]) << "the job's document was not open while the others printed";
        EXPECT_TRUE(atOnce[i] == alone[i]);
    }
}

}  // namespace
