// A print whose memory runs out at any one of its picture-sized requests: the
// photos read, the device's drawing surface, the page pictures, the sheet.
// Each must either print the very bytes of a job that had all its memory, or
// fail the job with a message that names the memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/memory/large_block.h"
#include "printhost/tests/photo_fixtures.h"
#include "tools/print_job.h"

namespace {

namespace fs = std::filesystem;

// Two photos for a two-up 4x6 sheet with finish, of another size than the
// page, so that each takes a page picture of its own.
PrintOptions TwoPhotoJob(const ScratchFolder& scratch) {
    for (int page = 0; page < 2; ++page) {
        RgbPicture photo = MakePicture(1000, 1500, [page](int x, int y) {
            return std::tuple{(x * 7 + page * 50) % 256, (y * 3) % 256, (x + y) % 256};
        });
        WriteJpeg(scratch.File("photo" + std::to_string(page) + ".jpg"), photo, {});
    }
    PrintOptions options;
    options.images = {scratch.File("photo0.jpg"), scratch.File("photo1.jpg")};
    options.paper = "4x6";
    options.finish = true;
    options.output = scratch.File("out.prn");
    return options;
}

struct Outcome {
    int status;
    std::string messages;
    bool printed;
    std::vector<uint8_t> bytes;
};

Outcome PrintJob(const PrintOptions& options) {
    fs::remove(options.output);
    testing::internal::CaptureStderr();
    const int status = RunPrintJob(options);
    Outcome outcome{status, testing::internal::GetCapturedStderr(), fs::exists(options.output), {}};
    if (outcome.printed) outcome.bytes = ReadBytes(options.output);
    return outcome;
}

// Failing one request, and failing every request from there on as a machine
// out of memory does: each request of the job in turn, until the job makes
// no more.
TEST(OutOfMemory, EveryPictureRequestFailsCleanly) {
    ScratchFolder scratch;
    const PrintOptions options = TwoPhotoJob(scratch);
    const Outcome whole = PrintJob(options);
    ASSERT_EQ(whole.status, 0) << whole.messages;
    ASSERT_FALSE(whole.bytes.empty());

    for (int failures : {1, 1 << 20}) {
        int request = 0;
        for (;; ++request) {
            SCOPED_TRACE("request " + std::to_string(request) + ", failures " +
                         std::to_string(failures));
            FailLargeBlockRequests(request, failures);
            const Outcome outcome = PrintJob(options);
            const bool reached = PendingLargeBlockFailures() < failures;
            FailLargeBlockRequests(0, 0);
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.bytes, whole.bytes) << "a failed request changed the print";
            } else {
                EXPECT_EQ(outcome.status, 1);
                EXPECT_NE(outcome.messages.find("memory"), std::string::npos)
                    << "the failure is not named:\n"
                    << outcome.messages;
            }
            if (!reached) break;
        }
        // The job made requests, and none of them ended it unseen.
        EXPECT_GT(request, 3);
    }
    // All its memory back, the next job prints as before.
    EXPECT_EQ(PrintJob(options).bytes, whole.bytes);
}

}  // namespace
