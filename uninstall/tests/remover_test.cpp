// The remover's run and steps on store fixtures.
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>

#include "platform/files/file_api.h"
#include "platform/files/file_in_use.h"
#include "platform/files/restart_schedule.h"
#include "platform/registry/registry.h"
#include "platform/system/os_version.h"
#include "platform/system/shutdown.h"
#include "uninstall/os_kind.h"
#include "uninstall/printer_remover.h"
#include "uninstall/tests/package_fixture.h"

namespace {

using RemoverTest = PackageTest;
using testing::ElementsAre;
using testing::IsEmpty;

// A store whose printers stay listed after their deletion, as when a job
// arrives meanwhile.
class StickySpooler : public StoreSpooler {
  public:
    using StoreSpooler::StoreSpooler;
    // Claims success but leaves the printer in the store, so the next listing finds it again. The
    // counter is the only trace of the call.
    DWORD DeletePrinter(const std::u16string&) override {
        ++deletions;
        return ERROR_SUCCESS;
    }
    std::atomic<int> deletions{0};
};

}  // namespace

TEST_F(RemoverTest, TwoPrintersWithoutJobsGoThenEverythingElse) {
    InstallPackage({"Photo A", "Photo B"});
    // The store refuses this printer because its driver is not installed, so only the two package
    // printers exist when the run starts.
    ASSERT_EQ(store_->InstallPrinter({u"Other", u"Other driver", u"LPT1", {}, 0}),
              ERROR_UNKNOWN_PRINTER_DRIVER);
    CPrinterRemover remover;
    ASSERT_TRUE(remover.Uninstall(0));
    EXPECT_EQ(remover.FailureKind(), kRunSucceeded);
    EXPECT_TRUE(remover.Changed()) << "the run ends with the restart question";
    EXPECT_THAT(PackageLeftovers(), IsEmpty());
    EXPECT_TRUE(Exists(kDriverFolder)) << "only the package's files go";
}

