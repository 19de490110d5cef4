// The files of one `svr47 print` job: its output, previews and proofs never
// meet one another, and they change together once the print is complete, or
// not at all when the job fails or is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "tools/tests/print_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace print_test;

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool HasEntryStartingWith(const fs::path& dir, const std::string& prefix) {
    for (const std::string& name : Names(dir)) {
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// `svr47 print` started without a shell, with the default action for the
// signals a test sends it (a shell may have them ignored).
pid_t StartPrint(const std::vector<std::string>& arguments, const fs::path& errFile) {
    std::vector<std::string> words{SVR47_BIN_DIR "/svr47", "print"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

bool WaitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Two files of one job that could be one file are refused before anything is
// read or written: by name, by another spelling of the folder, through
// symbolic and hard links, and where a preview's or proof's numbered names
// (NAME-1.png, NAME-2.png, ... for several pages) could be the other file.
TEST_F(PrintCommand, OutputsThatCouldBeOneFileAreRefused) {
    WritePpm(dir / "p.ppm", RandomPage(100, 150, 30));
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "shot.png") << "old";
    fs::create_symlink("shot.png", dir / "shot-link.png");
    fs::create_hard_link(dir / "shot.png", dir / "shot-hard.png");
    fs::create_symlink("new.png", dir / "new-link.png");
    const auto in = [&](const char* name) { return Path(dir / name); };
    const std::string job = in("p.ppm") + " -o ";
    struct Case {
        std::string arguments, message;
    };
    const Case cases[] = {
        {job + in("out.prn") + " --preview " + in("x.png") + " --proof " + in("x.png"),
         "--proof " + in("x.png") + " is also --preview " + in("x.png") + ": refused"},
        {job + in("out.prn") + " --preview " + in("x.png") + " --proof " + in("sub/../x.png"),
         "--proof " + in("sub/../x.png") + " is also --preview " + in("x.png") + ": refused"},
        {job + in("out.prn") + " --preview " + in("shot.png") + " --proof " + in("shot-link.png"),
         "--proof " + in("shot-link.png") + " is also --preview"},
        {job + in("out.prn") + " --preview " + in("shot-hard.png") + " --proof " + in("shot.png"),
         "--proof " + in("shot.png") + " is also --preview"},
        {job + in("out.prn") + " --preview " + in("new-link.png") + " --proof " + in("new.png"),
         "--proof " + in("new.png") + " is also --preview"},
        {job + in("sub/../out.prn") + " --preview " + in("out.prn"),
         "--preview " + in("out.prn") + " is also the output: refused"},
        {job + in("out.prn") + " --preview " + in("x.png") + " --proof " + in("x-2.png"),
         "--preview " + in("x.png") + " numbers several pictures " + in("x-1.png") + ", " +
             in("x-2.png") + ", ...: --proof " + in("x-2.png") + " could be one of them: refused"},
        {job + in("x-1.png") + " --proof " + in("x.png"),
         "--proof " + in("x.png") + " numbers several pictures " + in("x-1.png") + ", " +
             in("x-2.png") + ", ...: the output could be one of them: refused"},
        {job + in("out.prn") + " --proof " + in("x.png") + " --preview " + in("sub/../x-12.png"),
         "--proof " + in("x.png") + " numbers several pictures " + in("x-1.png") + ", " +
             in("x-2.png") + ", ...: --preview " + in("sub/../x-12.png") +
             " could be one of them: refused"},
    };
    const std::set<std::string> before = Names(dir);
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(RunPrint(c.arguments, &err), 2) << c.arguments;
        EXPECT_NE(err.find("svr47 print: " + c.message), std::string::npos) << err;
        EXPECT_EQ(Names(dir), before) << c.arguments;
        EXPECT_TRUE(ReadText(dir / "shot.png") == "old");
    }
    // Names that only look alike are not refused.
    const std::string alike[] = {
        " --preview " + in("x.png") + " --proof " + in("x-0.png"),
        " --preview " + in("x.png") + " --proof " + in("x-1.jpg"),
        " --preview " + in("x.png") + " --proof " + in("sub/x-1.png"),
    };
    for (const std::string& pictures : alike) {
        std::string err;
        EXPECT_EQ(RunPrint("--paper 4x6 " + job + in("out.prn") + pictures, &err), 0) << err;
    }
}

// A picture whose numbered name is a link to another file of the job cannot
// be seen before the job runs: it is found when it would be written, and
// left unwritten.
TEST_F(PrintCommand, APictureLinkedToAnotherFileOfTheJobIsNotWritten) {
    WritePpm(dir / "p.ppm", RandomPage(1568, 2128, 31));
    fs::create_symlink("pv-1.png", dir / "pg-2.png");
    const std::string p = Path(dir / "p.ppm");
    std::string err;
    EXPECT_EQ(RunPrint("--paper 5x7 " + p + " " + p + " -o " + Path(dir / "out.prn") + " --proof " +
                           Path(dir / "pg.png") + " --preview " + Path(dir / "pv.png"),
                       &err),
              1);
    EXPECT_NE(err.find("svr47 print: --preview " + Path(dir / "pv-1.png") + " is also --proof " +
                       Path(dir / "pg-2.png") + ": not written"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_symlink(dir / "pg-2.png"));
    for (const char* name : {"out.prn", "pg-1.png", "pv-1.png", "pv-2.png"}) {
        EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
    }
}

// A print that fails half way (the file size limit stops it in its second
// print, or its reader closes the pipe) changes none of the job's files,
// proofs of printed pages included.
TEST_F(PrintCommand, AFailedPrintCommitsNoPictures) {
    WritePpm(dir / "p.ppm", RandomPage(1568, 2128, 32));
    std::ofstream(dir / "pg-1.png") << "old";
    const std::string p = Path(dir / "p.ppm");
    const std::set<std::string> before = Names(dir);
    // About 23 MB: one 5x7 print (20 MB) fits, two do not.
    std::string command =
        "sh -c \"trap '' XFSZ; ulimit -f 45000; " SVR47_BIN_DIR "/svr47 print --paper 5x7 " + p +
        " " + p + " " + p + " -o " + Path(dir / "out.prn") + " --proof " + Path(dir / "pg.png") +
        " --preview " + Path(dir / "pv.png") + "\" 2>/dev/null";
    int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(Names(dir), before);
    EXPECT_TRUE(ReadText(dir / "pg-1.png") == "old");

    // Standard output closed by its reader half way: the write fails, the job
    // stops and says so, and its proofs stay unwritten.
    const fs::path statusFile = dir / "status";
    command = "(" SVR47_BIN_DIR "/svr47 print --paper 5x7 " + p + " " + p + " -o - --proof " +
              Path(dir / "pg.png") + " 2>/dev/null; echo $? > " + Path(statusFile) +
              ") | head -c 100 > /dev/null";
    std::system(command.c_str());
    EXPECT_EQ(ReadText(statusFile), "1\n");
    fs::remove(statusFile);
    EXPECT_EQ(Names(dir), before);
    EXPECT_TRUE(ReadText(dir / "pg-1.png") == "old");
}

// SIGTERM or SIGINT while the job prints or writes its previews: every file
// keeps its old content and no temporary file is left. The job is held at a
// known point by a named pipe nobody writes to: a photo it waits to read, or
// the second preview it waits to write.
TEST_F(PrintCommand, AKilledPrintLeavesEveryFileAsItWas) {
    WritePpm(dir / "p.ppm", RandomPage(1568, 2128, 33));
    const std::string p = Path(dir / "p.ppm");
    struct Case {
        int signal;
        bool inPreviews;
    };
    for (const Case& c :
         {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGTERM, true}, Case{SIGINT, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.inPreviews ? " in previews" : ""));
        const fs::path job = dir / "job";
        fs::remove_all(job);
        fs::create_directory(job);
        for (const char* name : {"out.prn", "pg-1.png", "pv-1.png"}) {
            std::ofstream(job / name) << "old";
        }
        ASSERT_EQ(mkfifo((job / (c.inPreviews ? "pv-2.png" : "wait.ppm")).c_str(), 0644), 0);
        const std::string second = c.inPreviews ? p : Path(job / "wait.ppm");
        const std::set<std::string> before = Names(job);
        const fs::path errFile = dir / "err.txt";
        pid_t pid = StartPrint({"--paper", "5x7", p, second, "-o", Path(job / "out.prn"), "--proof",
                                Path(job / "pg.png"), "--preview", Path(job / "pv.png")},
                               errFile);
        ASSERT_GT(pid, 0);
        // Under way: the first proof (or preview) is being written or waits.
        const std::string waiting = c.inPreviews ? "pv-1.png" : "pg-1.png";
        EXPECT_TRUE(WaitUntil([&] {
            return HasEntryStartingWith(job, waiting + ".") || ReadText(job / waiting) != "old";
        }));
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << status << ": " << ReadText(errFile);
        EXPECT_EQ(Names(job), before);
        for (const char* name : {"out.prn", "pg-1.png", "pv-1.png"}) {
            EXPECT_TRUE(ReadText(job / name) == "old") << name;
        }
    }
}

}  // namespace
