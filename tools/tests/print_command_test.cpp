// svr47 print end to end: the real program, the real driver library and the
// build's calibration files, against a stream assembled here from the
// driver's own conversion, preparation and stream writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>

#include "common/devmode_holder.h"
#include "platform/spool/spool.h"
#include "printhost/host_job.h"
#include "printhost/photo_loader.h"
#include "printhost/stream_reader.h"
#include "printhost/tests/photo_fixtures.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/device_core.h"
#include "render/print_preparation.h"
#include "render/render_resources.h"
#include "tools/tests/print_run.h"

// The cases name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using namespace print_test;

// The expected stream: each page converted the way the band conversion
// converts it, turned and placed as the paper asks, prepared once and sent
// once per copy, written through the driver's stream writer.
class ReferenceJob {
  public:
    // The steps build on each other: the spooler has to be installed before the printer can be
    // opened, and the device needs its module and printer before the header is written, because
    // the later calls are handed nothing but the device. The header goes into the stream here, so
    // it stands ahead of whatever Send adds.
    explicit ReferenceJob(const PDDevMode& settings) {
        module_ = CreateTableModule(RenderResourceTable(), SVR47_DRIVER_DIR "/libSVR47NK.so");
        spooler_.AddPrinter(PrinterRecord{u"Reference", u"TREMONTANE SVR47D", u"MEM:", {}, 0},
                            std::make_unique<MemorySink>());
        // The spooler is shared by the whole process, since OpenPrinterW takes only a printer
        // name. Settings installs its own and resets it to null when done, so it has to have run
        // before this constructor does. The tests get this by passing Settings(...) as the
        // constructor's argument.
        SetSpooler(&spooler_);
        OpenPrinterW(u"Reference", &printer_, nullptr);
        BuildDevice(device_, settings);
        device_.module = module_;
        device_.printer = printer_;
        WriteDocumentHeader(&device_);
        // Without this load device_.colorTable stays unset and PrintImage copies the colours as
        // they are. That is the case for a job with conversionTable 0, which the tests ask for
        // with --conversion none.
        if (device_.systemColor == 0 && device_.conversionTable == 1) {
            EXPECT_TRUE(LoadColorTable(&device_));
        }
    }
    ~ReferenceJob() {
        // The printer is closed while its spooler is still installed. The global pointer is
        // cleared next because spooler_ is a member and is destroyed as soon as this body ends.
        ClosePrinter(printer_);
        SetSpooler(nullptr);
        FreeLibraryModule(module_);
    }

    // The page as an 8-bit blue-green-red image after conversion and turn.
    PDImage PrintImage(const Page& page) {
        // A turned page swaps its sides: a page of 1228 by 1864 becomes an image of 1864 by 1228.
        // The function returns a value, so it can only use EXPECT; a failed allocation is reported
        // but does not stop the test here.
        PDImage image;
        bool turn = device_.rotateBand != 0;
        LONG w = turn ? page.height : page.width, h = turn ? page.width : page.height;
        EXPECT_TRUE(AllocateImage(image, RECTL{0, 0, w, h}, 3, -1, 0));
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                // Turned: print pixel (x, y) is the page's column y, line height - 1 - x.
                int px = turn ? y : x, py = turn ? page.height - 1 - x : y;
                // For a turned page of 1228 by 1864, print pixel (0, 0) reads px 0, py 1863, the
                // page's bottom left corner, and print pixel (1863, 0) reads px 0, py 0, its top
                // left. The page is thus turned a quarter clockwise. The row is multiplied by the
                // page's own width, not by the width of the turned image.
                const BYTE* rgb = &page.rgb[(static_cast<std::size_t>(py) * page.width + px) * 3];
                BYTE* out = image.Line(y) + 3 * x;
                BYTE r = rgb[0], g = rgb[1], b = rgb[2];
                // The table works on red, green and blue in that order, so it is applied before
                // the three are stored in the image's blue, green, red order.
                if (device_.colorTable) device_.colorTable->Convert(r, g, b);
                out[0] = b;
                out[1] = g;
                out[2] = r;
            }
        return image;
    }

    // Takes the 8-bit image to 16 bits per channel, hence 6 bytes per pixel instead of 3, with the
    // same rectangle. Preparation runs once and every copy sends its result again, so calling Send
    // twice is not the same as asking for two copies. A failed ASSERT leaves only this function;
    // the caller goes on and finds the streams different.
    void Send(const PDImage& image8, int copies) {
        PDImage image16;
        ASSERT_TRUE(AllocateImage(image16, image8.rect, 6, image8.stride, 0));
        // Both calls get this one variable, so the copies are sent at the speed the image was
        // prepared for.
        int speed = device_.printSpeed;
        ASSERT_TRUE(PrepareImage(&device_, image8, image16, speed));
        for (int i = 0; i < copies; ++i) ASSERT_TRUE(SendImage(&device_, image16, speed));
    }

    PDDevice& Device() { return device_; }
    const std::vector<BYTE>& Stream() {
        // The cast holds because the constructor registers a MemorySink under this name. The
        // reference points into the sink, so it lives only as long as the job and shows whatever
        // later Send calls append.
        return static_cast<MemorySink*>(spooler_.Sink(u"Reference"))->bytes;
    }

  private:
    HMODULE module_ = nullptr;
    MemorySpooler spooler_;
    HANDLE printer_ = nullptr;
    PDDevice device_;
};

// The settings the program builds for the given edits, made the same way.
PDDevMode Settings(std::initializer_list<std::pair<SHORT PDDevMode::*, SHORT>> privateFields,
                   SHORT paper, SHORT copies) {
    // The library path does not exist on purpose: building a settings record needs the resource
    // table but no file beside the library. ReferenceJob, which loads the colour table, names the
    // real driver directory instead.
    HMODULE module = CreateTableModule(RenderResourceTable(), "/nonexistent/libSVR47NK.so");
    MemorySpooler spooler;
    spooler.AddPrinter(PrinterRecord{u"SVR47D", u"TREMONTANE SVR47D", u"FILE:", {}, 0}, nullptr);
    // The holder is given only the printer's name, so the spooler that knows this name has to be
    // installed before the holder is made. No sink is registered because nothing is printed here.
    SetSpooler(&spooler);
    PDDevModeHolder holder(module, u"SVR47D");
    EXPECT_TRUE(holder.LoadDefaults());
    // The edits are made on a copy and handed back through Merge, and the record is then read
    // again from the holder. The caller so gets what the merge made of the edits, not the raw
    // values. Fields that are not edited keep the defaults.
    PDDevMode record = *holder.Record();
    record.dm.dmPaperSize = paper;
    record.dm.dmCopies = copies;
    // Each edit is a pointer to a SHORT member with its value, so one loop can set whichever
    // private fields a test names.
    for (auto [field, value] : privateFields) record.*field = value;
    EXPECT_TRUE(holder.Merge(&record.dm));
    record = *holder.Record();
    SetSpooler(nullptr);
    FreeLibraryModule(module);
    return record;
}

