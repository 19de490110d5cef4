// Hot folders and pairing across jobs on the real server: photos renamed
// into a printer's hot folder print two to a sheet in the order they
// arrived and move to done/ (or failed/, saying why), a kill in the middle
// prints every photo once, and two IPP jobs of one 4x6 photo each share one
// sheet as the two photos of one `svr47 print` do.
#include <sys/stat.h>

#include "printer-app/tests/printer_app_fixture.h"

namespace printer_app_test {
namespace {

// Runs the real server against a private folder and judges it by what it leaves behind: photos in
// done/ or failed/, and device files read back with `svr47 decode`. SetEvening sends the folder
// and pairing time over IPP, Drop supplies photos, WaitForFiles polls until they have been moved,
// and SheetLines tells a shared sheet from a lone one by its height. A photo is moved as the last
// visible step, so the tests wait for the move before they look at device files. The remaining
// tests cover pairing of plain IPP jobs, the rules for an acceptable folder, and the web form.
const std::regex kEnded("job-state \\(enum\\) = (completed|aborted|canceled)");

// Long enough that photos dropped 200 ms apart find their partner, short enough that a test can
// sit out the wait of a lone one.
constexpr int kPairSeconds = 3;

class HotFolderTest : public PrinterAppTest {
  protected:
    void SetUp() override {
        PrinterAppTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before root_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        folder_ = root_ / "booth";
        fs::create_directories(folder_);
        // Mode 0700, because the server refuses a folder that others may write into.
        fs::permissions(folder_, fs::perms::owner_all);
    }

    // Set-Printer-Attributes of the evening's settings, as the owner (or
    // without the owner's password); ipptool's exit code.
    int SetEvening(const std::string& folder, int pairSeconds, bool asOwner = true) {
        // The values are spliced into the request unescaped, so a folder name must not contain a
        // double quote. STATUS successful-ok makes ipptool exit non-zero when the server refuses,
        // which is what callers compare with 0.
        fs::path test = WriteTestFile("evening.test", R"({
  OPERATION Set-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  GROUP printer-attributes-tag
  ATTR text svr47-hot-folder ")" + folder + R"("
  ATTR integer svr47-pair-seconds )" + std::to_string(pairSeconds) +
                                                          R"(
  STATUS successful-ok
})");
        return Run("ipptool -t " + (asOwner ? OwnerPrinterUri() : PrinterUri()) + " " +
                   test.string());
    }

    // A photo of its own colours, written elsewhere and renamed into the
    // folder as a person's copy does.
    void Drop(const std::string& name, int seed) {
        // The rename stays within one folder and so is atomic: the final name appears only with
        // the whole JPEG behind it.
        fs::path hidden = folder_ / ("." + name + ".part");
        WriteJpeg(hidden.string(),
                  MakePicture(600, 400,
                              [seed](int x, int y) {
                                  // The mask keeps each channel within 0 to 255. Blue is the same
                                  // over the whole photo and differs for the seeds 1 to 11 used
                                  // here: seed 1 gives 23, seed 11 gives 253.
                                  return std::tuple{(x + seed * 40) & 0xFF, (y + seed * 17) & 0xFF,
                                                    (seed * 23) & 0xFF};
                              }),
                  {});
        fs::rename(hidden, folder_ / name);
    }