TEST_F(RemoverTest, AQueuedJobStopsTheRunBeforeAnythingIsTouched) {
    InstallPackage({"Photo A", "Photo B"});
    // The job waits on the second printer, so a run that checked and deleted one printer at a time
    // would already have removed "Photo A" before finding it.
    ASSERT_EQ(store_->SubmitJob(u"Photo B", u"holiday", nullptr), ERROR_SUCCESS);
    // Taken after the job is queued, so the job itself is in both snapshots and any difference
    // comes from the run.
    std::string before = Snapshot();
    CPrinterRemover remover;
    EXPECT_FALSE(remover.Uninstall(0));
    EXPECT_EQ(remover.FailureKind(), kRunJobsQueued);
    EXPECT_FALSE(remover.Changed());
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(RemoverTest, ASecondRunFailsBecauseTheDriverIsGone) {
    InstallPackage({"Photo A"});
    CPrinterRemover remover;
    ASSERT_TRUE(remover.Uninstall(0));
    // The same object runs again. The first run took the driver away, and a missing driver is a
    // failure, unlike a missing file or key. FailureKind follows the latest run, while Changed
    // keeps what the first run set.
    EXPECT_FALSE(remover.Uninstall(0));
    EXPECT_EQ(remover.FailureKind(), kRunFailed);
    EXPECT_TRUE(remover.Changed()) << "the flag stays set";
    EXPECT_FALSE(remover.Uninstall(1)) << "no second model";
}

TEST_F(RemoverTest, OnlyInfFilesWithEveryRowGoWithTheirPrecompiledCopies) {
    Put("C:\\WINDOWS\\Inf\\oem7.inf", PackageInf());
    Put("C:\\WINDOWS\\Inf\\oem7.pnf", "PNF");
    // The INF name is in capitals and its precompiled copy in small letters. Both must go, so
    // neither the search nor the pairing of the two names may depend on case.
    Put("C:\\WINDOWS\\Inf\\OEM12.INF", PackageInf());
    Put("C:\\WINDOWS\\Inf\\oem12.pnf", "PNF");
    Put("C:\\WINDOWS\\Inf\\oem9.inf", PackageInf());  // no precompiled copy
    // This INF is built with an argument the others lack and must fail the match. Its .pnf has to
    // stay as well, since a precompiled copy goes only with its INF.
    Put("C:\\WINDOWS\\Inf\\oem3.inf", PackageInf("R47MAT01.raw"));
    Put("C:\\WINDOWS\\Inf\\oem3.pnf", "PNF");
    std::string otherClass = PackageInf();
    // 13 is the length of "Class=Printer". If the text were not found, replace would throw on
    // npos, so the case cannot pass by accident with an unchanged INF.
    otherClass.replace(otherClass.find("Class=Printer"), 13, "Class=Image");
    Put("C:\\WINDOWS\\Inf\\oem5.inf", otherClass);
    // Has the full package content, but its name does not start with "oem". Content alone must not
    // be enough to delete a file from the Inf folder.
    Put("C:\\WINDOWS\\Inf\\layout.inf", PackageInf());

    CPrinterRemover remover;
    EXPECT_TRUE(remover.InfMatches(0, "C:\\WINDOWS\\Inf\\oem7.inf"));
    EXPECT_FALSE(remover.InfMatches(0, "C:\\WINDOWS\\Inf\\oem3.inf"));
    ASSERT_TRUE(remover.DeleteInfFiles(0));
    for (const char* gone : {"oem7.inf", "oem7.pnf", "OEM12.INF", "oem12.pnf", "oem9.inf"}) {
        EXPECT_FALSE(Exists(std::string("C:\\WINDOWS\\Inf\\") + gone)) << gone;
    }
    for (const char* kept : {"oem3.inf", "oem3.pnf", "oem5.inf", "layout.inf"}) {
        EXPECT_TRUE(Exists(std::string("C:\\WINDOWS\\Inf\\") + kept)) << kept;
    }
    EXPECT_TRUE(remover.DeleteInfFiles(0)) << "nothing left to find";
}

TEST_F(RemoverTest, ReadOnlyAndLockedDriverFiles) {
    InstallPackage({"Photo A"});
    std::string readOnly = std::string(kDriverFolder) + "\\SVR47NK.DLL";
    // Windows refuses to delete a file with the read-only attribute, so the remover must clear it
    // first. Without that step this file would be left behind.
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // Holds the file for the rest of the test, so the run cannot delete it directly and has to put
    // it on the list for the next restart.
    FileInUse spooler(Local("C:\\WINDOWS\\system32\\SVR47NL.DLL"));
    ASSERT_TRUE(spooler.Held());

    CPrinterRemover remover;
    ASSERT_TRUE(remover.Uninstall(0)) << "a locked file is scheduled, not a failure";
    EXPECT_TRUE(remover.Changed());
    EXPECT_FALSE(Exists(readOnly));
    // The one leftover and the one pending deletion are the same file: everything not in use went
    // at once, and the read-only file was not put off to the restart.
    EXPECT_THAT(PackageLeftovers(), ElementsAre("system32 monitor file"));
    EXPECT_THAT(PendingDeletions(), ElementsAre("C:\\WINDOWS\\system32\\SVR47NL.DLL"));
    CarryOutPendingDeletions();
    EXPECT_THAT(PackageLeftovers(), IsEmpty());
}

TEST_F(RemoverTest, TheInstallFolderGoesOnlyOnTheNtKind) {
    struct Case {
        DWORD major, minor;
        bool folderKept;
    };
    // Version 5.0 is a kind of its own, kOsWindows2000, and keeps the folder. Version 6.1 counts
    // as kOsWindowsNt, as 5.1 and 6.2 do in the next test, and loses it.
    for (const Case& c : {Case{5, 0, true}, Case{6, 1, false}}) {
        // Each pass installs again because the run before it removed the driver and files. The
        // empty list means no printers, but the driver is still put in, without which Uninstall
        // would fail.
        InstallFiles();
        InstallSpoolerEntries({});
        SetOsVersion(VER_PLATFORM_WIN32_NT, c.major, c.minor, "");
        CPrinterRemover remover;
        ASSERT_TRUE(remover.Uninstall(0)) << c.major << "." << c.minor;
        EXPECT_EQ(Exists(kInstallFolder), c.folderKept) << c.major << "." << c.minor;
        EXPECT_EQ(Exists(std::string(kInstallFolder) + "\\Setup\\setup.log"), c.folderKept);
    }
}

TEST_F(RemoverTest, EveryKindOfSystemIsToldApart) {
    struct Case {
        DWORD platform, major, minor;
        const char* servicePack;
        bool extended;
        int kind;
    };
    // On platform 1 the minor version must match exactly: 10 and 90 are known, 20 is not. The
    // service pack letter then splits a version, with spaces around it ignored, as in " A ". On
    // platform 2 only 5.0 is singled out, and the other versions here, from 4.0 to 6.2, are
    // kOsWindowsNt.
    const Case cases[] = {
        {1, 4, 0, "", false, kOsWindows95},
        {1, 4, 0, " B", false, kOsWindows95Osr2},
        {1, 4, 0, " C", false, kOsWindows95Osr2},
        {1, 4, 10, "", false, kOsWindows98},
        {1, 4, 10, " A ", false, kOsWindows98SecondEdition},
        {1, 4, 90, "", false, kOsWindowsMe},
        {1, 4, 20, "", false, kOsUnknown},
        {1, 5, 0, "", false, kOsUnknown},
        {2, 5, 0, "Service Pack 4", true, kOsWindows2000},
        {2, 4, 0, "Service Pack 6", true, kOsWindowsNt},
        {2, 5, 1, "Service Pack 3", true, kOsWindowsNt},
        {2, 6, 2, "", true, kOsWindowsNt},
        {3, 1, 0, "", true, kOsUnknown},
    };
    CPrinterRemover remover;
    // Must come before the first SetOsVersion, which would replace the default version checked
    // here.
    EXPECT_EQ(remover.GetOsKind(), kOsWindowsNt) << "the machine without settings";
    // One remover serves all the rows, so GetOsKind has to read the version at each call and may
    // not keep an earlier answer.
    for (const auto& c : cases) {
        SetOsVersion(c.platform, c.major, c.minor, c.servicePack, c.extended);
        EXPECT_EQ(remover.GetOsKind(), c.kind)
            << c.platform << " " << c.major << "." << c.minor << " '" << c.servicePack << "'";
    }
    // Version 5.1 gave kOsWindowsNt in the table. Here only the last argument makes the read fail,
    // so kOsUnknown comes from the failure and not from the number.
    SetOsVersion(2, 5, 1, "", true, false);
    EXPECT_EQ(remover.GetOsKind(), kOsUnknown) << "unreadable version";
}

TEST_F(RemoverTest, TheLanguageMonitorInUseCountsAsAChange) {
    InstallPackage({"Photo A"});
    // A second driver that names the package's language monitor keeps that monitor in use, so the
    // run can remove its own driver but not the monitor.
    ASSERT_EQ(
        store_->InstallDriver(
            {u"Another model", 3, u"Windows NT x86", u"TREMONTANE SVR47D Language Monitor", {}}),
        ERROR_SUCCESS);
    CPrinterRemover remover;
    ASSERT_TRUE(remover.Uninstall(0)) << "a monitor in use lets the run succeed";
    EXPECT_TRUE(remover.Changed()) << "the run ends with the restart question";
    EXPECT_THAT(PackageLeftovers(),
                ElementsAre("driver Another model", "monitor TREMONTANE SVR47D Language Monitor"));

    // A new object starts with a clear flag, so a set flag can only come from this one step and
    // not from the full run above.
    CPrinterRemover stepOnly;
    ASSERT_TRUE(stepOnly.DeleteLanguageMonitor(0));
    EXPECT_TRUE(stepOnly.Changed()) << "the step alone marks the change";
    // The driver goes first, because the monitor cannot be deleted while a driver still uses it.
    ASSERT_EQ(store_->DeleteDriver(u"Another model", std::nullopt), ERROR_SUCCESS);
    ASSERT_EQ(store_->DeleteMonitor(u"TREMONTANE SVR47D Language Monitor"), ERROR_SUCCESS);
    CPrinterRemover fresh;
    EXPECT_TRUE(fresh.DeleteLanguageMonitor(0)) << "a monitor not installed is no failure";
    EXPECT_FALSE(fresh.Changed());
}

TEST_F(RemoverTest, TheChangedFlagSurvivesBetweenRuns) {
    // A model without a driver row: its runs only delete files.
    static const ModelInfo model = {{"DRIVER", "TITLE", "Files only"},
                                    {"LANGUAGE", "MONITOR", "No monitor"},
                                    {"DRIVERSINF", "DRIVER", "NoSection"},
                                    {"DRIVERSINF", "SOURCEDISKSFILES", "Files"},
                                    {"INSTALL", "FOLDER", ""}};
    static const InfKeyRow rows[] = {{"Files", "a.dat", nullptr, "system32"},
                                     {nullptr, nullptr, nullptr, nullptr}};
    // The null entry ends the table, and ModelCount stops there, giving 1.
    static const ModelEntry table[] = {{&model, rows}, {nullptr, nullptr}};
    Put("C:\\WINDOWS\\system32\\a.dat");

    CPrinterRemover remover(table);
    ASSERT_EQ(remover.ModelCount(), 1);
    ASSERT_TRUE(remover.Uninstall(0));
    EXPECT_TRUE(remover.Changed());
    ASSERT_TRUE(remover.Uninstall(0)) << "nothing left to delete";
    EXPECT_TRUE(remover.Changed()) << "still the restart question";
    // The file is already gone, so this run succeeds without deleting anything. Its clear flag
    // shows that Changed belongs to the object and records real deletions, not successful runs.
    CPrinterRemover fresh(table);
    ASSERT_TRUE(fresh.Uninstall(0));
    EXPECT_FALSE(fresh.Changed()) << "a fresh engine finds nothing changed";
}

TEST_F(RemoverTest, AMonitorSubkeyThatCannotBeDeletedEndsTheLoop) {
    InstallMonitorKey();
    for (const char* sub : {"\\Alpha", "\\Ports\\Inner"}) {
        HKEY key = nullptr;
        // RegCreateKeyExA also creates missing parents, so "\Ports\Inner" leaves a Ports key with
        // a subkey below it. A key with subkeys cannot be deleted by RegDeleteKeyA, while Alpha
        // has none and can go.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitorKey) + sub).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    CPrinterRemover remover;
    // A loop that deletes subkeys until none is left would never end on Ports. The step must give
    // up when a deletion fails, yet Alpha is gone by then.
    EXPECT_FALSE(remover.DeleteMonitorKey(0)) << "the key with its stuck subkey cannot go";
    EXPECT_FALSE(KeyExists(std::string(kMonitorKey) + "\\Alpha"));
    EXPECT_TRUE(KeyExists(std::string(kMonitorKey) + "\\Ports\\Inner"));

    HKEY inner = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_ALL_ACCESS, &inner),
              ERROR_SUCCESS);
    // With Inner removed, Ports has no subkeys any more, so the next call can delete it and then
    // the monitor key itself.
    ASSERT_EQ(RegDeleteKeyA(inner, "Ports\\Inner"), ERROR_SUCCESS);
    RegCloseKey(inner);
    ASSERT_TRUE(remover.DeleteMonitorKey(0));
    EXPECT_FALSE(KeyExists(kMonitorKey));
    EXPECT_TRUE(remover.DeleteMonitorKey(0)) << "a missing key is no failure";
}