TEST_F(PrintCommand, TwoPagesOnATwoUpSheetAreExactlyTheDriversBytes) {
    // The two seeds give two different pages, so a sheet with its pages swapped or one page
    // printed twice has other bytes.
    Page first = RandomPage(1228, 1864, 1), second = RandomPage(1228, 1864, 2);
    WritePpm(dir / "1.ppm", first);
    WritePpm(dir / "2.ppm", second);
    ASSERT_EQ(RunPrint("--paper 4x6 " + (dir / "1.ppm").string() + " " + (dir / "2.ppm").string() +
                       " -o " + (dir / "out.prn").string()),
              0);

    ReferenceJob job(Settings({}, 501, 1));
    PDImage one = job.PrintImage(first), two = job.PrintImage(second);
    PDImage sheet;
    // The sheet starts filled with 0xFF, and the lines no page covers keep that white.
    ASSERT_TRUE(AllocateImage(sheet, RECTL{0, 0, 1864, 2730}, 3, -1, 0xFF));
    for (LONG y = 0; y < 1228; ++y) {
        std::memcpy(sheet.Line(y), two.Line(y), 1864 * 3);
        std::memcpy(sheet.Line(1266 + y), one.Line(y), 1864 * 3);
    }
    job.Send(sheet, 1);
    EXPECT_TRUE(ReadBytes(dir / "out.prn") == job.Stream());
}

// The job of `photos` with `options` through the print host, each photo
// read only once the page before it has printed.
std::vector<BYTE> PrintedInTurn(const PrintOptions& options, const std::vector<fs::path>& photos) {
    const fs::path library = DriverLibrary("");
    PDDevMode settings{};
    OrientationChoice orientation{};
    std::vector<std::string> problems;
    std::string error;
    EXPECT_TRUE(BuildJobSettings(options, library, settings, orientation, error)) << error;
    // The fit is fixed to Fill, so options that ask for fitting do not belong here; PrintedWhole
    // is the helper that follows options.fit.
    auto job = HostJob::Load(library, settings, orientation, PageFit::Fill, problems, error);
    EXPECT_TRUE(job && problems.empty()) << error;
    // EXPECT does not stop a function, so a job that failed to load has to leave before it is
    // used. The empty result is caught by the caller, which asserts that the bytes are not empty.
    if (!job) return {};
    EXPECT_TRUE(job->Begin(std::make_unique<NullSink>(), "in turn", true, error)) << error;
    // Loading and printing alternate strictly, which gives the plain order that the program's
    // reading ahead has to reproduce.
    for (const fs::path& path : photos) {
        RgbPicture photo;
        EXPECT_TRUE(LoadPhoto(path.string(), photo, error)) << error;
        EXPECT_TRUE(job->PrintPhoto(std::move(photo), error)) << error;
    }
    // The bytes are taken only after Finish, so that they include whatever the job writes at its
    // end, such as a last sheet that three photos leave half filled.
    job->Finish();
    return job->StreamCopy();
}

// svr47 print reads the next photo while the driver prints the one before:
// the bytes are those of the photos read one after the other, for a two-up
// sheet with the finish and for two sheets each of its own.
TEST_F(PrintCommand, PhotosReadAheadGiveTheBytesOfPhotosReadInTurn) {
    std::vector<fs::path> photos;
    // Three photos are an odd number on purpose: on two-up paper the last sheet holds a single
    // page. Different seeds make a photo out of its place show in the bytes.
    for (unsigned seed : {31u, 32u, 33u}) {
        Page page = RandomPage(1228, 1864, seed);
        photos.push_back(dir / ("photo" + std::to_string(seed) + ".png"));
        WritePngFile(Path(photos.back()), {.width = 1228, .height = 1864, .samples = page.rgb});
    }
    struct Case {
        const char* paper;
        bool finish;
    } cases[] = {{"4x6", true}, {"5x7", false}};
    // The options and the command line have to say the same thing, since one drives the print host
    // in this process and the other the program. An option added to one side has to be added to
    // the other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        PrintOptions options;
        options.paper = c.paper;
        options.finish = c.finish;
        std::string arguments = "--paper ";
        arguments += c.paper;
        if (c.finish) arguments += " --finish";
        for (const fs::path& photo : photos) {
            arguments += ' ';
            arguments += Path(photo);
        }
        ASSERT_EQ(RunPrint(arguments + " -o " + Path(dir / "job.prn")), 0);
        const std::vector<BYTE> inTurn = PrintedInTurn(options, photos);
        ASSERT_FALSE(inTurn.empty());
        EXPECT_TRUE(ReadBytes(dir / "job.prn") == inTurn);
    }
}

// The job of `photos` the way the whole decoded photos make it: each loaded
// whole, the first that loads choosing the orientation of an automatic job.
std::vector<BYTE> PrintedWhole(const PrintOptions& options, const std::vector<fs::path>& photos) {
    const fs::path library = DriverLibrary("");
    PDDevMode settings{};
    OrientationChoice orientation{};
    std::vector<std::string> problems;
    std::string error;
    EXPECT_TRUE(BuildJobSettings(options, library, settings, orientation, error)) << error;
    std::vector<RgbPicture> loaded;
    for (const fs::path& path : photos) {
        RgbPicture photo;
        // A photo that does not load is left out without failing the helper, as the program skips
        // it and prints the others. The error text is not checked here; the exit status of the
        // program's own run covers the failure.
        if (LoadPhoto(path.string(), photo, error)) loaded.push_back(std::move(photo));
    }
    if (loaded.empty()) return {};
    // This has to come before HostJob::Load, which receives the settings it changes. The first
    // photo that loads decides, not the first one named: with the damaged tall PNG in front of the
    // wide one, the wide one chooses.
    if (orientation == OrientationChoice::Auto) ChooseOrientationFor(loaded.front(), settings);
    const PageFit fit = options.fit ? PageFit::Fit : PageFit::Fill;
    auto job = HostJob::Load(library, settings, orientation, fit, problems, error);
    EXPECT_TRUE(job && problems.empty()) << error;
    if (!job) return {};
    EXPECT_TRUE(job->Begin(std::make_unique<NullSink>(), "whole", true, error)) << error;
    for (RgbPicture& photo : loaded) EXPECT_TRUE(job->PrintPhoto(std::move(photo), error)) << error;
    job->Finish();
    return job->StreamCopy();
}

