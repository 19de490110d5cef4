// The photo of a printer's next job read ahead: taken by that job only when
// it reads the same file, unchanged, the same way; otherwise the job reads
// its document itself.
#include "printer-app/document_read_ahead.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "printhost/tests/photo_fixtures.h"

namespace {

namespace fs = std::filesystem;

RgbPicture Photo(int width, int height, int shade) {
    return MakePicture(width, height, [shade](int x, int y) {
        return std::tuple{(x * 5 + y + shade) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF};
    });
}

PhotoReading ReadingFor(int pageWidth, int pageHeight) {
    PhotoReading reading;
    reading.need = PageNeed{pageWidth, pageHeight, PageFit::Fill, 100, true};
    return reading;
}

TEST(DocumentReadAhead, OnlyTheSameFileReadTheSameWayIsTaken) {
    const fs::path folder =
        fs::temp_directory_path() / ("svr47-read-ahead-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string file = (folder / "photo.jpg").string();
    const PhotoReading small = ReadingFor(300, 200), large = ReadingFor(1200, 1800);
    struct Case {
        const char* name;
        int takenBy;                  // the job asking
        const PhotoReading* reading;  // the way it reads
        bool rewritten;               // the file changed after the read began
        bool taken;
    } cases[] = {
        {"the job it was read for, the same way", 7, &small, false, true},
        {"another job", 8, &small, false, false},
        {"another page size", 7, &large, false, false},
        {"a file rewritten since", 7, &small, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteJpeg(file, Photo(2400, 1600, 0), {});
        DocumentReadAhead readAhead;
        readAhead.Start(1, 7, file, small);
        if (c.rewritten) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            WriteJpeg(file, Photo(2400, 1600, 99), {});
        }
        RgbPicture taken;
        PhotoDetails takenDetails;
        ASSERT_EQ(readAhead.Take(1, c.takenBy, file, *c.reading, taken, takenDetails), c.taken);
        if (!c.taken) continue;
        RgbPicture direct;
        PhotoDetails details;
        std::string error;
        ASSERT_TRUE(LoadPhotoPage(file, 0, small, direct, details, error)) << error;
        EXPECT_EQ(taken.width, direct.width);
        EXPECT_EQ(taken.height, direct.height);
        EXPECT_TRUE(PlainBytes(taken.rgb) == PlainBytes(direct.rgb));
        // Taken once: the next ask reads for itself.
        EXPECT_FALSE(readAhead.Take(1, c.takenBy, file, *c.reading, taken, takenDetails));
    }
    fs::remove_all(folder);
}

}  // namespace