TEST_F(RemoverTest, APrinterStillListedAfterItsDeletionFailsTheStep) {
    InstallPackage({"Photo A", "Photo B"});
    // Works on the same root as store_, so it lists the printers installed above, and the test can
    // still look at the result through store_.
    StickySpooler sticky(root_);
    SetSpooler(&sticky);
    CPrinterRemover remover;
    EXPECT_FALSE(remover.DeletePrintersAndDriver(0));
    // Two printers are listed but only one deletion is tried: the step lists again after it, meets
    // the same printer and stops before the driver.
    EXPECT_EQ(sticky.deletions, 1) << "deleted once, found again, given up";
    EXPECT_EQ(store_->EnumDrivers()->size(), 1u) << "the driver stays with its printers";
}

TEST_F(RemoverTest, DeleteTreeRemovesLinksAndNeverWhatTheyPointAt) {
    auto outside = root_ / "outside";
    std::filesystem::create_directories(outside / "deep");
    std::ofstream(outside / "deep" / "precious.txt") << "keep";
    std::ofstream(outside / "note.txt") << "keep";
    // Put returns the path of file.txt. The first parent_path gives "sub" and the second the
    // install folder, so one link lies at the top and one a level down.
    auto folder = Put(std::string(kInstallFolder) + "\\sub\\file.txt").parent_path().parent_path();
    std::filesystem::create_directory_symlink(outside, folder / "sub" / "to-outside");
    std::filesystem::create_symlink(outside / "note.txt", folder / "note-link");

    CPrinterRemover remover;
    // The second argument says whether the folder itself goes too; with false it is only emptied.
    ASSERT_TRUE(remover.DeleteTree(std::string(kInstallFolder) + "\\", true));
    EXPECT_FALSE(Exists(kInstallFolder));
    EXPECT_TRUE(std::filesystem::exists(outside / "deep" / "precious.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside / "note.txt"));
    // The folder is already gone, yet the next call, with the separator, succeeds. The refusal
    // here is therefore about the form of the path and not the missing folder.
    EXPECT_FALSE(remover.DeleteTree(kInstallFolder, false)) << "the path must end with '\\'";
    EXPECT_TRUE(remover.DeleteTree(std::string(kInstallFolder) + "\\", true))
        << "a missing folder is no failure";
}

TEST_F(RemoverTest, AnInstallFolderThatIsALinkGoesAsALink) {
    auto outside = root_ / "outside";
    std::filesystem::create_directories(outside / "deep");
    std::ofstream(outside / "deep" / "precious.txt") << "keep";
    std::ofstream(outside / "busy.dll") << "keep";
    // A probe for deletions through the link: an attempt on this busy file would fail and be
    // scheduled, and so show up in PendingDeletions at the end.
    FileInUse user(outside / "busy.dll");
    Put(std::string(kDriverFolder) + "\\SVR47NK.DLL");
    std::filesystem::create_directory_symlink(outside, Local(kInstallFolder));

    CPrinterRemover remover;
    EXPECT_TRUE(remover.DeleteTree(std::string(kInstallFolder) + "\\", false))
        << "nothing of the package behind it to empty";
    EXPECT_TRUE(Exists(kInstallFolder));
    // Removes the link itself and leaves its target alone. Nothing is entered for the restart,
    // although a file behind the link is in use.
    ASSERT_TRUE(remover.DeleteTree(std::string(kInstallFolder) + "\\", true));
    EXPECT_FALSE(Exists(kInstallFolder));
    EXPECT_TRUE(remover.Changed());
    EXPECT_TRUE(std::filesystem::exists(outside / "deep" / "precious.txt"));
    EXPECT_TRUE(std::filesystem::exists(outside / "busy.dll"));
    EXPECT_THAT(PendingDeletions(), IsEmpty());
}

// Entries whose Linux names hold separators or characters Windows refuses
// belong to the folder they are in: they go with it, and nothing their
// names would reach as Windows paths is touched.
TEST_F(RemoverTest, OddlyNamedEntriesGoWithTheirFolderAndNothingTheyName) {
    InstallFiles();
    const std::string system32 = "C:\\WINDOWS\\system32\\";
    const std::vector<std::string> machine = {
        system32 + "canary.dll", system32 + "busy.dll", system32 + "pkg.inf",
        system32 + "spool\\drivers\\w32x86\\Other\\keep.txt", "C:\\WINDOWS\\Inf\\pkg.pnf"};
    // pkg.inf gets real package content, so it would match if it were ever opened as an INF of the
    // package. Only its place outside the Inf folder protects it.
    for (const auto& path : machine) Put(path, path.ends_with(".inf") ? PackageInf() : "keep");
    // Read as a Windows path from the install folder, the five steps up pass w32x86, drivers,
    // spool and system32 and reach C:\WINDOWS, so climb would name the real system32 folder.
    const std::string climb = "..\\..\\..\\..\\..\\system32";
    auto folder = Local(kInstallFolder);
    // A backslash is an ordinary character in a Linux file name, so each of these is a single
    // entry directly in the install folder.
    for (const std::string& name : {climb + "\\canary.dll", std::string("..\\Other\\keep.txt"),
                                    std::string("a:b*"), climb + "\\busy.dll"}) {
        std::ofstream(folder / name) << "odd";
    }
    // Here climb is the name of one directory, with its own content. DeleteTree must go down into
    // that entry and not into the system32 folder its name spells.
    std::filesystem::create_directories(folder / climb / "spool");
    std::ofstream(folder / climb / "canary.dll") << "odd";
    // The name starts with "oem" and ends with ".inf", so the INF search takes it. Read as a
    // Windows path, it goes from Inf\oem up two levels to C:\WINDOWS and then to system32\pkg.inf,
    // which must stay.
    std::ofstream(Local("C:\\WINDOWS\\Inf") / "oem\\..\\..\\system32\\pkg.inf") << PackageInf();

    CPrinterRemover remover;
    {
        FileInUse user(folder / (climb + "\\busy.dll"));
        EXPECT_FALSE(remover.DeleteTree(std::string(kInstallFolder) + "\\", true))
            << "the entry in use keeps its folder until the restart";
    }
    // The one pending entry has to be the odd file itself. Had its name been resolved as a path,
    // the machine's own busy.dll would be scheduled and the last loop would find it missing.
    EXPECT_THAT(PendingDeletions(), testing::SizeIs(1));
    CarryOutPendingDeletions();
    // The restart removed only the file that was in use, so a second call is needed to take away
    // the folder that had held it.
    EXPECT_TRUE(remover.DeleteTree(std::string(kInstallFolder) + "\\", true));
    EXPECT_FALSE(Exists(kInstallFolder));
    EXPECT_TRUE(Exists(std::string(kDriverFolder) + "\\SVR47NK.DLL"));
    EXPECT_TRUE(remover.DeleteInfFiles(0));
    EXPECT_THAT(PackageLeftovers(), testing::Not(testing::Contains(testing::StartsWith("oem"))))
        << "the odd INF entry was the package's";
    for (const auto& path : machine) EXPECT_TRUE(Exists(path)) << path;
}

TEST_F(RemoverTest, MissingItemsAreNoFailureButAMissingDriverIs) {
    InstallSpoolerEntries({});
    // This file and the next keep their folders in existence. The run tolerates a missing file,
    // but a missing folder makes DeleteDriverFiles fail, as the end of the test shows.
    Put(std::string(kDriverFolder) + "\\other.dll");
    Put("C:\\WINDOWS\\system32\\keep.txt");
    CPrinterRemover remover;
    EXPECT_TRUE(remover.Uninstall(0)) << "no files, INF, key or folder: nothing to fail";
    EXPECT_TRUE(Exists(std::string(kDriverFolder) + "\\other.dll"));
    EXPECT_FALSE(remover.DeletePrintersAndDriver(0)) << "the driver is gone";

    // RemoveDirectoryA only removes an empty folder, so the file has to go first.
    ASSERT_TRUE(DeleteFileA((std::string(kDriverFolder) + "\\other.dll").c_str()));
    ASSERT_TRUE(RemoveDirectoryA(kDriverFolder));
    EXPECT_FALSE(remover.DeleteDriverFiles(0)) << "a driver file's folder is missing";
    // Windows reports ERROR_FILE_NOT_FOUND for a missing file and ERROR_PATH_NOT_FOUND for a
    // missing folder, which is how the two cases are told apart. The step leaves the code in place
    // for its caller.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(RemoverTest, ModelTableAndRestartRequest) {
    CPrinterRemover remover;
    EXPECT_EQ(remover.ModelCount(), 1);
    EXPECT_EQ(remover.ModelName(0), "TREMONTANE SVR47D");
    EXPECT_EQ(remover.ModelName(1), "");
    EXPECT_EQ(remover.ModelName(-1), "");
    // Used for both calls on purpose: it holds the name after the first, so the empty value after
    // the second shows that a failed lookup clears it.
    std::string driver;
    ASSERT_TRUE(remover.GetDriverName(0, driver));
    EXPECT_EQ(driver, "TREMONTANE SVR47D");
    EXPECT_FALSE(remover.GetDriverName(1, driver));
    EXPECT_EQ(driver, "");

    // The request is recorded and not carried out, so the test can read back what was asked for.
    ASSERT_TRUE(remover.RestartWindows(kRestartFlags, kRestartReason));
    auto requests = RecordedRestartRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].flags, 2u);
    EXPECT_EQ(requests[0].reason, 4u);
}
