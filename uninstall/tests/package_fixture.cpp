/*
 * Builds a simulated Windows machine in a temporary folder for each test and installs the printer
 * package on it piece by piece: files, registry key, spooler entries. SetUp points the platform
 * layer and the spooler at that folder, so the code under test and the helpers here see the same
 * state. Tests then either compare two snapshots, to show that nothing changed, or ask for the
 * leftovers, to show what an uninstall missed.
 */
#include "uninstall/tests/package_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/files/file_api.h"
#include "platform/files/find_file.h"
#include "platform/files/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/system/machine_root.h"
#include "platform/system/os_version.h"
#include "platform/text/utf16.h"

namespace {

// Used for the installed files, the INF text and the search for leftovers alike, so a name added
// here is covered in all three.
constexpr const char* kDriverFiles[] = {"SVR47NK.DLL",  "SVR47NU.DLL",  "SVR47NL.DLL",
                                        "SVR47N01.CPC", "SVR47S01.CPC", "SVR47U01.CPC",
                                        "SVR47E01.CPC", "SVR47L01.LUT", "R47MAT01.raw"};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Naming a driver file leaves its line out, which gives an INF file that looks like the package's
// but lacks one key. Skipping SVR47NU.DLL, for instance, leaves eight of the nine file lines.
std::string PackageInf(const std::string& skipFile) {
    std::string text =
        "[Version]\r\nSignature=\"$Windows NT$\"\r\nProvider=%TREMONTANE%\r\nClass=Printer\r\n"
        "\r\n[Manufacturer]\r\n%TREMONTANE%=TREMONTANE\r\n"
        "\r\n[TREMONTANE]\r\n\"TREMONTANE SVR47D\" = SVR47D.INSTALL\r\n"
        "\r\n[SourceDisksFiles.x86]\r\n";
    for (const char* file : kDriverFiles) {
        if (skipFile != file) text += std::string(file) + " = 1\r\n";
    }
    return text + "\r\n[Strings]\r\nTREMONTANE=\"TREMONTANE\"\r\n";
}

void PackageTest::SetUp() {
    // The process id and the test name keep tests that run at the same time apart. A folder left
    // by an earlier process with the same id is cleared first.
    root_ = std::filesystem::temp_directory_path() /
            ("svr47-uninstall-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Set before the store is opened and before any Windows path is used, since those paths are
    // resolved below this root.
    SetMachineRoot(root_);
    store_ = std::make_unique<StoreSpooler>(root_);
    SetSpooler(store_.get());
}

void PackageTest::TearDown() {
    // Detached first, so that nothing reaches the spooler or the root while the folder is being
    // taken apart.
    SetSpooler(nullptr);
    SetMachineRoot({});
    std::error_code ec;
    // The error-code forms keep a failure during clean-up from throwing out of the teardown.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Read-only folders would stop remove_all from deleting their content. Links are skipped
        // because the change would apply to their target, which may lie outside the root.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
}

void PackageTest::InstallPackage(const std::vector<std::string>& printers) {
    InstallFiles();
    InstallMonitorKey();
    InstallSpoolerEntries(printers);
}

void PackageTest::InstallFiles() {
    for (const char* file : kDriverFiles) Put(std::string(kDriverFolder) + "\\" + file, file);
    Put("C:\\WINDOWS\\system32\\SVR47NL.DLL", "monitor");
    // The package's INF file under a system-given name, with its precompiled copy beside it. The
    // uninstaller has to recognise it by content, as the name says nothing about the package.
    Put("C:\\WINDOWS\\Inf\\oem7.inf", PackageInf());
    Put("C:\\WINDOWS\\Inf\\oem7.pnf", "PNF");
    Put(std::string(kInstallFolder) + "\\SVR47D.INF", PackageInf());
    Put(std::string(kInstallFolder) + "\\Setup\\setup.log", "log");
    // Set after all files are written. A read-only file and a read-only folder make the
    // uninstaller clear the attribute before it can delete them.
    SetFileAttributesA((std::string(kInstallFolder) + "\\SVR47D.INF").c_str(),
                       FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((std::string(kInstallFolder) + "\\Setup").c_str(), FILE_ATTRIBUTE_READONLY);
}

void PackageTest::InstallMonitorKey() {
    // The Ports subkey matters: RegDeleteKeyA refuses a key that still has subkeys, so the remover
    // must empty this one first.
    for (const char* sub : {"", "\\Ports"}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kMonitorKey) + sub).c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

void PackageTest::InstallSpoolerEntries(const std::vector<std::string>& printers) {
    // Monitor, driver, printers, in this order, because each entry names the one before it.
    ASSERT_EQ(store_->InstallMonitor({Utf8ToUtf16(kMonitor), u"SVR47NL.DLL"}), ERROR_SUCCESS);
    ASSERT_EQ(
        store_->InstallDriver(
            {Utf8ToUtf16(kDriver), 3, u"Windows NT x86", Utf8ToUtf16(kMonitor), {u"SVR47NK.DLL"}}),
        ERROR_SUCCESS);
    for (const auto& name : printers) {
        ASSERT_EQ(
            store_->InstallPrinter({Utf8ToUtf16(name), Utf8ToUtf16(kDriver), u"USB001", {}, 0}),
            ERROR_SUCCESS);
    }
}

void PackageTest::SetOsVersion(DWORD platform, DWORD major, DWORD minor,
                               const std::string& servicePack, bool extended, bool readable) {
    // Saved as settings of the simulated machine, so the version checked by the code under test is
    // the one given here.
    OsVersionSettings settings;
    settings.platformId = platform;
    settings.major = major;
    settings.minor = minor;
    settings.servicePack = servicePack;
    settings.extended = extended;
    settings.readable = readable;
    std::string error;
    ASSERT_TRUE(SaveOsVersionSettings(settings, error)) << error;
}

// Creates missing parent folders, replaces an existing file and returns the path on the real disk.
std::filesystem::path PackageTest::Put(const std::string& windowsPath, const std::string& bytes) {
    std::filesystem::path folder;
    EXPECT_EQ(CreateWindowsFolders(WindowsParent(windowsPath), folder), 0u) << windowsPath;
    std::filesystem::path local = folder / WindowsLeaf(windowsPath);
    std::ofstream(local, std::ios::binary) << bytes;
    return local;
}

std::filesystem::path PackageTest::Local(const std::string& windowsPath) const {
    std::filesystem::path local;
    ResolveWindowsPath(windowsPath, local);
    return local;
}

bool PackageTest::Exists(const std::string& windowsPath) const {
    // Holds for files and folders alike, since both have attributes.
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PackageTest::KeyExists(const std::string& path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Describes files with their content, folders by name and the spooler's data, so two equal texts
// mean that nothing was added, removed or rewritten.
std::string PackageTest::Snapshot() const {
    std::string text;
    std::error_code ec;
    for (const char* folder : {"drive_c", "registry"}) {
        std::vector<std::string> entries;
        for (auto it = std::filesystem::recursive_directory_iterator(root_ / folder, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string line = it->path().lexically_relative(root_).string();
            // The content of lock files is left out, as it is not part of the machine's state.
            if (it->is_regular_file(ec) && it->path().filename() != ".lock") {
                line += " = " + ReadAll(it->path());
            }
            entries.push_back(line);
        }
        // The order of a directory walk is not defined; without sorting, equal states could give
        // different texts.
        std::sort(entries.begin(), entries.end());
        for (const auto& e : entries) text += e + "\n";
    }
    StoreData data;
    store_->Read(data);
    return text + SerializeStoreData(data);
}

std::vector<std::string> PackageTest::PackageLeftovers() const {
    std::vector<std::string> left;
    StoreData data;
    // Reported as an entry of its own, so that a store that cannot be read does not pass for an
    // empty list.
    if (!store_->Read(data)) return {"unreadable store"};
    for (const auto& p : data.printers) left.push_back("printer " + p.name);
    for (const auto& d : data.drivers) left.push_back("driver " + d.name);
    for (const auto& m : data.monitors) left.push_back("monitor " + m.name);
    if (KeyExists(kMonitorKey)) left.push_back("monitor key");
    for (const char* file : kDriverFiles) {
        if (Exists(std::string(kDriverFolder) + "\\" + file)) left.push_back(file);
    }
    if (Exists("C:\\WINDOWS\\system32\\SVR47NL.DLL")) left.push_back("system32 monitor file");
    WIN32_FIND_DATAA found;
    // The pattern catches the INF file and its precompiled copy, whatever their number. Any other
    // oem file a test puts there is listed too.
    HANDLE search = FindFirstFileA("C:\\WINDOWS\\Inf\\oem*.*", &found);
    if (search != INVALID_HANDLE_VALUE) {
        do left.push_back(found.cFileName);
        while (FindNextFileA(search, &found));
        FindClose(search);
    }
    if (Exists(kInstallFolder)) left.push_back("install folder");
    return left;
}
