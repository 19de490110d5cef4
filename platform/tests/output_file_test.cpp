// Output files: written whole by rename, or in place for devices and pipes,
// through links, and never over a file the command is reading.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so tests that care about existence check
// it separately.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "svr47-output-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so `pattern` holds the real folder name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `text` to `name` and commits it (or gives up).
    bool Write(const fs::path& path, const std::string& text, bool commit = true) {
        std::string error;
        auto file = OutputFile::Open(path.string(), error);
        if (!file) return false;
        EXPECT_TRUE(file->WriteAll(text.data(), text.size()));
        // The comma expression discards the file and then yields true, so giving up on purpose
        // does not look like a failure.
        return commit ? file->Commit(error) : (file->Discard(), true);
    }

    fs::path dir;
};

TEST_F(OutputFileTest, RegularFilesChangeWholeOnCommitOnly) {
    fs::path old = dir / "old.prn", fresh = dir / "new.prn";
    std::ofstream(old) << "old content";
    // An explicit mode, checked again after the commit: a file put in place by rename brings its
    // own mode unless the old one is carried over.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // Given up after writing: the old file keeps its content, and below a new name does not even
    // appear.
    ASSERT_TRUE(Write(old, "new content", false));
    EXPECT_EQ(Content(old), "old content");
    ASSERT_TRUE(Write(fresh, "never", false));
    EXPECT_FALSE(fs::exists(fresh));

    ASSERT_TRUE(Write(old, "new content"));
    EXPECT_EQ(Content(old), "new content");
    EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(Write(fresh, "fresh"));
    EXPECT_EQ(Content(fresh), "fresh");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(OutputFileTest, LinksAreWrittenThroughAndStayLinks) {
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real/target.prn") << "old";
    // Relative targets count from the link's own folder, so chain.prn leads over link.prn to
    // real/target.prn.
    fs::create_symlink("real/target.prn", dir / "link.prn");
    fs::create_symlink("link.prn", dir / "chain.prn");
    // The folder exists but the file does not; writing through this link must create the file
    // there.
    fs::create_symlink("real/absent.prn", dir / "dangling.prn");

    ASSERT_TRUE(Write(dir / "chain.prn", "through"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.prn"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.prn"));
    EXPECT_EQ(Content(dir / "real/target.prn"), "through");

    ASSERT_TRUE(Write(dir / "dangling.prn", "created"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.prn"));
    EXPECT_EQ(Content(dir / "real/absent.prn"), "created");

    // A link to itself never arrives at a file, so Open must give up and return null.
    fs::create_symlink("loop.prn", dir / "loop.prn");
    std::string error;
    EXPECT_EQ(OutputFile::Open((dir / "loop.prn").string(), error), nullptr);
}

TEST_F(OutputFileTest, PipesAreWrittenInPlaceAndFoldersRefused) {
    fs::path pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The reading end has to be open before Write, since opening a pipe for writing blocks or
    // fails without a reader. O_NONBLOCK lets this open return although there is no writer yet.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Write(pipe, "to the pipe"));
    char got[32] = {};
    // 11 is the length of the text without a null; the zeros already in `got` end the string.
    EXPECT_EQ(read(reader, got, sizeof got), 11);
    EXPECT_STREQ(got, "to the pipe");
    close(reader);
    // A rename would have put a regular file in the pipe's place.
    EXPECT_TRUE(fs::is_fifo(pipe));

    std::string error;
    EXPECT_EQ(OutputFile::Open(dir.string(), error), nullptr);
    EXPECT_EQ(error, "it is a folder");
}

TEST_F(OutputFileTest, SameFileAsInputSeesThroughLinksAndNames) {
    std::ofstream(dir / "photo.jpg") << "photo";
    std::ofstream(dir / "other.jpg") << "other";
    fs::create_hard_link(dir / "photo.jpg", dir / "hard.jpg");
    fs::create_symlink("photo.jpg", dir / "soft.jpg");
    // Of these inputs soft.jpg alone leads to the photo, so each name tried below has to match
    // that one.
    const std::vector<std::string> inputs = {(dir / "other.jpg").string(),
                                             (dir / "soft.jpg").string(), "-"};
    for (const char* name : {"photo.jpg", "hard.jpg", "soft.jpg", "./soft.jpg"}) {
        auto same = SameFileAsInput((dir / name).string(), inputs);
        ASSERT_TRUE(same) << name;
        // The answer is the input as it was given, not the output's name or the link's target.
        EXPECT_EQ(*same, (dir / "soft.jpg").string());
    }
    EXPECT_FALSE(SameFileAsInput((dir / "new.prn").string(), inputs));
    // "-" is among the inputs, yet equal text does not make it the same file.
    EXPECT_FALSE(SameFileAsInput("-", inputs));
}

}  // namespace
