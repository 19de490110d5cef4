/*
 * Answers two system queries, administrator membership and the system folder, from a small
 * settings file. Both queries load the file anew on each call, so a saved change takes effect at
 * once. A damaged file and a switched-off permission lead to the same failure for the caller, and
 * the error text from loading is dropped there.
 */
#include "platform/system/user_session.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/files/settings_folder.h"
#include "platform/system/last_error.h"
#include "platform/system/machine_root.h"
#include "platform/system/win32_errors.h"

namespace {

constexpr char16_t kSystemFolder[] = u"C:\\WINDOWS\\system32";

constexpr char kSettingsName[] = "user.json";

std::filesystem::path SettingsFile() {
    return SystemSettingsFolder() / kSettingsName;
}

}  // namespace

bool LoadUserSessionSettings(UserSessionSettings& settings, std::string& error) {
    settings = UserSessionSettings{};
    std::ifstream in(SettingsFile());
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    auto object = nlohmann::json::parse(text.str(), nullptr, false);
    if (!object.is_object()) {
        error = SettingsFile().string() + ": not a JSON object";
        return false;
    }
    // Each name is paired with the address of its member, so the loop writes straight into
    // settings. An absent name keeps its default of true; a bad one stops the loop with earlier
    // names already applied.
    for (auto [name, field] : {std::pair{"administrator", &settings.administrator},
                               std::pair{"tokenReadable", &settings.tokenReadable},
                               std::pair{"systemFolderReadable", &settings.systemFolderReadable}}) {
        if (!object.contains(name)) continue;
        if (!object[name].is_boolean()) {
            error = SettingsFile().string() + ": \"" + name + "\" must be true or false";
            return false;
        }
        *field = object[name].get<bool>();
    }
    return true;
}

bool SaveUserSessionSettings(const UserSessionSettings& settings, std::string& error) {
    nlohmann::json object = {{"administrator", settings.administrator},
                             {"tokenReadable", settings.tokenReadable},
                             {"systemFolderReadable", settings.systemFolderReadable}};
    SettingsResult saved = ReplaceSettingsFile(kSettingsName, object.dump(2) + "\n");
    if (saved.error) {
        error = saved.problem;
        return false;
    }
    return true;
}

BOOL CheckAdministratorsMembership(BOOL* isMember) {
    UserSessionSettings settings;
    std::string error;
    // Checked before the file is read, because the result is cleared through this pointer next and
    // so reads as false when the check fails.
    if (!isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    *isMember = kFalse;
    if (!LoadUserSessionSettings(settings, error) || !settings.tokenReadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kFalse;
    }
    *isMember = settings.administrator ? kTrue : kFalse;
    return kTrue;
}

UINT GetSystemDirectoryW(WCHAR* buffer, UINT size) {
    UserSessionSettings settings;
    std::string error;
    if (!LoadUserSessionSettings(settings, error) || !settings.systemFolderReadable) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The array size includes the NUL, so the length is 19. A size of 19 returns 20 and leaves the
    // buffer untouched; a size of 20 copies everything and returns 19. A result below size
    // therefore means success.
    constexpr UINT kLength = sizeof kSystemFolder / sizeof kSystemFolder[0] - 1;
    if (!buffer || size < kLength + 1) return kLength + 1;
    std::copy_n(kSystemFolder, kLength + 1, buffer);
    return kLength;
}