// A copy of a photo with its pixel data damaged past its middle: its page is
// begun, then fails.
void WriteDamagedPastItsMiddle(const fs::path& photo, const fs::path& copy) {
    std::vector<BYTE> broken = ReadBytes(photo);
    // Sixteen bytes from three quarters of the file on are changed: in a file of 4,000,000 bytes
    // these are bytes 3,000,000 to 3,000,015. XOR with a value other than zero changes each of
    // them, whatever it was. The file needs at least 61 bytes for the range to stay within it; the
    // PNG of a random page is far larger.
    for (std::size_t i = broken.size() * 3 / 4; i < broken.size() * 3 / 4 + 16; ++i)
        broken[i] ^= 0x5A;
    // The stream is a temporary that is closed at the end of this statement, so the copy is
    // complete on disk before the program is started on it.
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(broken.data()), long(broken.size()));
}

// PNG, TIFF and PPM photos are drawn onto their pages as they are decoded:
// the bytes are those of the whole photos, turned by their tags and onto
// pages of either orientation, also when the photo that would choose the
// orientation fails halfway through.
TEST_F(PrintCommand, PhotosDrawnAsTheyDecodeGiveTheBytesOfTheWholePhotos) {
    // Neither size is that of a page, which is 1228 by 1864 pixels on 4x6 and 1568 by 2128 on 5x7.
    // The photos therefore have to be scaled while they are drawn, and one is wide and the other
    // tall so that both orientations meet each page.
    const Page wide = RandomPage(2001, 1333, 41), tall = RandomPage(1333, 2003, 42);
    const fs::path widePng = dir / "wide.png", tallPng = dir / "tall.png";
    const fs::path turnedTiff = dir / "turned.tif", tallPpm = dir / "tall.ppm";
    const fs::path brokenPng = dir / "broken.png";
    WritePngFile(Path(widePng), {.width = 2001, .height = 1333, .samples = wide.rgb});
    WritePngFile(Path(tallPng), {.width = 1333, .height = 2003, .samples = tall.rgb});
    // Stored wide, shown tall.
    WriteTiffFile(Path(turnedTiff),
                  {.width = 2001, .height = 1333, .samples = wide.rgb, .orientation = 6});
    WritePpm(tallPpm, tall);
    WriteDamagedPastItsMiddle(tallPng, brokenPng);
    // Builds the print host's options for a case. They have to match the case's arguments word for
    // word in meaning, otherwise the two streams differ for a reason that has nothing to do with
    // decoding.
    auto optionsOf = [](const char* paper, bool finish, bool fit, std::optional<int> scale) {
        PrintOptions options;
        options.paper = paper;
        options.finish = finish;
        options.fit = fit;
        options.scale = scale;
        return options;
    };
    struct Case {
        const char* name;
        const char* arguments;
        PrintOptions options;  // the same
        std::vector<fs::path> photos;
        // A photo that fails gives status 1 even though the others are printed, so the last case
        // expects both an error status and a complete stream.
        int exitCode;
    } cases[] = {
        {"wide, then tall by its tag",
         "--paper 4x6 --finish",
         optionsOf("4x6", true, false, {}),
         {widePng, turnedTiff},
         0},
        {"tall, then wide, fitted",
         "--paper 5x7 --fit --scale 80",
         optionsOf("5x7", false, true, 80),
         {tallPpm, widePng},
         0},
        {"the first failing halfway",
         "--paper 4x6",
         optionsOf("4x6", false, false, {}),
         {brokenPng, widePng, tallPpm},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string arguments = c.arguments;
        for (const fs::path& photo : c.photos) {
            arguments += ' ';
            arguments += Path(photo);
        }
        std::string err;
        // The output is compared for status 1 as well: the page begun for the damaged photo must
        // leave no trace in the bytes and no influence on the orientation of the photos after it.
        ASSERT_EQ(RunPrint(arguments + " -o " + Path(dir / "job.prn"), &err), c.exitCode) << err;
        const std::vector<BYTE> whole = PrintedWhole(c.options, c.photos);
        ASSERT_FALSE(whole.empty());
        EXPECT_TRUE(ReadBytes(dir / "job.prn") == whole);
    }
}

TEST_F(PrintCommand, CopiesWithFinishAndEveryOptionAreExactlyTheDriversBytes) {
    Page page = RandomPage(1568, 2128, 3);
    WritePpm(dir / "p.ppm", page);
    ASSERT_EQ(RunPrint("--paper 5x7 --copies 2 --finish --speed ultrafine --sharpness 7 "
                       "--correction 10,-5,0 --conversion none --output-place 1 " +
                       (dir / "p.ppm").string() + " -o " + (dir / "out.prn").string()),
              0);
    // The record's form of the command line above. The correction 10,-5,0 becomes a switch,
    // colorCorrection, with one field for each number that is not 0. The speed ultrafine is 2, no
    // conversion is table 0, and 504 with 2 is the paper and the number of copies.
    ReferenceJob job(Settings({{&PDDevMode::printFinish, 1},
                               {&PDDevMode::printSpeed, 2},
                               {&PDDevMode::sharpness, 7},
                               {&PDDevMode::colorCorrection, 1},
                               {&PDDevMode::correctionRed, 10},
                               {&PDDevMode::correctionGreen, -5},
                               {&PDDevMode::conversionTable, 0},
                               {&PDDevMode::outputPlace, 1}},
                              504, 2));
    // The count of 2 is given here as well as in the settings because Send does not read the
    // copies from the device.
    job.Send(job.PrintImage(page), 2);
    std::vector<BYTE> written = ReadBytes(dir / "out.prn");
    // The sizes are asserted first, so a difference in length is reported as two numbers and the
    // single bytes below are not read from a stream of the wrong length.
    ASSERT_EQ(written.size(), job.Stream().size());
    EXPECT_TRUE(written == job.Stream());
    // The reference stream comes from the driver's own writer, so a change there would alter both
    // sides alike. These two fixed values do not depend on it. They also show that the stream has
    // its own codes: speed 2 of the record is 4 here, and output place 1 is 2.
    EXPECT_EQ(written[512 + 24], 4);  // UltraFine
    EXPECT_EQ(written[512 + 32], 2);  // upper print unit
}

TEST_F(PrintCommand, ProblemsAreNamedAndFailTheJob) {
    Page page = RandomPage(1228, 1864, 4);
    WritePpm(dir / "p.ppm", page);
    std::ofstream(dir / "broken.jpg") << "not a picture";
    std::string err;
    // Status 1 stands for a job in which something failed, here one unreadable photo, and status 2
    // for a command line that was refused. The message has to name the file so that it can be
    // found in a batch.
    EXPECT_EQ(RunPrint((dir / "broken.jpg").string() + " " + (dir / "p.ppm").string() + " -o " +
                           (dir / "out.prn").string(),
                       &err),
              1);
    EXPECT_NE(err.find("broken.jpg"), std::string::npos) << err;

    EXPECT_EQ(
        RunPrint("--paper 7x9 " + (dir / "p.ppm").string() + " -o " + (dir / "x.prn").string(),
                 &err),
        2);
    EXPECT_NE(err.find("unknown paper '7x9'"), std::string::npos) << err;
    // Options are checked before the output is opened, so a refused command line does not even
    // create the file.
    EXPECT_FALSE(fs::exists(dir / "x.prn"));

    // 451 is the first value above the range, which tests the limit itself.
    EXPECT_EQ(
        RunPrint("--copies 451 " + (dir / "p.ppm").string() + " -o " + (dir / "x.prn").string(),
                 &err),
        2);
    EXPECT_NE(err.find("--copies 451 is out of range (1..450)"), std::string::npos) << err;

    // A driver directory without its parameter files: the file and the folder
    // are named, and the job fails before the output is touched.
    fs::create_directory(dir / "driver");
    // The library and one table are copied so that the job gets past them and stops at the
    // parameter file named below. With an empty folder it would have to fail earlier and with
    // another name.
    fs::copy_file(SVR47_DRIVER_DIR "/libSVR47NK.so", dir / "driver/libSVR47NK.so");
    fs::copy_file(SVR47_DRIVER_DIR "/SVR47L01.LUT", dir / "driver/SVR47L01.LUT");
    EXPECT_EQ(RunPrint("--paper 5x7 --driver " + (dir / "driver").string() + " " +
                           (dir / "p.ppm").string() + " -o " + (dir / "x.prn").string(),
                       &err),
              1);
    EXPECT_NE(err.find("SVR47S01.CPC in " + (dir / "driver").string()), std::string::npos) << err;
    EXPECT_NE(err.find("nothing printed"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "x.prn"));
}

TEST_F(PrintCommand, FailedWriteStopsTheJob) {
    Page page = RandomPage(1228, 1864, 5);
    WritePpm(dir / "p.ppm", page);
    // On Linux every write to /dev/full fails for lack of space, though opening it works. Systems
    // without the device skip the test.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string err;
    EXPECT_EQ(RunPrint((dir / "p.ppm").string() + " -o /dev/full", &err), 1);
    EXPECT_NE(err.find("writing to /dev/full failed"), std::string::npos) << err;
    // A partial output file is removed, as the next test shows. An output that is a device must
    // not be treated that way.
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// A file that stops growing half way (the file size limit) fails the write:
// the job stops and the partial file is removed.
TEST_F(PrintCommand, PartialOutputFileIsRemoved) {
    Page page = RandomPage(1228, 1864, 7);
    WritePpm(dir / "p.ppm", page);
    fs::path out = dir / "out.prn";
    // The limit counts blocks, so 2000 are 1,024,000 bytes where a block has 512, far less than a
    // page needs. Passing it normally kills the process with SIGXFSZ. The trap ignores that
    // signal, and an ignored signal stays ignored in programs the shell starts, so the write fails
    // with an error the program can handle.
    std::string command = "sh -c \"trap '' XFSZ; ulimit -f 2000; " SVR47_BIN_DIR "/svr47 print " +
                          (dir / "p.ppm").string() + " -o " + out.string() + "\" 2>/dev/null";
    int status = std::system(command.c_str());
    // The exit status has a meaning only if the shell ended normally; -1 keeps any other end from
    // passing as the expected 1.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PrintCommand, PreviewShowsWhatThePrinterReceives) {
    Page page = RandomPage(1228, 1864, 6);
    WritePpm(dir / "p.ppm", page);
    ASSERT_EQ(RunPrint("--paper 4x6 --preview " + (dir / "preview.png").string() + " " +
                       (dir / "p.ppm").string() + " -o " + (dir / "out.prn").string()),
              0);
    EXPECT_TRUE(fs::exists(dir / "preview.png"));
    // This only rules out an empty or stub picture. The content of the printed page is checked by
    // the tests that use --proof.
    EXPECT_GT(fs::file_size(dir / "preview.png"), 1000u);
}

}  // namespace

namespace {

using Rgb = std::array<int, 3>;

// Calls colour(x, y) for every pixel. The results are ints cut down to bytes, so the callable has
// to stay within 0 to 255 or the value wraps around.
Page Filled(int width, int height, auto colour) {
    Page page{width, height, std::vector<BYTE>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Rgb c = colour(x, y);
            for (int k = 0; k < 3; ++k)
                page.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + k] = BYTE(c[k]);
        }
    return page;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// Red, green over blue, white.
Rgb Quarters(int x, int y, int width, int height) {
    // Four different corners make any turn or mirroring visible. At 4000 by 3000, x 1999 is still
    // the left half and x 2000 the right.
    return y < height / 2 ? (x < width / 2 ? kRed : kGreen) : (x < width / 2 ? kBlue : kWhite);
}

// A failed load is reported and an empty picture returned. Callers therefore check the size before
// they read pixels.
RgbPicture Picture(const fs::path& path) {
    RgbPicture picture;
    std::string error;
    EXPECT_TRUE(LoadPhoto(path.string(), picture, error)) << error;
    return picture;
}

void ExpectNear(const RgbPicture& picture, int x, int y, const Rgb& expected) {
    // The bounds come first, since a proof that is too small would otherwise be read past its end.
    // The tolerance of 12 leaves room for JPEG loss, scaling and the driver's processing, while
    // the colours tested differ by 255 in at least one channel.
    ASSERT_TRUE(x < picture.width && y < picture.height) << x << "," << y;
    const BYTE* p = picture.Line(y) + 3 * x;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[k], 12) << "at " << x << "," << y;
}

// The proof of a page printed with the defaults is the page, up to the
// driver's mild sharpening of its noise.
void ExpectProofOf(const RgbPicture& proof, const Page& page) {
    // Equal sizes are asserted because the loop below uses one index for both pictures.
    ASSERT_EQ(proof.width, page.width);
    ASSERT_EQ(proof.height, page.height);
    double difference = 0;
    for (std::size_t i = 0; i < page.rgb.size(); ++i) {
        difference += std::abs(int(proof.rgb[i]) - int(page.rgb[i]));
    }
    // The limit is a mean per byte, not a limit for each one. For a page of 1568 by 2128, which
    // has 10,010,112 bytes, the differences may add up to just under that number.
    EXPECT_LT(difference / double(page.rgb.size()), 1.0);
}

TEST_F(PrintCommand, PhotosAreNeverOverwritten) {
    WritePpm(dir / "p.ppm", RandomPage(1228, 1864, 8));
    const std::vector<BYTE> photo = ReadBytes(dir / "p.ppm");
    // The symbolic link and the hard link have other names than the photo but lead to the same
    // file, so comparing paths is not enough to refuse them. The link's target is relative to its
    // own folder.
    fs::create_symlink("p.ppm", dir / "link.png");
    fs::create_hard_link(dir / "p.ppm", dir / "hard.png");
    std::ofstream(dir / "old.prn") << "old";
    const std::string p = Path(dir / "p.ppm"), out = Path(dir / "out.prn");
    // The photo on standard input is as much one of the photos as a named one.
    const std::string fromStdin = " < " + p;
    // Each case pairs the arguments with the start of the expected message. Redirections to the
    // photo use >> because the shell would empty the file itself with > before the program could
    // refuse it.
    const std::pair<std::string, std::string> cases[] = {
        {p + " -o " + p, "-o"},
        {p + " -o " + out + " --preview " + Path(dir / "link.png"), "--preview"},
        {p + " -o " + out + " --proof " + Path(dir / "hard.png"), "--proof"},
        {p + " -o " + Path(dir / "old.prn") + " --proof " + Path(dir / "old.prn"), "--proof"},
        {p + " -o - --preview -", "--preview - and -o -"},
        {p + " -o " + out + " --preview - --proof -", "--proof - and --preview -"},
        {"--paper 4x6 - -o " + p + fromStdin, "-o " + p + " is standard input: refused"},
        {"- -o " + Path(dir / "hard.png") + fromStdin, "-o " + Path(dir / "hard.png") + " is"},
        {"- -o " + out + " --preview " + Path(dir / "link.png") + fromStdin, "--preview"},
        {"- -o " + out + " --proof " + p + fromStdin, "--proof " + p + " is standard input"},
        {p + " -o - >> " + p, "-o - is the photo " + p + ": refused"},
        {"- -o - " + fromStdin + " >> " + p, "-o - is standard input: refused"},
    };
    for (const auto& [arguments, option] : cases) {
        std::string err;
        EXPECT_EQ(RunPrint(arguments, &err), 2) << arguments;
        EXPECT_NE(err.find("svr47 print: " + option), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(dir / "p.ppm"), photo);
        // Several cases name out.prn as a valid output and fail on another option. That it does
        // not exist shows that all targets are checked before any is opened.
        EXPECT_FALSE(fs::exists(dir / "out.prn"));
    }
    // A program that replaced the link by a new file would leave the photo's bytes intact, so the
    // link itself is checked too.
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(ReadBytes(dir / "old.prn"), (std::vector<BYTE>{'o', 'l', 'd'}));
}

// A job that prints nothing keeps the output's old content, or creates none.
TEST_F(PrintCommand, AJobWithoutAPrintLeavesTheOutputAsItWas) {
    WritePpm(dir / "p.ppm", RandomPage(1228, 1864, 9));
    std::ofstream(dir / "broken.jpg") << "not a picture";
    fs::create_directory(dir / "driver");
    fs::copy_file(SVR47_DRIVER_DIR "/libSVR47NK.so", dir / "driver/libSVR47NK.so");
    const std::string old = Path(dir / "old.prn"), fresh = Path(dir / "new.prn");
    // The two ways to print nothing: no photo can be read, or the driver folder holds only the
    // library without its data files.
    const std::string cases[] = {
        Path(dir / "broken.jpg") + " " + Path(dir / "missing.png"),
        "--driver " + Path(dir / "driver") + " " + Path(dir / "p.ppm"),
    };
    for (const std::string& job : cases) {
        // The old content is written anew for each job, so a damaged file from one round cannot
        // affect the next.
        std::ofstream(old) << "old";
        std::string err;
        EXPECT_EQ(RunPrint(job + " -o " + old, &err), 1) << job;
        EXPECT_NE(err.find("nothing printed, " + old + " left as it was"), std::string::npos)
            << err;
        EXPECT_EQ(ReadBytes(old), (std::vector<BYTE>{'o', 'l', 'd'}));
        // The same job again with a name that does not exist yet: here leaving things as they were
        // means creating no file.
        EXPECT_EQ(RunPrint(job + " -o " + fresh), 1);
        EXPECT_FALSE(fs::exists(fresh));
    }
}

// One image from standard input and every page of a multi-page TIFF.
TEST_F(PrintCommand, StandardInputAndEveryTiffPage) {
    Page first = RandomPage(1568, 2128, 10), second = RandomPage(1568, 2128, 11);
    WritePpm(dir / "p.ppm", first);
    std::string err;
    ASSERT_EQ(
        RunPrint("--paper 5x7 - -o " + Path(dir / "stdin.prn") + " < " + Path(dir / "p.ppm"), &err),
        0)
        << err;
    ASSERT_EQ(RunPrint("--paper 5x7 " + Path(dir / "p.ppm") + " -o " + Path(dir / "file.prn")), 0);
    // The same photo has to give the same bytes whether it is read from standard input or by name.
    EXPECT_TRUE(ReadBytes(dir / "stdin.prn") == ReadBytes(dir / "file.prn"));

    WriteTiffPages(Path(dir / "two.tif"), {{.width = 1568, .height = 2128, .samples = first.rgb},
                                           {.width = 1568, .height = 2128, .samples = second.rgb}});
    ASSERT_EQ(RunPrint("--paper 5x7 " + Path(dir / "two.tif") + " -o " + Path(dir / "two.prn") +
                           " --proof " + Path(dir / "page.png"),
                       &err),
              0)
        << err;
    EXPECT_NE(err.find("2 pages, 2 prints"), std::string::npos) << err;
    // With more than one page the proof's name gets a number before its extension, page.png
    // becoming page-2.png for the second. Comparing it with the second page shows that the TIFF's
    // pages are not repeated.
    ExpectProofOf(Picture(dir / "page-2.png"), second);
}

// The proof shows the page as it comes out: upright, positive, at the page's
// orientation, with the paper's white border, at the asked scale.
// The next page is read while the driver prints: pages still come in the
// order given, a broken file in between is skipped in its place, and every
// page of a multi-page file is printed once.
TEST_F(PrintCommand, PagesKeepTheirOrderWhileTheNextIsRead) {
    Page first = RandomPage(1568, 2128, 20), tiffOne = RandomPage(1568, 2128, 21);
    Page tiffTwo = RandomPage(1568, 2128, 22), last = RandomPage(1568, 2128, 23);
    WritePpm(dir / "first.ppm", first);
    WritePpm(dir / "last.ppm", last);
    std::ofstream(dir / "broken.jpg") << "not a picture";
    WriteTiffPages(Path(dir / "two.tif"),
                   {{.width = 1568, .height = 2128, .samples = tiffOne.rgb},
                    {.width = 1568, .height = 2128, .samples = tiffTwo.rgb}});
    std::string err;
    // The multi-page file comes first and the broken one in the middle, so a page that overtakes
    // another or a gap left by the broken file shifts the proofs. The status is 1 although all
    // four readable pages are printed.
    EXPECT_EQ(RunPrint("--paper 5x7 " + Path(dir / "two.tif") + " " + Path(dir / "broken.jpg") +
                           " " + Path(dir / "first.ppm") + " " + Path(dir / "last.ppm") + " -o " +
                           Path(dir / "job.prn") + " --proof " + Path(dir / "page.png"),
                       &err),
              1);
    EXPECT_NE(err.find("broken.jpg"), std::string::npos) << err;
    EXPECT_NE(err.find("4 pages, 4 prints"), std::string::npos) << err;
    // The broken file gets no number: first.ppm, the third file named, is page 3 only because the
    // TIFF before it gave two pages.
    const Page* expected[] = {&tiffOne, &tiffTwo, &first, &last};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        ExpectProofOf(Picture(dir / ("page-" + std::to_string(i + 1) + ".png")), *expected[i]);
    }
}

