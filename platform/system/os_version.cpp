/*
 * Reports a configurable Windows version through the two GetVersionExA forms. Each query reads the
 * settings file afresh, so a saved change shows at the next call and nothing is cached between
 * calls. Loading starts from the defaults and lets Take check and copy one field at a time;
 * FillVersion then turns the settings into the basic or the extended record and sets the thread's
 * last error on each way out.
 */
#include "platform/system/os_version.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>

#include "platform/files/settings_folder.h"
#include "platform/spool/spool.h"
#include "platform/system/machine_root.h"

namespace {

constexpr char kSettingsName[] = "os-version.json";

std::filesystem::path SettingsFile() {
    return SystemSettingsFolder() / kSettingsName;
}

// An absent field is no error and leaves the default in place. A wrong type or range fails before
// value is touched, but fields taken earlier keep their new values.
template <typename T>
bool Take(const nlohmann::json& object, const char* field, T& value, std::string& error) {
    if (!object.contains(field)) return true;
    const auto& item = object[field];
    bool fits = false;
    if constexpr (std::is_same_v<T, bool>) {
        fits = item.is_boolean();
    } else if constexpr (std::is_same_v<T, std::string>) {
        // 127 bytes at most, so that the text and its NUL fit the 128 bytes of szCSDVersion; the
        // copy in FillVersion relies on this.
        fits = item.is_string() && item.get<std::string>().size() < 128;
    } else {
        // A negative number is not unsigned and fails here, and a larger one would be cut off in a
        // DWORD.
        fits = item.is_number_unsigned() && item.get<std::uint64_t>() <= 0xFFFFFFFFu;
    }
    if (!fits) {
        error = SettingsFile().string() + ": field \"" + field + "\" is not valid";
        return false;
    }
    value = item.get<T>();
    return true;
}

}  // namespace

bool LoadOsVersionSettings(OsVersionSettings& settings, std::string& error) {
    settings = OsVersionSettings{};
    std::ifstream in(SettingsFile());
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad syntax or an empty file gives a discarded value, which the object
    // test below rejects.
    auto object = nlohmann::json::parse(text.str(), nullptr, false);
    if (!object.is_object()) {
        error = SettingsFile().string() + " is not a JSON object";
        return false;
    }
    // The chain stops at the first bad field, so error names that one.
    return Take(object, "readable", settings.readable, error) &&
           Take(object, "extended", settings.extended, error) &&
           Take(object, "platformId", settings.platformId, error) &&
           Take(object, "major", settings.major, error) &&
           Take(object, "minor", settings.minor, error) &&
           Take(object, "build", settings.build, error) &&
           Take(object, "servicePack", settings.servicePack, error);
}

bool SaveOsVersionSettings(const OsVersionSettings& settings, std::string& error) {
    nlohmann::json object = {{"readable", settings.readable},
                             {"extended", settings.extended},
                             {"platformId", settings.platformId},
                             {"major", settings.major},
                             {"minor", settings.minor},
                             {"build", settings.build},
                             {"servicePack", settings.servicePack}};
    SettingsResult saved = ReplaceSettingsFile(kSettingsName, object.dump(2) + "\n");
    if (saved.error) {
        error = saved.problem;
        return false;
    }
    return true;
}

namespace {

// Fills either form; the size field must name the form the record is.
template <typename Record>
BOOL FillVersion(Record* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    OsVersionSettings settings;
    std::string error;
    if (!LoadOsVersionSettings(settings, error)) {
        SetLastError(ERROR_FILE_CORRUPT);
        return kFalse;
    }
    constexpr bool extended = std::is_same_v<Record, OSVERSIONINFOEXA>;
    // The size is 148 for the basic and 156 for the extended record; passing 148 to the extended
    // overload is refused before anything is written.
    if (!settings.readable || info->dwOSVersionInfoSize != sizeof(Record) ||
        (extended && !settings.extended)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    info->dwMajorVersion = settings.major;
    info->dwMinorVersion = settings.minor;
    info->dwBuildNumber = settings.build;
    info->dwPlatformId = settings.platformId;
    // Clearing the whole array first supplies the NUL that the copy leaves out.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::memcpy(info->szCSDVersion, settings.servicePack.c_str(), settings.servicePack.size());
    if constexpr (extended) {
        info->wServicePackMajor = 0;
        info->wServicePackMinor = 0;
        // The prefix is 13 characters long, so "Service Pack 3" leaves "3" and gives major 3. Any
        // other text leaves 0.
        if (settings.servicePack.rfind("Service Pack ", 0) == 0)
            info->wServicePackMajor =
                static_cast<WORD>(std::atoi(settings.servicePack.c_str() + 13));
        info->wSuiteMask = 0;
        info->wProductType = 1;  // workstation
        info->wReserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

}  // namespace

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    return FillVersion(info);
}

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
    return FillVersion(info);
}
