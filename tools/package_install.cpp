/*
 * Installs the driver package into the machine root on disk and into the spool store.
 * InstallPackage runs a fixed series of steps: refuse if the driver is registered, place the
 * files, write the oem INF pair, fill the install folder, create the monitor key, and last
 * register monitor, driver and printers. The steps share one PackageInstallResult, adding a line
 * for what they did or setting error and ending the run. Nothing is rolled back; since the driver
 * is registered late, a run that failed before that can be started again.
 */
#include "tools/package_install.h"

#include <fstream>

#include "platform/files/file_api.h"
#include "platform/files/windows_path.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf16.h"

namespace {

// The driver name, the monitor name and the monitor file are spelled out again inside kInfText, so
// a change here has to be made there too.
constexpr char kDriverName[] = "TREMONTANE SVR47D";
constexpr char kMonitorName[] = "TREMONTANE SVR47D Language Monitor";
constexpr char kMonitorFile[] = "SVR47NL.DLL";
constexpr char kEnvironment[] = "Windows NT x86";
constexpr char kDriverFolder[] = "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3";
constexpr char kSystemFolder[] = "C:\\WINDOWS\\system32";
constexpr char kInfFolder[] = "C:\\WINDOWS\\Inf";
constexpr char kInstallFolder[] =
    "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\TREMONTANESVR47D4ADC";
constexpr char kMonitorsKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors";

// One copy to make: a file name and the Windows folder it goes to. A name may occur twice with
// different folders, as SVR47NL.DLL does.
struct PackageFile {
    const char* name;
    const char* folder;
};

// The copy lists of the INF: the driver's files go to the driver folder, the
// language monitor also to system32.
constexpr PackageFile kFiles[] = {
    {"SVR47NK.DLL", kDriverFolder},  {"SVR47NU.DLL", kDriverFolder},
    {"SVR47NL.DLL", kDriverFolder},  {"SVR47N01.CPC", kDriverFolder},
    {"SVR47S01.CPC", kDriverFolder}, {"SVR47U01.CPC", kDriverFolder},
    {"SVR47E01.CPC", kDriverFolder}, {"SVR47L01.LUT", kDriverFolder},
    {"R47MAT01.raw", kDriverFolder}, {"SVR47NL.DLL", kSystemFolder},
};

// Written unchanged as the oem INF and as the install folder's INF, and embedded in the
// precompiled one. Its sections SVR47D.DRIVER, with nine files, and SVR47D.MONITOR, with one,
// mirror the ten entries of kFiles and must be kept in step with them.
constexpr char kInfText[] =
    R"(; SVR47D.INF: TREMONTANE SVR47D printer driver (SVR47N0 for Windows XP/Vista/7/8)

[Version]
Signature="$Windows NT$"
Provider=%TREMONTANE%
ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}
Class=Printer
DriverVer=04/01/2013,1.0.0.0

[Manufacturer]
%TREMONTANE%=TREMONTANE

[TREMONTANE]
"TREMONTANE SVR47D" = SVR47D.INSTALL,TREMONTANESVR47D4ADC

[SVR47D.INSTALL]
CopyFiles=SVR47D.DRIVER,SVR47D.MONITOR
DriverFile=SVR47NK.DLL
ConfigFile=SVR47NU.DLL
DataFile=SVR47NK.DLL
LanguageMonitor=%MONITOR%,SVR47NL.DLL

[DestinationDirs]
DefaultDestDir=66000
SVR47D.MONITOR=11

[SVR47D.DRIVER]
SVR47NK.DLL
SVR47NU.DLL
SVR47NL.DLL
SVR47N01.CPC
SVR47S01.CPC
SVR47U01.CPC
SVR47E01.CPC
SVR47L01.LUT
R47MAT01.raw

[SVR47D.MONITOR]
SVR47NL.DLL

[SourceDisksNames.x86]
1 = %DISK%,,,

[SourceDisksFiles.x86]
SVR47NK.DLL  = 1
SVR47NU.DLL  = 1
SVR47NL.DLL  = 1
SVR47N01.CPC = 1
SVR47S01.CPC = 1
SVR47U01.CPC = 1
SVR47E01.CPC = 1
SVR47L01.LUT = 1
R47MAT01.raw = 1

[Strings]
TREMONTANE = "TREMONTANE"
MONITOR = "TREMONTANE SVR47D Language Monitor"
DISK = "SVR47N0 for Windows XP/Vista/7/8"
)";