    // A folder that does not exist yet yields an empty list through the error code instead of an
    // exception, so done/ can be polled before the server makes it. Subdirectories are left out,
    // so an empty list for the hot folder means no photo is left in it even though done/ and
    // failed/ are there.
    std::vector<std::string> Names(const fs::path& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            if (!entry.is_directory()) names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; sorting lets callers compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // True once there are at least `count` files, so more than that passes as well; a test that
    // needs an exact number checks it afterwards.
    bool WaitForFiles(const fs::path& folder, std::size_t count, std::chrono::seconds limit = 90s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Names(folder).size() < count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // The sheets of a device file by their number of lines, as `svr47
    // decode` tells them.
    std::vector<int> SheetLines(const fs::path& stream) {
        // Run leaves the command's output in output_, replacing that of the command before, so a
        // test that still needs earlier output must copy it first.
        Run(kBin + "/svr47 decode " + Quote(stream.string()));
        static const std::regex sheet("print [0-9]+ at byte [0-9]+: 1864 x ([0-9]+)");
        std::vector<int> lines;
        for (std::sregex_iterator it(output_.begin(), output_.end(), sheet), end; it != end; ++it)
            lines.push_back(std::stoi((*it)[1]));
        return lines;
    }

    // The photos every device file holds: two on a 6x9 sheet.
    int PhotosPrinted() {
        int photos = 0;
        for (const fs::path& file : DeviceFiles()) {
            // A sheet of any height other than kPairLines counts as one photo. Five shared sheets
            // give 10, as do four shared and two lone ones.
            for (int lines : SheetLines(file)) photos += lines == kPairLines ? 2 : 1;
        }
        return photos;
    }

    // The job name of each device file, in job order.
    std::vector<std::string> PrintedJobNames() const {
        std::vector<std::string> names;
        for (const fs::path& file : DeviceFiles()) {
            std::string name = file.filename().string();
            // Cuts the five characters and dash in front and the four of ".prn" behind. A
            // 22-character name ending in "photo-01.jpg.prn" leaves 22 - 6 - 4 = 12 characters,
            // "photo-01.jpg".
            names.push_back(name.substr(6, name.size() - 6 - 4));
        }
        return names;
    }

    static constexpr int kPairLines = 2730, kLoneLines = 1228;
    fs::path folder_;
};

TEST_F(HotFolderTest, PhotosRenamedIntoTheFolderPrintTwoToASheetInTheOrderTheyArrived) {
    ASSERT_EQ(SetEvening(folder_.string(), kPairSeconds), 0) << output_;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
        Drop(name, i);
        // The pause makes the arrival order unmistakable, while staying far below the pairing
        // time.
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(WaitForFiles(folder_ / "done", 10)) << ServerLog();
    // A shared sheet is filed under its first photo's name, so pairs 1+2, 3+4 and so on leave only
    // the odd names.
    EXPECT_EQ(PrintedJobNames(),
              (std::vector<std::string>{"photo-01.jpg", "photo-03.jpg", "photo-05.jpg",
                                        "photo-07.jpg", "photo-09.jpg"}));
    for (const fs::path& file : DeviceFiles())
        EXPECT_EQ(SheetLines(file), std::vector<int>{kPairLines}) << file;
    EXPECT_TRUE(Names(folder_).empty());

    // A lone eleventh (of a name done/ holds already) waits for a partner,
    // then prints alone.
    const auto dropped = std::chrono::steady_clock::now();
    Drop("photo-01.jpg", 11);
    ASSERT_TRUE(WaitForFiles(folder_ / "done", 11)) << ServerLog();
    EXPECT_GE(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(kPairSeconds));
    // Fatal, because the next line takes back() of this list.
    ASSERT_EQ(DeviceFiles().size(), 6u);
    EXPECT_EQ(SheetLines(DeviceFiles().back()), std::vector<int>{kLoneLines});
    // The earlier photo-01.jpg in done/ keeps its name and the newcomer gets a number.
    EXPECT_TRUE(fs::exists(folder_ / "done" / "photo-01-2.jpg"));

    // What cannot print moves to failed/ with the reason beside it; a link
    // is not followed.
    fs::path outside = root_ / "outside.jpg";
    WriteJpeg(outside.string(), TestPhoto(300, 200), {});
    std::vector<uint8_t> cut = ReadBytes(outside.string());
    // A third of the bytes keeps the start of a JPEG but not its end, so the file looks like a
    // photo until it is decoded.
    cut.resize(cut.size() / 3);
    WriteBytes((folder_ / ".cut").string(), cut);
    fs::rename(folder_ / ".cut", folder_ / "cut.jpg");
    std::ofstream(folder_ / "notes.txt") << "not a photo\n";
    // The target is a whole, printable photo, so only its being a link can make it fail.
    fs::create_symlink(outside, folder_ / "link.jpg");
    // Three refused files and a note for each make six.
    ASSERT_TRUE(WaitForFiles(folder_ / "failed", 6)) << ServerLog();
    struct Failure {
        const char* name;
        const char* reason;
    } failures[] = {
        {"cut.jpg", "document"},
        {"notes.txt", "not a JPEG, PNG or TIFF photo"},
        {"link.jpg", "follows none"},
    };
    for (const Failure& f : failures) {
        // The note adds .txt to the full name, so notes.txt is explained in notes.txt.txt.
        std::ifstream note(folder_ / "failed" / (std::string(f.name) + ".txt"));
        std::string reason;
        std::getline(note, reason);
        EXPECT_NE(reason.find(f.reason), std::string::npos) << f.name << ": " << reason;
    }
    EXPECT_TRUE(fs::is_symlink(folder_ / "failed" / "link.jpg"));
    EXPECT_EQ(DeviceFiles().size(), 6u);
    EXPECT_TRUE(Names(folder_).empty());
}

TEST_F(HotFolderTest, AServerKilledAfterTheThirdSheetPrintsEveryPhotoOnce) {
    ASSERT_EQ(SetEvening(folder_.string(), kPairSeconds), 0) << output_;
    // No pause between drops, so that plenty of photos are still waiting when the server is
    // killed.
    for (int i = 1; i <= 10; ++i) Drop("photo-" + std::to_string(i) + ".jpg", i);
    const auto end = std::chrono::steady_clock::now() + 90s;
    while (DeviceFiles().size() < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    // Exactly three: a fourth sheet would mean the poll missed the moment, and the kill would no
    // longer fall where the test wants it.
    ASSERT_EQ(DeviceFiles().size(), 3u);
    // SIGKILL cannot be caught, so the server gets no chance to tidy up or save anything.
    ASSERT_TRUE(server_->Signal(SIGKILL, 5s).has_value());
    // The hot folder is kept across the restart.
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_TRUE(WaitForFiles(folder_ / "done", 10)) << ServerLog();
    // A photo wrongly taken up a second time might still be waiting for a partner; sleeping past
    // the pairing time lets it print and be counted.
    std::this_thread::sleep_for(std::chrono::seconds(kPairSeconds + 1));
    EXPECT_EQ(PhotosPrinted(), 10);
    EXPECT_EQ(Names(folder_ / "done").size(), 10u);
    EXPECT_TRUE(Names(folder_ / "failed").empty());
    EXPECT_TRUE(Names(folder_).empty());
}

TEST_F(HotFolderTest, TwoIppJobsOfOneLonePageEachShareOneSheet) {
    // No hot folder here: pairing applies to jobs sent over IPP too.
    ASSERT_EQ(SetEvening("", kPairSeconds), 0) << output_;
    fs::path first = root_ / "first.jpg", second = root_ / "second.jpg";
    WriteJpeg(first.string(), TestPhoto(1200, 800), {});
    // One photo is landscape and the other portrait, so the shared sheet must also turn them as
    // `--orientation auto` does.
    WriteJpeg(second.string(), TestPhoto(800, 1200), {});
    struct Case {
        const char* media;
        const char* paper;  // of `svr47 print`
    } cases[] = {
        {"na_index-4x6_4x6in", "4x6"},
        {"oe_photo-strip_2x6in", "2x6x2-type2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        const std::string media = std::string("  ATTR keyword media ") + c.media + "\n";
        const std::string name = std::string("first-") + c.paper;
        const int a = Submit(first, "image/jpeg", name, media);
        const int b = Submit(second, "image/jpeg", std::string("second-") + c.paper, media);
        for (int job : {a, b}) {
            const std::string state = WaitForJob(job);
            EXPECT_NE(state.find("job-state (enum) = completed"), std::string::npos) << state;
            EXPECT_NE(state.find("job-impressions-completed (integer) = 1"), std::string::npos)
                << state;
        }
        // The shared sheet is filed under the first job alone, though both jobs report completion
        // and one impression.
        EXPECT_TRUE(DeviceFile(std::string("second-") + c.paper).empty());
        fs::path direct = root_ / "both.prn";
        ASSERT_EQ(
            Run(kBin + "/svr47 print " + Quote(first.string()) + " " + Quote(second.string()) +
                " --paper " + c.paper + " --orientation auto -o " + direct.string()),
            0)
            << output_;
        // Compared with == inside EXPECT_TRUE so that a mismatch does not dump both streams into
        // the log.
        EXPECT_TRUE(ReadBytes(DeviceFile(name).string()) == ReadBytes(direct.string()));
    }
    ASSERT_EQ(DeviceFiles().size(), 2u);

    // The job waiting for a partner is cancelled: the next prints alone.
    const int waiting = Submit(first, "image/jpeg", "waiting", "");
    // A job waiting for its partner is already processing. Cancelling it earlier would only test
    // an ordinary pending job.
    WaitForJobState(waiting, "job-state \\(enum\\) = processing");
    EXPECT_EQ(Operation("Cancel-Job", waiting), 0) << output_;
    const int alone = Submit(second, "image/jpeg", "alone", "");
    EXPECT_NE(WaitForJob(alone).find("completed"), std::string::npos);
    EXPECT_NE(WaitForJob(waiting).find("canceled"), std::string::npos);
    EXPECT_TRUE(DeviceFile("waiting").empty());
    EXPECT_EQ(SheetLines(DeviceFile("alone")), std::vector<int>{kLoneLines});
}

TEST_F(HotFolderTest, OnlyTheOwnerSetsAFolderOfTheirOwnClosedToOthers) {
    fs::path open = root_ / "open", link = root_ / "link";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    fs::create_directory_symlink(folder_, link);
    // Each row breaks one rule and is otherwise acceptable: the link leads to the good folder, the
    // bad time comes with an empty folder, and the last row lacks only the password.
    struct Case {
        const char* title;
        std::string folder;
        int seconds;
        bool asOwner;
    } refused[] = {
        {"a folder others may write into", open.string(), 0, true},
        {"a link to a folder", link.string(), 0, true},
        {"a relative path", "booth", 0, true},
        {"no folder there", (root_ / "missing").string(), 0, true},
        {"a pairing time out of range", "", -1, true},
        {"without the owner's password", folder_.string(), 5, false},
    };
    for (const Case& c : refused) {
        EXPECT_NE(SetEvening(c.folder, c.seconds, c.asOwner), 0) << c.title;
    }
    // A stored folder is an absolute path, so finding no "= /" shows that none of the refused ones
    // was kept.
    EXPECT_EQ(PrinterAttributes().find("svr47-hot-folder (textWithoutLanguage) = /"),
              std::string::npos);

    ASSERT_EQ(SetEvening(folder_.string(), 7), 0) << output_;
    const std::string attributes = PrinterAttributes();
    EXPECT_NE(attributes.find("svr47-hot-folder (textWithoutLanguage) = " + folder_.string()),
              std::string::npos);
    EXPECT_NE(attributes.find("svr47-pair-seconds (integer) = 7"), std::string::npos);

    // A folder opened to others later is left alone.
    fs::permissions(folder_, fs::perms::all);
    std::this_thread::sleep_for(500ms);
    Drop("photo.jpg", 1);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(DeviceFiles().empty());
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"photo.jpg"});
}

// The Hot Folder page, for the owner only, changes them too.
TEST_F(HotFolderTest, TheHotFolderPageIsTheOwnersAndSaysWhatItRefuses) {
    fs::path open = root_ / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    ASSERT_EQ(SetEvening(folder_.string(), 7), 0) << output_;
    // Without the owner's password the answer must not contain the form.
    EXPECT_EQ(HttpOnLoopback(port_, "GET", "/svr47/hotfolder").find("name=\"folder\""),
              std::string::npos);
    const std::string page = HttpOnLoopback(port_, "GET", "/svr47/hotfolder", "", true);
    std::smatch session;
    // The form is accepted with the session value from the page. The match points into `page`,
    // which therefore has to outlive it.
    ASSERT_TRUE(
        std::regex_search(page, session, std::regex("name=\"session\" value=\"([0-9a-f]+)\"")))
        << page;
    EXPECT_NE(page.find("value=\"" + folder_.string() + "\""), std::string::npos) << page;
    // The order matters, since each row starts from what the last one left: the refused form sends
    // 4 but the time stays 7, the next one stores 4, and the last one restores 7.
    struct Form {
        std::string fields;
        const char* answer;
        int pairSeconds;  // after it
    } forms[] = {
        {"folder=" + open.string() + "&pair_seconds=4", "writable by other users", 7},
        {"folder=&pair_seconds=4", "Changes saved.", 4},
        {"folder=" + folder_.string() + "&pair_seconds=7", "Changes saved.", 7},
    };
    for (const Form& f : forms) {
        const std::string answer =
            HttpOnLoopback(port_, "POST", "/svr47/hotfolder",
                           "session=" + session[1].str() + "&" + f.fields, true);
        EXPECT_NE(answer.find(f.answer), std::string::npos) << f.fields << answer;
        EXPECT_NE(PrinterAttributes().find("svr47-pair-seconds (integer) = " +
                                           std::to_string(f.pairSeconds)),
                  std::string::npos)
            << f.fields;
    }
}

}  // namespace
}  // namespace printer_app_test
