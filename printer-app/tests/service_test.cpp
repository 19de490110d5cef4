// svr47-printer-app as a service people leave running: its file device
// never writes through a link or over a file, ...
#include <sys/stat.h>

#include <string>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;

constexpr char kMedia4x6[] = "  ATTR keyword media na_index-4x6_4x6in\n";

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
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A link planted where a job's file goes is left as it is, and so is what it
// points at; two jobs of one name leave two files; a job that fails leaves
// none.
TEST_F(PrinterAppServiceTest, TheFileDeviceWritesEachJobToANewFileOfItsOwn) {
    fs::path photo = Jpeg("photo.jpg"), bad = root_ / "bad.jpg";
    WriteTestFile("bad.jpg", "not a photo");
    fs::path owned = WriteTestFile("owned.txt", "someone's own file\n");
    for (const char* planted : {"photo.prn", "00001-photo.prn"})
        fs::create_symlink(owned, Devices() / planted);

    std::vector<int> jobs;
    for (const fs::path& document : {photo, photo, bad}) {
        int id = Submit(document, "image/jpeg", document.stem().string(), kMedia4x6);
        ASSERT_GT(id, 0) << output_;
        jobs.push_back(id);
    }
    for (int id : jobs) WaitForJob(id);

    EXPECT_EQ(ReadText(owned), "someone's own file\n");
    for (const char* planted : {"photo.prn", "00001-photo.prn"})
        EXPECT_TRUE(fs::is_symlink(Devices() / planted)) << planted;
    std::vector<fs::path> printed = DeviceFiles("photo");
    printed.erase(std::remove_if(printed.begin(), printed.end(),
                                 [](const fs::path& p) { return fs::is_symlink(p); }),
                  printed.end());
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