// The result is taken after the flush because a full disk may show only when buffered bytes are
// written out. A file that could not be opened gives false as well.
bool WriteFile(const std::filesystem::path& local, const std::string& bytes) {
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// The first of the source folders holding `name` (any case), or lib<base>.so
// for a library.
std::filesystem::path FindSource(const std::vector<std::filesystem::path>& sources,
                                 const std::string& name) {
    // The name is split at its first dot: "SVR47NK.DLL" gives the base "SVR47NK" and the extension
    // "DLL", so "libSVR47NK.so" is accepted for it too.
    std::string base = name.substr(0, name.find('.'));
    bool library = AsciiEqualNoCase(name.substr(name.find('.') + 1), "dll");
    for (const auto& folder : sources) {
        // With the error code form, a source folder that is missing or unreadable yields no
        // entries and the search goes on to the next one.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::string candidate = entry.path().filename().string();
            // The plain name matches in any case, the lib form only exactly. Within a folder the
            // first match in directory order wins, whichever form it has.
            if ((AsciiEqualNoCase(candidate, name) ||
                 (library && candidate == "lib" + base + ".so")) &&
                entry.is_regular_file(ec)) {
                return entry.path();
            }
        }
    }
    // An empty path stands for "not found"; PlaceFile then writes a placeholder.
    return {};
}

// Places one file at a Windows path, copied from its source or as a
// placeholder; a read-only file already there is replaced.
bool PlaceFile(const std::string& folder, const std::string& name,
               const std::filesystem::path& source, PackageInstallResult& result) {
    std::filesystem::path localFolder;
    if (CreateWindowsFolders(folder, localFolder) != ERROR_SUCCESS) {
        result.error = "cannot create the folder " + folder;
        return false;
    }
    std::string windowsPath = folder + "\\" + name;
    std::filesystem::path local;
    ResolveWindowsPath(windowsPath, local);
    std::error_code ec;
    // The old file has to go first, since copy_file without an overwrite option fails when the
    // target exists. Its error code is ignored: a file that was not there is the normal case.
    std::filesystem::remove(local, ec);
    // A source that exists but cannot be copied also ends in a placeholder, and the result line
    // then says so. Only a failure to write the placeholder stops the installation.
    bool copied = !source.empty() && std::filesystem::copy_file(source, local, ec);
    if (!copied && !WriteFile(local, name + ": placeholder written by svr47 admin install (no "
                                            "source file found)\n")) {
        result.error = "cannot write " + windowsPath + " (" + local.string() + ")";
        return false;
    }
    result.lines.push_back(windowsPath + (copied ? " <- " + source.string() : " (placeholder)"));
    return true;
}

// The lowest N for which neither oem<N>.inf nor oem<N>.pnf exists.
std::string FreeOemName() {
    // With oem0.inf and oem1.pnf present, 0 and 1 are both taken and the result is "oem2". One
    // file of a pair is enough to block its number.
    for (int n = 0;; ++n) {
        std::string base = std::string(kInfFolder) + "\\oem" + std::to_string(n);
        if (GetFileAttributesA((base + ".inf").c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesA((base + ".pnf").c_str()) == INVALID_FILE_ATTRIBUTES) {
            return "oem" + std::to_string(n);
        }
    }
}

// A precompiled INF as the setup leaves it: a small header naming the
// source INF; nothing reads its content.
std::string PrecompiledInf(const std::string& infPath) {
    // The layout is the four header bytes, the Windows path of the INF, a zero byte, then the INF
    // text.
    std::string bytes = "PNF\x01";
    bytes += infPath;
    bytes += '\0';
    bytes += kInfText;
    return bytes;
}

// Creates the language monitor's registry key with its "Driver" value and an empty "Ports" subkey.
// A key that already exists is opened and its value set again, so repeating this step does no
// harm.
bool InstallMonitorKey(PackageInstallResult& result) {
    HKEY key = nullptr;
    std::string path = std::string(kMonitorsKey) + "\\" + kMonitorName;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        result.error = "cannot create the registry key HKEY_LOCAL_MACHINE\\" + path;
        return false;
    }
    // sizeof counts the terminating zero, which belongs to REG_SZ data: 12 bytes for the 11
    // characters of "SVR47NL.DLL".
    LONG set = RegSetValueExA(key, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(kMonitorFile),
                              sizeof kMonitorFile);
    HKEY ports = nullptr;
    LONG sub =
        RegCreateKeyExA(key, "Ports", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &ports, nullptr);
    // Both handles are closed before the two results are looked at, so the failure path has
    // nothing left to release. ports is still null if its key could not be created.
    if (ports) RegCloseKey(ports);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS || sub != ERROR_SUCCESS) {
        result.error = "cannot fill the registry key HKEY_LOCAL_MACHINE\\" + path;
        return false;
    }
    result.lines.push_back("registry HKEY_LOCAL_MACHINE\\" + path);
    return true;
}

