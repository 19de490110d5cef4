/*
 * Plays the process token and the restart call inside this process. A caller opens a token with
 * TOKEN_ADJUST_PRIVILEGES, looks up the shutdown LUID, enables it through AdjustTokenPrivileges
 * and then calls ExitWindowsEx, which only appends a line to the request record. The privilege is
 * one flag for the whole process, not one for each token, so it stays enabled after the token is
 * closed. tokenLock guards both the token list and that flag.
 */
#include "platform/system/shutdown.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/files/settings_folder.h"
#include "platform/system/machine_root.h"

namespace {

constexpr LUID kShutdownLuid{19, 0};

struct TokenHandle {
    DWORD access;
};

std::mutex tokenLock;
// A handle is the address of its TokenHandle. Holding each one by unique_ptr keeps that address
// fixed when the vector grows.
std::vector<std::unique_ptr<TokenHandle>> tokens;
bool shutdownEnabled = false;

// Call with tokenLock held. The handle is only compared, never dereferenced, so an unknown value
// simply gives null.
const TokenHandle* FindToken(HANDLE handle) {
    for (const auto& t : tokens) {
        if (t.get() == handle) return t.get();
    }
    return nullptr;
}

constexpr char kRequestsName[] = "restart-requests.jsonl";

std::filesystem::path RequestsFile() {
    return SystemSettingsFolder() / kRequestsName;
}

// Empty when the link cannot be read; the request is still recorded then.
std::string ProgramName() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return kFalse;
}

}  // namespace

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(-1);
}

BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    if (process != GetCurrentProcess() || !token) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard guard(tokenLock);
    // The access mask is stored unchecked here and tested when privileges are adjusted.
    tokens.push_back(std::make_unique<TokenHandle>(TokenHandle{access}));
    *token = tokens.back().get();
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL CloseTokenHandle(HANDLE token) {
    std::lock_guard guard(tokenLock);
    auto it =
        std::find_if(tokens.begin(), tokens.end(), [&](const auto& t) { return t.get() == token; });
    if (it == tokens.end()) return Fail(ERROR_INVALID_HANDLE);
    tokens.erase(it);
    return kTrue;
}

BOOL LookupPrivilegeValueA(const char* systemName, const char* name, LUID* luid) {
    if (!name || !luid || (systemName && *systemName)) return Fail(ERROR_INVALID_PARAMETER);
    if (std::string_view(name) != SE_SHUTDOWN_NAME) return Fail(ERROR_NO_SUCH_PRIVILEGE);
    *luid = kShutdownLuid;
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState, DWORD,
                           TOKEN_PRIVILEGES* previous, DWORD* returnLength) {
    std::lock_guard guard(tokenLock);
    const TokenHandle* handle = FindToken(token);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    if (!(handle->access & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
    if (previous || returnLength) return Fail(ERROR_INVALID_PARAMETER);  // not kept here
    // Disabling all ignores newState, which may therefore be null on this path.
    if (disableAll) {
        shutdownEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return kTrue;
    }
    if (!newState) return Fail(ERROR_INVALID_PARAMETER);
    // Unknown entries do not stop the loop: shutdown plus one unknown LUID sets the flag and
    // returns true with ERROR_NOT_ALL_ASSIGNED. If the shutdown LUID is listed twice, the last
    // entry decides.
    bool allAssigned = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
        if (entry.Luid.LowPart == kShutdownLuid.LowPart &&
            entry.Luid.HighPart == kShutdownLuid.HighPart) {
            shutdownEnabled = entry.Attributes & SE_PRIVILEGE_ENABLED;
        } else {
            allAssigned = false;
        }
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return kTrue;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
    // EWX_LOGOFF is 0 and sets none of these bits, so a plain log-off needs no privilege.
    bool needsPrivilege = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
    {
        // The lock covers only the flag and is released before the file is written.
        std::lock_guard guard(tokenLock);
        if (needsPrivilege && !shutdownEnabled) return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    nlohmann::json line = {{"flags", flags}, {"reason", reason}, {"program", ProgramName()}};
    // dump() without an indent gives no line breaks, which keeps the record at one request a line
    // for the getline loop below.
    SettingsResult recorded = AppendToSettingsFile(kRequestsName, line.dump() + "\n");
    if (recorded.error) return Fail(recorded.error);
    SetLastError(ERROR_SUCCESS);
    return kTrue;
}

std::vector<RestartRequest> RecordedRestartRequests() {
    std::vector<RestartRequest> requests;
    std::ifstream in(RequestsFile());
    std::string text;
    while (std::getline(in, text)) {
        auto line = nlohmann::json::parse(text, nullptr, false);
        // Lines that are not JSON objects or lack either number are skipped, so one damaged line
        // does not hide the others. A missing file gives an empty list.
        if (!line.is_object() || !line.contains("flags") || !line["flags"].is_number_unsigned() ||
            !line.contains("reason") || !line["reason"].is_number_unsigned())
            continue;
        RestartRequest request{line["flags"].get<UINT>(), line["reason"].get<DWORD>(), {}};
        // The program name is optional and stays empty when absent or not a string.
        if (line.contains("program") && line["program"].is_string())
            request.program = line["program"].get<std::string>();
        requests.push_back(std::move(request));
    }
    return requests;
}

void ClearRestartRequests() {
    RemoveSettingsFile(kRequestsName);
}
