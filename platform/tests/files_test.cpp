// The Windows folder of the machine: path mapping, attributes and deletion,
// folder searches, the delete-at-restart schedule.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/files/file_api.h"
#include "platform/files/file_in_use.h"
#include "platform/files/find_file.h"
#include "platform/files/restart_schedule.h"
#include "platform/tests/machine_fixture.h"

namespace {

using FilesTest = MachineTest;

// Collects the names a pattern finds, in the order the search gives them. The optional error
// receives the reason the search ended: ERROR_NO_MORE_FILES after a complete listing, or the cause
// of failure when it could not start, in which case the list is empty.
std::vector<std::string> Search(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return names;
    }
    // The first find call already delivers an entry, so it is stored before the next one is asked
    // for.
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    // Read before the search is closed, since a later call may replace the last error.
    if (error) *error = GetLastError();
    FindClose(search);
    return names;
}

}  // namespace

TEST_F(FilesTest, PathsMapCaseInsensitivelyAndStayOnTheDrive) {
    char windows[MAX_PATH];
    // The path has 10 characters and the result leaves out the terminating null. A buffer of 10 is
    // therefore one short, and the call below answers 11, the size with the null.
    ASSERT_EQ(GetWindowsDirectoryA(windows, sizeof windows), 10u);
    EXPECT_STREQ(windows, "C:\\WINDOWS");
    EXPECT_EQ(GetWindowsDirectoryA(windows, 10), 11u) << "too small: the size needed";

    auto local = Put("C:\\WINDOWS\\System32\\Spool\\a.DLL");
    std::filesystem::path found;
    ASSERT_EQ(ResolveWindowsPath("c:/windows/SYSTEM32\\spool\\A.dll", found), 0u);
    EXPECT_EQ(found, local);
    // Traced: the two leading '..' stay at the drive's root, then WINDOWS, '.' changes nothing,
    // system32 is entered and left again, and System32\spool\a.dll leads to the same file.
    ASSERT_EQ(
        ResolveWindowsPath("C:\\..\\..\\WINDOWS\\.\\system32\\..\\System32\\spool\\a.dll", found),
        0u);
    EXPECT_EQ(found, local) << "'..' never climbs above the drive";
    EXPECT_EQ(ResolveWindowsPath("C:\\WINDOWS\\missing\\a.dll", found), ERROR_PATH_NOT_FOUND);
    // In turn: another drive, a path without a drive, a wildcard, a character Windows forbids, and
    // a control character.
    for (const char* refused : {"D:\\WINDOWS", "WINDOWS\\a.dll", "C:\\WINDOWS\\a*.dll",
                                "C:\\WINDOWS\\a|b", "C:\\WINDOWS\\a\nb"}) {
        EXPECT_EQ(ResolveWindowsPath(refused, found), ERROR_INVALID_NAME) << refused;
    }
}

