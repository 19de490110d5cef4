// How many prints went out whole: the driver's own count through the job's
// spooler, and the count a passed-on stream gives, when the port stops
// taking bytes anywhere in the stream.
#include <gtest/gtest.h>

#include <algorithm>

#include "printhost/host_job.h"
#include "printhost/stream_reader.h"
#include "printhost/stream_watch.h"
#include "printhost/tests/photo_fixtures.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = DriverLibrary("");

// A port that takes `room` bytes in all and refuses the rest.
class ShortPort : public PortSink {
  public:
    explicit ShortPort(std::size_t room) : room_(room) {}
    long long Accept(const BYTE*, std::size_t count) override {
        if (room_ == 0) return -1;
        const std::size_t took = std::min(count, room_);
        room_ -= took;
        return static_cast<long long>(took);
    }

  private:
    std::size_t room_;
};

PDDevMode Settings(bool finish) {
    PrintOptions options;
    options.paper = "6x8";
    options.copies = 3;
    options.finish = finish;
    PDDevMode settings{};
    OrientationChoice choice{};
    std::string error;
    EXPECT_TRUE(BuildJobSettings(options, kLibrary, settings, choice, error)) << error;
    return settings;
}

struct Printed {
    HostJobResult result;
    std::vector<BYTE> stream;
};

Printed PrintThrough(const PDDevMode& settings, std::unique_ptr<PortSink> port) {
    std::vector<std::string> problems;
    std::string error;
    auto job =
        HostJob::Load(kLibrary, settings, OrientationChoice::Keep, PageFit::Fill, problems, error);
    EXPECT_TRUE(job && problems.empty()) << error;
    if (!job) return {};
    if (job->Begin(std::move(port), "prints test", true, error)) {
        job->PrintPhoto(MakePicture(settings.pageWidthPx, settings.pageHeightPx,
                                    [](int x, int y) {
                                        return std::tuple{x % 256, y % 256, 128};
                                    }),
                        error);
    }
    Printed printed{job->Finish(), job->StreamCopy()};
    return printed;
}

int WatchedPrints(const std::vector<BYTE>& stream, std::size_t room) {
    StreamWatch watch(std::make_unique<ShortPort>(room));
    for (std::size_t at = 0; at < stream.size();) {
        const long long took = watch.Accept(stream.data() + at, stream.size() - at);
        if (took <= 0) break;
        at += static_cast<std::size_t>(took);
    }
    return watch.CompletePrints();
}

TEST(CompletePrints, CountOnlyThePrintsWhoseEveryByteWentOut) {
    for (bool finish : {false, true}) {
        SCOPED_TRACE(finish ? "with the finish" : "without the finish");
        const PDDevMode settings = Settings(finish);
        const Printed whole = PrintThrough(settings, std::make_unique<NullSink>());
        StreamContents contents;
        StreamError error;
        ASSERT_TRUE(ReadStream(whole.stream, contents, error)) << error.expected;
        ASSERT_EQ(contents.prints.size(), 3u);
        EXPECT_EQ(whole.result.completePrints, 3);
        const std::size_t second = contents.prints[1].offset, third = contents.prints[2].offset;
        struct Case {
            std::size_t room;
            int prints;
        } cases[] = {
            {100, 0},                      // inside the document header
            {second, 1},                   // the first print and not a byte more
            {second - 1, 0},               // the first print's last byte refused
            {second + 600, 1},             // into the second print's planes
            {third, 2},                    // the first two
            {whole.stream.size() - 1, 2},  // all but the last byte
            {whole.stream.size(), 3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("port room " + std::to_string(c.room));
            const Printed cut = PrintThrough(settings, std::make_unique<ShortPort>(c.room));
            EXPECT_EQ(cut.result.completePrints, c.prints);
            EXPECT_EQ(cut.result.bytes, std::min(c.room, whole.stream.size()));
            EXPECT_EQ(WatchedPrints(whole.stream, c.room), c.prints);
        }
    }
}

}  // namespace
