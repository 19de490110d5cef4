// Output files: written whole by rename, or in place for devices and pipes,
// through links, and never over a file the command is reading.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/files/temporary_files.h"

namespace {

namespace fs = std::filesystem;

// Works on real files in a fresh temporary folder for each test and judges the outcome by what a
// reader of that folder would find. Write takes one output from opening to commit or discard, and
// Content reads the target back. Tests of several outputs hold them open themselves, to look at
// the folder between finishing and committing. Signals are tried in forked children, since they
// end the process; the parent collects each child with Ending and then checks which names are
// left.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in this string itself, so afterwards the pattern holds
        // the name of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "svr47-output-XXXXXX").string();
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
        // Discard yields no result to pass on, so the comma expression supplies true. With commit
        // off, true therefore means only that the file could be opened.
        return commit ? file->Commit(error) : (file->Discard(), true);
    }

    fs::path dir;
};

TEST_F(OutputFileTest, RegularFilesChangeWholeOnCommitOnly) {
    fs::path old = dir / "old.prn", fresh = dir / "new.prn";
    std::ofstream(old) << "old content";
    // The mode is compared again after the commit, because a new file renamed over the old one
    // would bring its own mode unless the old one is carried over.
    fs::permissions(old, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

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
    // Link targets are relative to the folder of the link. So chain.prn leads to link.prn and on
    // to real/target.prn, while dangling.prn names a file that does not exist yet.
    std::ofstream(dir / "real/target.prn") << "old";
    fs::create_symlink("real/target.prn", dir / "link.prn");
    fs::create_symlink("link.prn", dir / "chain.prn");
    fs::create_symlink("real/absent.prn", dir / "dangling.prn");

    // A rename onto the given name would replace the link with a plain file. The checks that both
    // links remain show that the final target was the one replaced.
    ASSERT_TRUE(Write(dir / "chain.prn", "through"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.prn"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.prn"));
    EXPECT_EQ(Content(dir / "real/target.prn"), "through");

    ASSERT_TRUE(Write(dir / "dangling.prn", "created"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.prn"));
    EXPECT_EQ(Content(dir / "real/absent.prn"), "created");

    // This link points to itself, so following it never reaches a file and opening has to give up.
    fs::create_symlink("loop.prn", dir / "loop.prn");
    std::string error;
    EXPECT_EQ(OutputFile::Open((dir / "loop.prn").string(), error), nullptr);
}

TEST_F(OutputFileTest, PipesAreWrittenInPlaceAndFoldersRefused) {
    fs::path pipe = dir / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The reader is opened first, since opening a pipe for writing waits for or fails without one.
    // The non-blocking flag lets this open return although there is no writer yet.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Nobody reads until the write is over, which works because 11 bytes fit in the pipe's buffer.
    ASSERT_TRUE(Write(pipe, "to the pipe"));
    char got[32] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 11);
    EXPECT_STREQ(got, "to the pipe");
    close(reader);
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
    // The match is reported as the input was given, so the names below all lead to the soft.jpg
    // entry although the file behind it is photo.jpg.
    const std::vector<std::string> inputs = {(dir / "other.jpg").string(),
                                             (dir / "soft.jpg").string(), "-"};
    for (const char* name : {"photo.jpg", "hard.jpg", "soft.jpg", "./soft.jpg"}) {
        auto same = SameFileAsInput((dir / name).string(), inputs);
        ASSERT_TRUE(same) << name;
        EXPECT_EQ(*same, (dir / "soft.jpg").string());
    }
    // A name with no file behind it cannot be one being read, and an output of "-" does not match
    // the "-" among the inputs.
    EXPECT_FALSE(SameFileAsInput((dir / "new.prn").string(), inputs));
    EXPECT_FALSE(SameFileAsInput("-", inputs));
}

// "-" among the inputs is whatever file standard input reads.
TEST_F(OutputFileTest, StandardInputIsTheFileItReads) {
    std::ofstream(dir / "photo.jpg") << "photo";
    fs::create_symlink("photo.jpg", dir / "soft.jpg");
    // Keeps the real standard input, which is put back before the results are checked, so a failed
    // assertion on them cannot leave later tests reading the photo.
    const int saved = dup(STDIN_FILENO);
    const int photo = open((dir / "photo.jpg").c_str(), O_RDONLY);
    ASSERT_GE(photo, 0);
    ASSERT_EQ(dup2(photo, STDIN_FILENO), STDIN_FILENO);
    close(photo);
    auto same = SameFileAsInput((dir / "soft.jpg").string(), {"-"});
    // Standard input is still the photo here, but "-" is not among the inputs, so it must not
    // count.
    auto unread = SameFileAsInput((dir / "soft.jpg").string(), {(dir / "new.jpg").string()});
    dup2(saved, STDIN_FILENO);
    close(saved);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, "-");
    EXPECT_FALSE(unread);
}

TEST_F(OutputFileTest, SameOutputFileSeesOneFileUnderEveryName) {
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "old.png") << "old";
    fs::create_hard_link(dir / "old.png", dir / "hard.png");
    fs::create_symlink("old.png", dir / "soft.png");
    // Here two names must be recognised as one file before that file exists: this link and
    // sub/new.png both lead to a target still to be made.
    fs::create_symlink("sub/new.png", dir / "dangling.png");
    fs::create_symlink("sub", dir / "folder-link");
    const auto in = [&](const char* name) { return (dir / name).string(); };
    const std::pair<std::string, std::string> same[] = {
        {in("old.png"), in("hard.png")},           {in("old.png"), in("soft.png")},
        {in("hard.png"), in("./sub/../soft.png")}, {in("new.png"), in("sub/../new.png")},
        {in("dangling.png"), in("sub/new.png")},   {in("folder-link/new.png"), in("sub/new.png")},
    };
    for (const auto& [a, b] : same) {
        // Both orders are tried because the answer must not depend on which output is named first.
        EXPECT_TRUE(SameOutputFile(a, b)) << a << " " << b;
        EXPECT_TRUE(SameOutputFile(b, a)) << b << " " << a;
    }
    // Equal text is not enough: "-" names no file, and a path in a folder that does not exist
    // cannot be resolved, so even identical pairs give false.
    const std::pair<std::string, std::string> different[] = {
        {in("old.png"), in("new.png")},
        {in("new.png"), in("sub/../other.png")},
        {in("new.png"), in("sub/new.png")},
        {"-", "-"},
        {in("missing/a.png"), in("missing/a.png")},
    };
    for (const auto& [a, b] : different) EXPECT_FALSE(SameOutputFile(a, b)) << a << " " << b;
}