TEST_F(FilesTest, DeletionIsRefusedForReadOnlyInUseAndFolders) {
    Put("C:\\WINDOWS\\ro.dll");
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\ro.dll", FILE_ATTRIBUTE_READONLY));
    DWORD attributes = GetFileAttributesA("C:\\WINDOWS\\RO.DLL");
    // A file that was just put there carries the archive bit, and setting read-only alone does not
    // take it away.
    EXPECT_EQ(attributes, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\ro.dll"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only the read-only bit is cleared, which shows that this bit was what refused the deletion.
    ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\ro.dll", attributes & ~FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\ro.dll"));

    auto busy = Put("C:\\WINDOWS\\busy.dll");
    {
        FileInUse user(busy);
        // Without a hold that really took effect, the refusal below would say nothing about files
        // in use.
        ASSERT_TRUE(user.Held());
        EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\busy.dll"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\busy.dll")) << "free once its user let go";

    // Putting a file in it creates the folder, which gives both a folder for DeleteFileA to refuse
    // and a non-empty one for RemoveDirectoryA.
    Put("C:\\WINDOWS\\full\\f.txt");
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\full"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RemoveDirectoryA("C:\\WINDOWS\\full"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\gone.dll"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A missing file in an existing folder and a missing folder give different errors, and callers
    // can tell the two apart.
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\nofolder\\gone.dll"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\gone.dll"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, LinksReportThemselvesAndGoWithoutTheirTargets) {
    // The targets lie beside the mapped drive, not on it, so a deletion that followed a link would
    // be seen as a loss there.
    auto outside = root_ / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    Put("C:\\WINDOWS\\links\\x");
    auto links = Local("C:\\WINDOWS\\links");
    std::filesystem::create_directory_symlink(outside, links / "dir");
    std::filesystem::create_symlink(outside / "keep.txt", links / "file");

    // The attributes describe the link: the reparse bit is set in both cases, and the directory
    // bit is added only when the link leads to a folder. The archive bit of an ordinary file is
    // absent.
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\links\\dir"),
              FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("C:\\WINDOWS\\links\\file"), FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(RemoveDirectoryA("C:\\WINDOWS\\links\\file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    // The target folder still holds keep.txt, so success here also shows that the check for an
    // empty folder is not applied to what the link leads to.
    EXPECT_TRUE(RemoveDirectoryA("C:\\WINDOWS\\links\\dir"));
    EXPECT_TRUE(DeleteFileA("C:\\WINDOWS\\links\\file"));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST_F(FilesTest, NothingIsChangedOrDeletedThroughAFolderThatIsALink) {
    auto outside = root_ / "outside";
    std::filesystem::create_directories(outside / "sub");
    for (const char* name : {"keep.txt", "busy.dll", "sub/inner.txt"})
        std::ofstream(outside / name) << "keep";
    Put("C:\\WINDOWS\\x");
    std::filesystem::create_directory_symlink(outside, Local("C:\\WINDOWS") / "linked");
    // Held so that the deletion below could fail for two reasons. The expected
    // ERROR_PATH_NOT_FOUND, not ERROR_ACCESS_DENIED, shows that the link in the path decides
    // first.
    FileInUse user(outside / "busy.dll");

    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\linked\\keep.txt"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(DeleteFileA("C:\\WINDOWS\\linked\\busy.dll"))
        << "in use: refused outright, never left for the restart";
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(SetFileAttributesA("C:\\WINDOWS\\linked\\keep.txt", FILE_ATTRIBUTE_READONLY));
    // Emptied directly, so that RemoveDirectoryA cannot be refused merely because the folder has
    // contents.
    std::filesystem::remove(outside / "sub" / "inner.txt");
    EXPECT_FALSE(RemoveDirectoryA("C:\\WINDOWS\\linked\\sub"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Scheduling accepts the path; the refusal comes when the schedule is carried out. The entry
    // is then reported with an error instead of being dropped silently.
    ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\linked\\keep.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    auto done = CarryOutPendingDeletions().deletions;
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].result, ERROR_SUCCESS);

    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside / "busy.dll"));
    EXPECT_TRUE(std::filesystem::is_directory(outside / "sub"));
    // The failed attempt to set read-only must also have left the target's permissions alone, so
    // the owner's write bit is still there.
    EXPECT_EQ(std::filesystem::status(outside / "keep.txt").permissions() &
                  std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
    EXPECT_TRUE(RemoveDirectoryA("C:\\WINDOWS\\linked")) << "the link itself goes";
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
}

TEST_F(FilesTest, SearchesMatchWildcardsInNameOrder) {
    // The near misses each test one edge of the pattern: another extension, a letter before the
    // prefix, and text after the extension.
    for (const char* name : {"oem12.inf", "OEM7.INF", "oem7.pnf", "oemx.inf", "foem1.inf",
                             "oem1.inf.bak", "layout.inf"}) {
        Put(std::string("C:\\WINDOWS\\Inf\\") + name);
    }
    DWORD error = 0;
    // The names come back in the case they were stored in, but are ordered without regard to it:
    // '1' before '7' before 'x'. Ordering by byte value would put OEM7.INF first.
    EXPECT_EQ(Search("C:\\WINDOWS\\inf\\oem*.inf", &error),
              (std::vector<std::string>{"oem12.inf", "OEM7.INF", "oemx.inf"}));
    EXPECT_EQ(error, ERROR_NO_MORE_FILES);
    // The question mark stands for one character here, so oem12.inf with its two digits drops out.
    EXPECT_EQ(Search("C:\\WINDOWS\\Inf\\oem?.inf"),
              (std::vector<std::string>{"OEM7.INF", "oemx.inf"}));
    auto all = Search("C:\\WINDOWS\\Inf\\*");
    // Seven files and the two dot entries.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all[0], ".");
    EXPECT_EQ(all[1], "..");
    EXPECT_EQ(Search("C:\\*").front(), "WINDOWS") << "the drive's own folder has no dot entries";

    // A pattern without a match in an existing folder reports a missing file; a folder that does
    // not exist reports a missing path.
    EXPECT_TRUE(Search("C:\\WINDOWS\\Inf\\*.pdf", &error).empty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Search("C:\\WINDOWS\\nothing\\*", &error).empty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, ScheduledDeletionsHappenAtTheRestart) {
    auto busy = Put("C:\\WINDOWS\\system32\\busy.dll");
    Put("C:\\WINDOWS\\empty\\gone-first.txt");
    // Held until the end of the test, so the restart has to delete a file that is both in use and
    // read-only.
    FileInUse user(busy);
    SetFileAttributesA("C:\\WINDOWS\\system32\\busy.dll", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(
        MoveFileExA("C:\\WINDOWS\\system32\\busy.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // The file is scheduled before its folder. Deletions follow that order, so the folder is empty
    // when its turn comes; the other way round it would still have contents.
    ASSERT_TRUE(
        MoveFileExA("C:\\WINDOWS\\empty\\gone-first.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\empty", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    // A path with nothing behind it can be scheduled too, and counts as success at the restart
    // because there is nothing left to delete.
    ASSERT_TRUE(MoveFileExA("C:\\WINDOWS\\never-there", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\a", "C:\\WINDOWS\\b", 0)) << "only the restart form";
    EXPECT_EQ(PendingDeletions().size(), 4u);
    // Scheduling alone deletes nothing.
    EXPECT_TRUE(Exists("C:\\WINDOWS\\system32\\busy.dll"));

    RestartOutcome restart = CarryOutPendingDeletions();
    EXPECT_EQ(restart.problem, "");
    const auto& done = restart.deletions;
    ASSERT_EQ(done.size(), 4u);
    for (const auto& d : done) EXPECT_EQ(d.result, ERROR_SUCCESS) << d.path;
    EXPECT_FALSE(Exists("C:\\WINDOWS\\system32\\busy.dll"));
    EXPECT_FALSE(Exists("C:\\WINDOWS\\empty"));
    EXPECT_TRUE(PendingDeletions().empty());
}

// Linux names that hold what a Windows name cannot: a separator that climbs
// out of the folder or names another entry, and characters Windows refuses.
// A search must list each so that deleting the listed name removes that
// entry, and only it.
TEST_F(FilesTest, NamesWindowsCannotSpellLeadBackToTheirOwnEntry) {
    const std::string folder = "C:\\WINDOWS\\pkg";
    // Two steps up from inner.txt, past sub, give the local path of pkg itself.
    auto local = Put(folder + "\\sub\\inner.txt").parent_path().parent_path();
    for (const char* machine : {"C:\\WINDOWS\\system32\\canary.dll", "C:\\WINDOWS\\Other\\keep.txt",
                                "C:\\WINDOWS\\pkg\\sub\\inner.txt"}) {
        Put(machine, "keep");
    }
    // The folder that the odd entry "..\Empty" would name if its backslash were read as a
    // separator. It is empty, so a misdirected RemoveDirectoryA would succeed and be noticed at
    // the end.
    std::filesystem::create_directories(Local("C:\\WINDOWS") / "Empty");
    // On Linux a backslash is an ordinary character, so each of these is one file directly in pkg.
    // Read as Windows paths, the first three lead to the files put above: from pkg,
    // "..\system32\canary.dll" is C:\WINDOWS\system32\canary.dll. The others hold a forbidden or
    // control character, or end in a separator.
    const std::vector<std::string> files = {"..\\system32\\canary.dll",
                                            "..\\..\\..\\WINDOWS\\Other\\keep.txt",
                                            "sub\\inner.txt",
                                            "a:b",
                                            "star*",
                                            "quote\"d",
                                            "pipe|",
                                            "new\nline",
                                            "tab\t",
                                            "back\\"};
    for (const auto& name : files) std::ofstream(local / name) << "odd";
    std::filesystem::create_directory(local / "..\\Empty");

    // The search has finished and returned its whole list before the first deletion, so removing
    // entries cannot disturb the listing.
    for (const auto& name : Search(folder + "\\*")) {
        if (name == "." || name == ".." || name == "sub") continue;
        // The listed name must therefore differ from the one on disk, and the calls below have to
        // find their way back from it to the right entry.
        EXPECT_EQ(name.find_first_of("\\/:*?\"<>|\n\t"), std::string::npos) << name;
        std::string path = folder + "\\" + name;
        DWORD attributes = GetFileAttributesA(path.c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
        // INVALID_FILE_ATTRIBUTES has every bit set, so without this the entry would be taken for
        // a folder.
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            EXPECT_TRUE(RemoveDirectoryA(path.c_str())) << name << ": " << GetLastError();
        } else {
            EXPECT_TRUE(DeleteFileA(path.c_str())) << name << ": " << GetLastError();
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(local))
        left.push_back(entry.path().filename().string());
    // The real subfolder was skipped in the loop and is the only thing that may remain.
    EXPECT_THAT(left, testing::ElementsAre("sub")) << "every odd entry went";
    for (const char* machine : {"C:\\WINDOWS\\system32\\canary.dll", "C:\\WINDOWS\\Other\\keep.txt",
                                "C:\\WINDOWS\\pkg\\sub\\inner.txt", "C:\\WINDOWS\\Empty"}) {
        EXPECT_TRUE(Exists(machine)) << machine << " is not the odd entry's";
    }
}

// The schedule lives in the system settings folder of the machine. When that
// folder or the schedule is a link (or the schedule another file's second
// name), neither scheduling nor the restart may write what it leads to.
TEST_F(FilesTest, TheScheduleIsNeverWrittenThroughALink) {
    enum class Trap { ScheduleLink, ScheduleHardLink, FolderLink };
    // The three cases share one root, so each round first clears away what the previous one built.
    // Removing a link this way removes the link and not what it leads to.
    for (Trap trap : {Trap::ScheduleLink, Trap::ScheduleHardLink, Trap::FolderLink}) {
        SCOPED_TRACE(static_cast<int>(trap));
        std::error_code ec;
        std::filesystem::remove_all(root_ / "system", ec);
        std::filesystem::remove_all(root_ / "outside", ec);
        auto outside = root_ / "outside";
        std::filesystem::create_directories(outside);
        // The text is shaped like an entry of the schedule and names a file that exists. If it
        // were read as a schedule, the restart would delete that file.
        std::ofstream(outside / "precious.txt") << "C:\\WINDOWS\\precious\n";
        std::filesystem::create_directories(root_ / "system");
        auto schedule = root_ / "system" / "pending-deletions";
        switch (trap) {
            case Trap::ScheduleLink:
                std::filesystem::create_symlink(outside / "precious.txt", schedule);
                break;
            case Trap::ScheduleHardLink:
                // A hard link is an ordinary file to any test for symbolic links, so it has to be
                // recognised in another way.
                std::filesystem::create_hard_link(outside / "precious.txt", schedule);
                break;
            case Trap::FolderLink:
                // The folder just made has to go first, since a link cannot be created under a
                // name already taken. It is still empty, so a plain remove is enough.
                std::filesystem::remove(root_ / "system");
                std::filesystem::create_directory_symlink(outside, root_ / "system");
                break;
        }
        Put("C:\\WINDOWS\\precious", "keep");
        Put("C:\\WINDOWS\\busy.dll");

        EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\busy.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // Reading is refused along with writing: the planted line does not show up as a pending
        // deletion.
        EXPECT_THAT(PendingDeletions(), testing::IsEmpty());
        RestartOutcome restart = CarryOutPendingDeletions();
        EXPECT_THAT(restart.deletions, testing::IsEmpty());
        // The problem names the part at fault: the folder when it is the link, otherwise the
        // schedule file, whichever kind of link that is.
        EXPECT_THAT(restart.problem,
                    testing::HasSubstr(trap == Trap::FolderLink ? "system is a symbolic link"
                                                                : "pending-deletions is "));

        std::ifstream in(outside / "precious.txt");
        // Stream buffer iterators keep whitespace, so the comparison includes the final newline.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "C:\\WINDOWS\\precious\n") << "neither appended to nor emptied";
        // With the folder linked, a schedule created by name would appear here, in the link's
        // target.
        EXPECT_FALSE(std::filesystem::exists(outside / "pending-deletions"));
        EXPECT_TRUE(Exists("C:\\WINDOWS\\precious")) << "a line it never wrote is not carried out";
    }
}