// Registers the monitor, then the driver that names it, then the printers that name the driver.
// Printers added before one that fails stay in the store.
bool InstallSpoolerEntries(StoreSpooler& store, const PackageInstallOptions& options,
                           PackageInstallResult& result) {
    DWORD code = store.InstallMonitor({Utf8ToUtf16(kMonitorName), Utf8ToUtf16(kMonitorFile)});
    // A monitor that is already there counts as success, so one left by an earlier, unfinished run
    // does not block this one.
    if (code != ERROR_SUCCESS && code != ERROR_PRINT_MONITOR_ALREADY_INSTALLED) {
        result.error = "cannot add the language monitor (error " + std::to_string(code) + ")";
        return false;
    }
    result.lines.push_back(std::string("monitor ") + kMonitorName);
    DriverRecord driver{
        Utf8ToUtf16(kDriverName), 3, Utf8ToUtf16(kEnvironment), Utf8ToUtf16(kMonitorName), {}};
    for (const auto& file : kFiles) {
        // Comparing as string_view compares the text, not the pointers. The system32 copy is left
        // out, so the driver record lists nine files and SVR47NL.DLL just once.
        if (std::string_view(file.folder) == kDriverFolder)
            driver.files.push_back(Utf8ToUtf16(file.name));
    }
    code = store.InstallDriver(driver);
    if (code != ERROR_SUCCESS) {
        result.error = "cannot add the driver (error " + std::to_string(code) + ")";
        return false;
    }
    result.lines.push_back(std::string("driver ") + kDriverName + " (version 3)");
    for (const auto& name : options.printers) {
        PrinterRecord printer{
            Utf8ToUtf16(name), Utf8ToUtf16(kDriverName), Utf8ToUtf16(options.port), {}, 0};
        code = store.InstallPrinter(printer);
        if (code != ERROR_SUCCESS) {
            result.error =
                "cannot add the printer \"" + name + "\" (error " + std::to_string(code) + ")";
            return false;
        }
        result.lines.push_back("printer " + name + " on " + options.port);
    }
    return true;
}

bool FillInstallFolder(PackageInstallResult& result) {
    std::filesystem::path local;
    // Asks for the Setup subfolder because both files below depend on this one call: setup.log
    // goes into it and the INF into its parent.
    if (CreateWindowsFolders(std::string(kInstallFolder) + "\\Setup", local) != ERROR_SUCCESS) {
        result.error = std::string("cannot create ") + kInstallFolder;
        return false;
    }
    std::string log;
    // The log holds one full Windows path for each entry of kFiles, with CR LF line ends.
    for (const auto& file : kFiles) log += std::string(file.folder) + "\\" + file.name + "\r\n";
    std::filesystem::path inf;
    ResolveWindowsPath(std::string(kInstallFolder) + "\\SVR47D.INF", inf);
    std::error_code ec;
    // An INF from an earlier run was left read-only, so it is removed instead of being opened for
    // writing.
    std::filesystem::remove(inf, ec);
    if (!WriteFile(local / "setup.log", log) || !WriteFile(inf, kInfText)) {
        result.error = std::string("cannot fill ") + kInstallFolder;
        return false;
    }
    // The setup leaves its copy of the INF read-only.
    SetFileAttributesA((std::string(kInstallFolder) + "\\SVR47D.INF").c_str(),
                       FILE_ATTRIBUTE_READONLY);
    result.lines.push_back(std::string(kInstallFolder) + " (SVR47D.INF, Setup\\setup.log)");
    return true;
}

}  // namespace

const char* PackageInfText() {
    return kInfText;
}

// ok stays false until the last step has succeeded. After a failure, lines still tells what had
// been done by then.
PackageInstallResult InstallPackage(StoreSpooler& store, const PackageInstallOptions& options) {
    PackageInstallResult result;
    StoreData data;
    if (!store.Read(data)) {
        result.error = store.ErrorText();
        return result;
    }
    // Checked before anything is written, so a refused second installation leaves the files in
    // place untouched.
    for (const auto& d : data.drivers) {
        if (AsciiEqualNoCase(d.name, kDriverName)) {
            result.error = "the driver \"" + std::string(kDriverName) + "\" is installed already";
            return result;
        }
    }
    for (const auto& file : kFiles) {
        if (!PlaceFile(file.folder, file.name, FindSource(options.sources, file.name), result))
            return result;
    }
    std::filesystem::path infFolder;
    if (CreateWindowsFolders(kInfFolder, infFolder) != ERROR_SUCCESS) {
        result.error = std::string("cannot create ") + kInfFolder;
        return result;
    }
    std::string oem = FreeOemName();
    std::string infPath = std::string(kInfFolder) + "\\" + oem + ".inf";
    // Both files take the same free number, and the .pnf carries the Windows path of its .inf.
    if (!WriteFile(infFolder / (oem + ".inf"), kInfText) ||
        !WriteFile(infFolder / (oem + ".pnf"), PrecompiledInf(infPath))) {
        result.error = "cannot write " + infPath;
        return result;
    }
    result.lines.push_back(infPath + " with " + oem + ".pnf");
    // The chain stops at the first step that returns false; that step has already set
    // result.error.
    if (!FillInstallFolder(result) || !InstallMonitorKey(result) ||
        !InstallSpoolerEntries(store, options, result)) {
        return result;
    }
    result.ok = true;
    return result;
}
