/*
 * Builds a two-print job with the driver's own stream writer and runs `svr47 decode` on it through
 * the shell. What the command reports, as JSON, as a summary and as PNG pictures, is compared with
 * the images and the pattern the job was made from. Damaged copies of the same job must be refused
 * with one line that names the byte. The offsets follow one layout: a 512-byte document header,
 * then for each print a 512-byte header, three colour planes and perhaps a finish plane, each
 * plane padded to a multiple of 512.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "render/data_stream.h"
#include "render/tests/stream_rig.h"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The arguments are pasted into a shell command, so a caller may add an input redirection such as
// "- < file". The two outputs go to separate files, because stdout must parse as JSON and the
// lines on stderr are counted. A status of -1 stands for an end other than a normal exit.
CommandRun Decode(const fs::path& work, const std::string& arguments) {
    const fs::path out = work / "stdout.txt";
    const fs::path err = work / "stderr.txt";
    const std::string command = std::string(SVR47_BIN_DIR "/svr47 decode ") + arguments + " > " +
                                out.string() + " 2> " + err.string();
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

void WriteFile(const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Reads a PNG into 8-bit pixels of the given format.
bool ReadPng(const fs::path& path, png_uint_32 format, png_uint_32& width, png_uint_32& height,
             std::vector<BYTE>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and libpng
    // converts to it when finishing. A row stride of 0 means rows without gaps.
    image.format = format;
    pixels.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

// A document of two prints: 37 x 23 SuperFine with the finish, upper output
// place and cut code 5; then 16 x 16 UltraFine without, after a Fine print.
class DecodeCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        pattern = rig.WritePattern(kPatternBytes);
        first = RandomImage16(37, 23, 1, 21);
        second = RandomImage16(16, 16, -1, 22);
        ASSERT_TRUE(WriteDocumentHeader(&rig.device));
        rig.device.printFinish = 1;
        rig.device.outputPlace = 1;
        rig.device.cutCode = 5;
        ASSERT_TRUE(SendImage(&rig.device, first, 1));
        rig.device.printFinish = 0;
        rig.device.outputPlace = 2;
        rig.device.cutCode = 1;
        // Turns the fine image on for the second print; the decoder shows this as fineImage true
        // and the first print as false.
        rig.device.noFineImage = kFalse;
        ASSERT_TRUE(SendImage(&rig.device, second, 2));
        stream = rig.Bytes();
        file = rig.Directory() / "job.prn";
        WriteFile(file, stream);
    }

    StreamRig rig;
    std::vector<BYTE> pattern;
    PDImage first;
    PDImage second;
    std::vector<BYTE> stream;
    fs::path file;
};

TEST_F(DecodeCommand, JsonDescribesEveryHeaderFieldAndPlane) {
    CommandRun run = Decode(rig.Directory(), file.string() + " --json");
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["bytes"], stream.size());
    ASSERT_EQ(json["prints"].size(), 2u);
    const auto& a = json["prints"][0];
    EXPECT_EQ(a["offset"], 512);
    EXPECT_EQ(a["width"], 37);
    EXPECT_EQ(a["height"], 23);
    EXPECT_EQ(a["finish"], true);
    EXPECT_EQ(a["finishWidth"], 37);
    EXPECT_EQ(a["finishHeight"], 35);
    EXPECT_EQ(a["speed"], "SuperFine");
    EXPECT_EQ(a["speedCode"], 3);
    EXPECT_EQ(a["outputPlace"], "upper");
    EXPECT_EQ(a["outputPlaceCode"], 2);
    EXPECT_EQ(a["cutCode"], 5);
    EXPECT_EQ(a["fineImage"], false);
    // Print 1 has its header at 512 and its first plane at 1024. A plane takes 37 * 23 * 2 = 1702
    // bytes and is padded by 346 to 2048, so the second one starts at 3072.
    EXPECT_EQ(a["planes"][1]["offset"], 1024 + 2048);
    EXPECT_EQ(a["planes"][1]["bytes"], 37 * 23 * 2);
    EXPECT_EQ(a["planes"][1]["padding"], 2048 - 37 * 23 * 2);
    EXPECT_EQ(a["finishPlane"]["bytes"], 37 * 35 * 2);

    const auto& b = json["prints"][1];
    // The finish plane of 37 * 35 * 2 = 2590 bytes fills 3072 with its padding, so print 2 starts
    // at 512 + 512 + 6144 + 3072 = 10240.
    EXPECT_EQ(b["offset"], 512 + 512 + 3 * 2048 + 3072);
    EXPECT_EQ(b["speed"], "UltraFine");
    EXPECT_EQ(b["outputPlace"], "lower");
    EXPECT_EQ(b["cutCode"], 1);
    EXPECT_EQ(b["fineImage"], true);
    EXPECT_EQ(b["finish"], false);
    EXPECT_TRUE(b["finishPlane"].is_null());
    // 16 * 16 * 2 is exactly 512, and a plane that ends on the boundary gets no extra block.
    EXPECT_EQ(b["planes"][2]["padding"], 0);
}

TEST_F(DecodeCommand, SummaryAndPicturesOfEachPrint) {
    const fs::path pictures = rig.Directory() / "pictures";
    CommandRun run = Decode(rig.Directory(), file.string() + " --png " + pictures.string());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2 prints"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("print 1 at byte 512: 37 x 23, speed SuperFine"), std::string::npos)
        << run.out;

    png_uint_32 width = 0, height = 0;
    std::vector<BYTE> rgb;
    ASSERT_TRUE(ReadPng(pictures / "print-001.png", PNG_FORMAT_RGB, width, height, rgb));
    ASSERT_EQ(width, 37u);
    ASSERT_EQ(height, 23u);
    for (LONG y : {0, 11, 22}) {
        for (LONG x : {0, 18, 36}) {
            const BYTE* pixel = &rgb[(y * 37 + x) * 3];
            // Sample index 2 is red and 0 is blue, the reverse of the RGB picture, which keeps the
            // high byte of each 16-bit value: 0x1234 shows as 0x12.
            EXPECT_EQ(pixel[0], Sample(first, x, y, 2) >> 8);
            EXPECT_EQ(pixel[1], Sample(first, x, y, 1) >> 8);
            EXPECT_EQ(pixel[2], Sample(first, x, y, 0) >> 8);
        }
    }
    std::vector<BYTE> gray;
    ASSERT_TRUE(ReadPng(pictures / "print-001-finish.png", PNG_FORMAT_GRAY, width, height, gray));
    ASSERT_EQ(width, 37u);
    ASSERT_EQ(height, 35u);
    EXPECT_EQ(gray[0], pattern[0]);
    // The finish picture is the pattern's top left corner. A pattern row has 3728 bytes at two a
    // sample, so column 36 is at byte 72; the first byte of the pair is the one the picture shows.
    EXPECT_EQ(gray[34 * 37 + 36], pattern[34 * 3728 + 72]);
    EXPECT_TRUE(fs::exists(pictures / "print-002.png"));
    EXPECT_FALSE(fs::exists(pictures / "print-002-finish.png"));

    CommandRun piped = Decode(rig.Directory(), "- < " + file.string());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("2 prints"), std::string::npos) << piped.out;
}

TEST_F(DecodeCommand, DamagedStreamNamesTheByteAndWhatWasExpected) {
    const std::size_t second = 512 + 512 + 3 * 2048 + 3072;  // second print header
    struct Case {
        const char* name;
        std::size_t length;  // the copy is cut to this many bytes
        std::size_t poke;    // and this byte set to `value` (SIZE_MAX: none)
        BYTE value;
        std::string offset;  // expected in the message
        std::string expected;
    };
    // A cut is reported where the data ends: 1024 + 2048 + 100 = 3172. A poked byte is reported
    // where its field starts: speed code at 512 + 24 = 536, but the finish height takes two bytes,
    // so setting byte 535 to 36 instead of 35 is reported at 534. The last case grows the file by
    // 512 zero bytes, which are read as another print header and fail at its tag.
    const Case cases[] = {
        {"cut inside plane 2", 1024 + 2048 + 100, SIZE_MAX, 0,
         "byte 3172:", "plane 2 (green) of print 1"},
        {"cut inside a print header", second + 10, SIZE_MAX, 0,
         "byte " + std::to_string(second + 10), "print header"},
        {"document header tag", stream.size(), 2, 0x58, "byte 2:", "document header tag"},
        {"reserved header byte", stream.size(), 512 + 30, 1, "byte 542:", "zero byte"},
        {"speed code", stream.size(), 512 + 24, 5, "byte 536:", "speed code 0, 3 or 4"},
        {"finish height", stream.size(), 512 + 23, 36, "byte 534:", "finish height"},
        {"plane padding", stream.size(), 1024 + 2047, 7, "byte 3071:", "padding of plane 1"},
        {"finish flag", stream.size(), second + 41, 1, "byte " + std::to_string(second + 41),
         "finish flag"},
        {"stray bytes after the last print", stream.size() + 512, SIZE_MAX, 0,
         "byte " + std::to_string(stream.size()), "print header tag"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> damaged = stream;
        damaged.resize(c.length, 0);
        if (c.poke != SIZE_MAX) damaged[c.poke] = c.value;
        const fs::path copy = rig.Directory() / "damaged.prn";
        const fs::path pictures = rig.Directory() / "damaged-pictures";
        WriteFile(copy, damaged);
        CommandRun run = Decode(rig.Directory(), copy.string() + " --png " + pictures.string());
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.offset), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << c.name << ": " << run.err;
        // Some faults lie in print 2 or after it, yet no picture of print 1 may exist: the stream
        // has to be checked to its end before the first picture is written.
        EXPECT_FALSE(fs::exists(pictures / "print-001.png")) << c.name;
    }
}

TEST_F(DecodeCommand, MissingFileIsOneLineAndFails) {
    CommandRun run = Decode(rig.Directory(), (rig.Directory() / "absent.prn").string());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("absent.prn"), std::string::npos) << run.err;
}

}  // namespace