// Finished outputs change nothing until they are committed together; one
// finished and dropped leaves its target as it was.
TEST_F(OutputFileTest, FinishedOutputsAreCommittedTogether) {
    std::ofstream(dir / "a.prn") << "old a";
    std::ofstream(dir / "c.prn") << "old c";
    std::string error;
    // Takes an output as far as Finish, so its content is complete but its target is still
    // untouched.
    auto open = [&](const char* name, const std::string& text) {
        auto file = OutputFile::Open((dir / name).string(), error);
        EXPECT_TRUE(file && file->WriteAll(text.data(), text.size()) && file->Finish(error));
        return file;
    };
    auto a = open("a.prn", "new a"), b = open("b.prn", "new b"), c = open("c.prn", "new c");
    EXPECT_EQ(Content(dir / "a.prn"), "old a");
    EXPECT_FALSE(fs::exists(dir / "b.prn"));
    // Dropping the finished output without a commit must also remove its temporary file, which the
    // count of three names at the end confirms.
    c.reset();
    // The result has one text per output, in the order given, and an empty text means success.
    const std::vector<std::string> errors = CommitTogether({a.get(), b.get()});
    EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Content(dir / "a.prn"), "new a");
    EXPECT_EQ(Content(dir / "b.prn"), "new b");
    EXPECT_EQ(Content(dir / "c.prn"), "old c");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

// What a forked child of the test ends with: its exit code, or minus the
// signal that ended it.
int Ending(pid_t child) {
    int status = 0;
    // 1000 lies outside both kinds of result: exit codes run from 0 to 255, and signals come back
    // negative, such as -15 for SIGTERM.
    if (waitpid(child, &status, 0) != child) return 1000;
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// A termination signal removes the temporary files, open or finished, and
// ends the process by that signal; a signal the process ignores stays
// ignored; a closed pipe fails the write instead of ending the process.
TEST_F(OutputFileTest, TerminationSignalsRemoveTemporaryFiles) {
    std::ofstream(dir / "old.prn") << "old";
    // Runs only in a child and never returns, since a return would carry on with the parent's
    // tests there. Exit code 2 means the setup failed, 3 that the child outlived the signal but
    // could not commit, and 0 that both commits worked.
    const auto writeAndSignal = [&](int signal) {
        TemporariesRemovedOnSignals cleanup;
        std::string error;
        auto finished = OutputFile::Open((dir / "old.prn").string(), error);
        auto open = OutputFile::Open((dir / "new.prn").string(), error);
        if (!finished || !open || !finished->WriteAll("new", 3) || !finished->Finish(error) ||
            !open->WriteAll("new", 3)) {
            _exit(2);
        }
        kill(getpid(), signal);
        // Leaves time for the signal to end the process. A child still alive afterwards goes on to
        // commit.
        usleep(200 * 1000);
        _exit(open->Commit(error) && finished->Commit(error) ? 0 : 3);
    };
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        pid_t child = fork();
        if (child == 0) {
            ::signal(signal, SIG_DFL);  // whatever the test was started with
            writeAndSignal(signal);
        }
        EXPECT_EQ(Ending(child), -signal) << strsignal(signal);
        // One output was finished and the other still open, so this single name shows that both
        // temporary files went and that neither target was touched.
        EXPECT_EQ(Names(dir), (std::set<std::string>{"old.prn"})) << strsignal(signal);
        EXPECT_EQ(Content(dir / "old.prn"), "old");
    }

    pid_t child = fork();
    if (child == 0) {
        ::signal(SIGINT, SIG_IGN);
        // SIGINT is already ignored when the cleanup object is made, so the child lives on and
        // commits both outputs.
        writeAndSignal(SIGINT);
    }
    EXPECT_EQ(Ending(child), 0) << "an ignored SIGINT";
    EXPECT_EQ(Content(dir / "old.prn"), "new");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"old.prn", "new.prn"}));

    child = fork();
    if (child == 0) {
        TemporariesRemovedOnSignals cleanup;
        int ends[2];
        if (pipe(ends) != 0) _exit(2);
        // With the only reading end closed, the write raises SIGPIPE, which by default would end
        // the child and make Ending negative. Exit code 0 requires the write to return with EPIPE
        // instead.
        close(ends[0]);
        _exit(write(ends[1], "x", 1) < 0 && errno == EPIPE ? 0 : 3);
    }
    EXPECT_EQ(Ending(child), 0) << "a write to a closed pipe";
}

}  // namespace