TEST_F(PrintCommand, ProofShowsThePageAsPrinted) {
    // At 4 to 3 the photo is less wide than the page. Filling 1864 by 1228 scales it to 1864 by
    // 1398, and the lines beyond 1228 are cut off. The sampled corners lie far enough from the
    // middle and the edges to keep their colours.
    RgbPicture landscape = MakePicture(4000, 3000, [](int x, int y) {
        Rgb c = Quarters(x, y, 4000, 3000);
        return std::tuple{c[0], c[1], c[2]};
    });
    WriteJpeg(Path(dir / "landscape.jpg"), landscape, {.quality = 90});
    WritePpm(dir / "red.ppm", Filled(1228, 1864, [](int, int) { return kRed; }));
    // 614 is half of the page's 1228, one strip of the two on 2x6x2 paper. Red above blue shows
    // which way up each strip is.
    WritePpm(dir / "strip.ppm",
             Filled(614, 1864, [](int, int y) { return y < 932 ? kRed : kBlue; }));
    struct Case {
        std::string arguments;
        int width, height;
        std::vector<std::tuple<int, int, Rgb>> pixels;
    };
    // The samples are taken on both sides of the edges that matter. At scale 50 a centred picture
    // covers 614 by 932 pixels, x 307 to 920 and y 466 to 1397, so (400, 600) is red and (200,
    // 300) white. On 2x6x2 paper x 300 and 914 are 614 apart, the same spot in either strip.
    const Case cases[] = {
        {"--paper 4x6 " + Path(dir / "landscape.jpg"),
         1864,
         1228,
         {{100, 100, kRed}, {1764, 100, kGreen}, {100, 1128, kBlue}, {1764, 1128, kWhite}}},
        {"--paper 4x6 --scale 50 " + Path(dir / "red.ppm"),
         1228,
         1864,
         {{614, 932, kRed}, {200, 300, kWhite}, {1028, 1564, kWhite}, {400, 600, kRed}}},
        {"--paper 4x6-border " + Path(dir / "red.ppm"),
         1228,
         1864,
         {{30, 40, kWhite}, {614, 932, kRed}, {1200, 1840, kWhite}}},
        {"--paper 2x6x2 " + Path(dir / "strip.ppm"),
         1228,
         1864,
         {{300, 100, kRed}, {914, 100, kRed}, {300, 1800, kBlue}, {914, 1800, kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string err;
        ASSERT_EQ(RunPrint(c.arguments + " -o " + Path(dir / "out.prn") + " --proof " +
                               Path(dir / "proof.png"),
                           &err),
                  0)
            << err;
        // A job of one page writes the proof under the name given, without a page number.
        RgbPicture proof = Picture(dir / "proof.png");
        ASSERT_EQ(proof.width, c.width);
        ASSERT_EQ(proof.height, c.height);
        for (const auto& [x, y, colour] : c.pixels) ExpectNear(proof, x, y, colour);
    }
}

// The proof of svr47 print comes from the job's own settings: a red
// correction raises its red, no colour table changes it.
TEST_F(PrintCommand, ProofFollowsTheJobsColourSettings) {
    // The gradients stay clear of both ends of the range: red runs from 40 to 196 and green from
    // 40 to 217. A correction can therefore raise red without being cut off at 255.
    WritePpm(dir / "p.ppm", Filled(1568, 2128, [](int x, int y) {
                 return Rgb{40 + x / 10, 40 + y / 12, 120};
             }));
    // Every run writes the same proof.png, so the decoded picture is returned before the next run
    // replaces the file.
    auto proofWith = [&](const std::string& settings) {
        std::string err;
        EXPECT_EQ(RunPrint("--paper 5x7 " + settings + " " + Path(dir / "p.ppm") + " -o " +
                               Path(dir / "out.prn") + " --proof " + Path(dir / "proof.png"),
                           &err),
                  0)
            << err;
        return Picture(dir / "proof.png");
    };
    auto redMean = [](const RgbPicture& picture) {
        double sum = 0;
        for (std::size_t i = 0; i < picture.rgb.size(); i += 3) sum += picture.rgb[i];
        // Red is the first of three bytes, hence the step of 3 above and the division here. An
        // empty picture gives 0 by 0, which is not a number and fails the comparison below.
        return sum / double(picture.rgb.size() / 3);
    };
    const RgbPicture plain = proofWith("");
    // The margin of 3 levels keeps small differences from rounding from passing as a correction.
    EXPECT_GT(redMean(proofWith("--correction 150,0,0")), redMean(plain) + 3);
    EXPECT_NE(PlainBytes(proofWith("--conversion none").rgb), PlainBytes(plain.rgb));
}

double MeanDifference(const RgbPicture& a, const RgbPicture& b) {
    EXPECT_EQ(a.rgb.size(), b.rgb.size());
    double sum = 0;
    // The loop stops at the shorter picture, so sizes that differ are reported above without
    // reading past an end. The divisor is at least 1 for the sake of empty pictures.
    for (std::size_t i = 0; i < std::min(a.rgb.size(), b.rgb.size()); ++i) {
        sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    }
    return sum / double(std::max<std::size_t>(1, a.rgb.size()));
}

// Every photo as its camera meant it: a PNG's eXIf orientation turns it as
// a JPEG's EXIF does (and so picks the page's orientation), a TIFF's
// thumbnail page is no print, and the job's colour options reach the photos.
TEST_F(PrintCommand, PhotosPrintAsTheirCamerasMeantThem) {
    // Stored on its side: shown upright it is a portrait photo.
    const RgbPicture stored = MakePicture(1864, 1228, [](int x, int y) {
        Rgb c = Quarters(x, y, 1864, 1228);
        return std::tuple{c[0], c[1], c[2]};
    });
    WritePngFile(Path(dir / "turned.png"), {.width = 1864,
                                            .height = 1228,
                                            .samples = PlainBytes(stored.rgb),
                                            .exif = {.orientation = 6}});
    // Orientation 6 asks for a quarter turn clockwise when the picture is shown, so the stored
    // 1864 by 1228 becomes 1228 by 1864. Quality 100 keeps the JPEG's loss small enough to compare
    // it with the PNG.
    WriteJpeg(Path(dir / "turned.jpg"), stored, {.quality = 100, .exifOrientation = 6});
    std::string err;
    for (const char* photo : {"turned.png", "turned.jpg"}) {
        ASSERT_EQ(RunPrint(Path(dir / photo) + " -o " + Path(dir / "out.prn") + " --proof " +
                               Path(dir / (std::string(photo) + ".proof.png")),
                           &err),
                  0)
            << err;
    }
    const RgbPicture png = Picture(dir / "turned.png.proof.png");
    EXPECT_EQ(png.width, 1228);
    EXPECT_EQ(png.height, 1864);
    // If only one of the two were turned, or turned the other way, the coloured quarters would lie
    // elsewhere and the mean difference would be far above 1.
    EXPECT_LT(MeanDifference(png, Picture(dir / "turned.jpg.proof.png")), 1.0);

    const RgbPicture page = MakePicture(1228, 1864, [](int x, int) {
        return std::tuple{x % 256, 128, 64};
    });
    const RgbPicture thumbnail = MakePicture(61, 93, [](int, int) { return std::tuple{0, 0, 0}; });
    // A subfile type of 1 marks a TIFF page as a reduced version of another. It is this mark that
    // is tested, and the program's message has to say why a page is left out.
    WriteTiffPages(
        Path(dir / "thumbnail.tif"),
        {{.width = 1228, .height = 1864, .samples = PlainBytes(page.rgb)},
         {.width = 61, .height = 93, .samples = PlainBytes(thumbnail.rgb), .subfileType = 1}});
    ASSERT_EQ(
        RunPrint("--paper 6x6 " + Path(dir / "thumbnail.tif") + " -o " + Path(dir / "out.prn"),
                 &err),
        0)
        << err;
    EXPECT_NE(err.find("thumbnail.tif: its reduced-resolution page (a thumbnail) is not printed"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("1 page, 1 print,"), std::string::npos) << err;

    std::ofstream(dir / "notes.icc") << "notes";
    // The photo itself is fine and prints in the last run below, so the refusals before it are due
    // to the profile options alone.
    const std::string photo = " " + Path(dir / "turned.png") + " -o " + Path(dir / "out.prn");
    EXPECT_EQ(RunPrint("--input-profile " + Path(dir / "notes.icc") + photo, &err), 2);
    EXPECT_NE(err.find("svr47 print: --input-profile " + Path(dir / "notes.icc") +
                       " is not an ICC profile"),
              std::string::npos)
        << err;
    EXPECT_EQ(
        RunPrint("--no-color-management --input-profile " + Path(dir / "notes.icc") + photo, &err),
        2);
    EXPECT_NE(err.find("cannot both be given"), std::string::npos) << err;
    EXPECT_EQ(RunPrint("--no-color-management" + photo, &err), 0) << err;
}

TEST_F(PrintCommand, MessagesNameWhatThePersonTyped) {
    WritePpm(dir / "small.ppm", Filled(100, 150, [](int, int) { return kRed; }));
    const std::string small = Path(dir / "small.ppm"), out = " -o " + Path(dir / "out.prn");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // Cases with status 0 are prints that carry a remark, such as an option overruled by another
    // or a photo with too few pixels. Cases with status 2 are refused, and their message has to
    // repeat what was typed and, where it can, what to write instead.
    const Case cases[] = {
        {"--copies 0 " + small + out, 2, "svr47 print: --copies 0 is out of range (1..450)"},
        {"--speed fast " + small + out, 2, "--speed 'fast' is not one of"},
        {"--colour " + small + out, 2, "svr47 print: The following argument was not expected"},
        {small, 2, "svr47 print: --output is required"},
        {"--intent vivid " + small + out, 2, "--intent 'vivid' is not one of"},
        {"--speed fine --finish " + small + out, 0, "--finish prints at SuperFine"},
        {small + out, 0, small + ": 24 pixels per inch on the paper"},
        {"--finish matte " + small + out, 2,
         "svr47 print: --finish takes no value ('matte'): write --finish to turn it on or "
         "--no-finish to turn it off"},
        {"--finish=matte " + small + out, 2, "svr47 print: --finish takes no value ('matte')"},
        {"--color-matching=system " + small + out, 2, "--color-matching takes no value"},
        {"--papersize 4x6 " + small + out, 2,
         "svr47 print: --papersize is not an option: write --paper (4x6, 10x15,"},
        {"--media=na_index-4x6_4x6in " + small + out, 2, "--media is not an option: write --paper"},
        {"--copies two " + small + out, 2,
         "svr47 print: --copies: 'two' is not a whole number (1..450)"},
        {"--paper 10X15 " + small + out, 0, "1 page, 1 print"},
        {"--paper 7x9 " + small + out, 2, "unknown paper '7x9' (one of 4x6 (10x15), 5x7 (13x18)"},
        {small + out + " --proof " + Path(dir / "missing/proof.png"), 2,
         "--proof " + Path(dir / "missing/proof.png") + ": there is no folder " +
             Path(dir / "missing") + ": nothing printed"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(RunPrint(c.arguments, &err), c.status) << c.arguments;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir / "out.prn")) << c.arguments;
        }
        // Each case starts without an output file; otherwise a print left by a case with status 0
        // would look like one from the refused case after it. Removing a file that is not there is
        // no error.
        fs::remove(dir / "out.prn");
    }
    EXPECT_EQ(std::system(SVR47_BIN_DIR "/svr47 --version > /dev/null"), 0);
}

// A record that has the finish prints without it when the job says so,
// however it says it.
TEST_F(PrintCommand, TheFinishOfARecordIsTurnedOff) {
    WritePpm(dir / "p.ppm", RandomPage(1228, 1864, 13));
    const std::string record = Path(dir / "finish.dm");
    ASSERT_EQ(std::system((SVR47_BIN_DIR "/svr47 settings defaults -o " + record +
                           " > /dev/null && " SVR47_BIN_DIR "/svr47 settings set " + record +
                           " finish=matte > /dev/null")
                              .c_str()),
              0);
    // The empty entry is the counterpart: it shows that the record does turn the finish on,
    // without which the other entries would prove nothing. In the last entry both forms are given
    // and the later one wins.
    for (const char* off : {"", "--no-finish", "--finish=false", "--finish --no-finish"}) {
        SCOPED_TRACE(off);
        std::string err;
        ASSERT_EQ(RunPrint("--devmode " + record + " " + off + " " + Path(dir / "p.ppm") + " -o " +
                               Path(dir / "out.prn"),
                           &err),
                  0)
            << err;
        const std::vector<BYTE> stream = ReadBytes(dir / "out.prn");
        StreamContents contents;
        StreamError error;
        ASSERT_TRUE(ReadStream(stream, contents, error)) << error.expected;
        ASSERT_EQ(contents.prints.size(), 1u);
        // The finish is read from the stream that would go to the printer, so the check covers the
        // result and not just the settings. It is expected only for the empty entry.
        EXPECT_EQ(contents.prints[0].finish, std::string(off).empty());
    }
}

// A batch on a terminal counts its pages: every page of every file.
TEST_F(PrintCommand, ABatchOnATerminalShowsPageNOfM) {
    if (std::system("command -v script > /dev/null") != 0) GTEST_SKIP() << "no script(1)";
    WritePpm(dir / "p.ppm", RandomPage(1228, 1864, 14));
    const RgbPicture page = Picture(dir / "p.ppm");
    WriteTiffPages(Path(dir / "two.tif"),
                   {{.width = 1228, .height = 1864, .samples = PlainBytes(page.rgb)},
                    {.width = 1228, .height = 1864, .samples = PlainBytes(page.rgb)}});
    const fs::path log = dir / "terminal.log";
    // script runs the command on a terminal of its own, which makes the program show its progress.
    // With -e it passes on the program's exit status, and its own record goes to /dev/null while
    // the log takes what the terminal shows.
    const std::string command = "script -qec '" SVR47_BIN_DIR "/svr47 print " +
                                Path(dir / "p.ppm") + " " + Path(dir / "two.tif") + " -o " +
                                Path(dir / "out.prn") + "' /dev/null > " + log.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(log);
    const std::string shown((std::istreambuf_iterator<char>(in)), {});
    // The total grows as files are opened: the two files count as 2 pages at first, and only
    // reading the TIFF shows that it has two, which makes 3.
    EXPECT_NE(shown.find("page 1 of 2: " + Path(dir / "p.ppm")), std::string::npos) << shown;
    EXPECT_NE(shown.find("page 3 of 3: " + Path(dir / "two.tif") + " page 2"), std::string::npos)
        << shown;
}

}  // namespace

// Every job's record goes to the interface driver first, as the spooler
// sends it: a record the driver refuses prints nothing and names the reason.
TEST_F(PrintCommand, ARecordTheDriverRefusesPrintsNothing) {
    WritePpm(dir / "p.ppm", RandomPage(1228, 1864, 12));
    const std::string defaults = Path(dir / "defaults.dm");
    ASSERT_EQ(std::system((SVR47_BIN_DIR "/svr47 settings defaults -o " + defaults).c_str()), 0);
    struct Case {
        SHORT orientation, copies;
        const char* message;
    };
    // Each case breaks one field and leaves the other at 1, so the message can only come from the
    // field under test.
    for (const Case& c :
         {Case{0, 1, "Invalid orientation."}, Case{1, 0, "Invalid number of copies."}}) {
        std::vector<BYTE> bytes = ReadBytes(defaults);
        // A settings file is the bare record and nothing else. The size is checked before the
        // copy, which takes sizeof record bytes whatever the file holds.
        ASSERT_EQ(bytes.size(), sizeof(PDDevMode));
        PDDevMode record;
        std::memcpy(&record, bytes.data(), sizeof record);
        record.dm.dmOrientation = c.orientation;
        record.dm.dmCopies = c.copies;
        const fs::path refused = dir / "refused.dm";
        std::ofstream(refused, std::ios::binary)
            .write(reinterpret_cast<const char*>(&record), sizeof record);
        const std::string old = Path(dir / "old.prn");
        std::ofstream(old) << "old";
        std::string err;
        // The command line is correct and the driver does the refusing, so the status is 1 and not
        // 2. The old output has to survive, since the refusal comes before anything is written.
        EXPECT_EQ(
            RunPrint("--devmode " + Path(refused) + " " + Path(dir / "p.ppm") + " -o " + old, &err),
            1);
        EXPECT_NE(err.find(std::string("the driver refuses the job with \"") + c.message + "\""),
                  std::string::npos)
            << err;
        EXPECT_EQ(ReadBytes(old), (std::vector<BYTE>{'o', 'l', 'd'}));
    }
}
