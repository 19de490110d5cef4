// The process token with its shutdown privilege, and the restart request.
// The token holds SeShutdownPrivilege, disabled until the program enables it;
// ExitWindowsEx needs it enabled for a shutdown, restart or power-off. A
// request is recorded, one JSON line each, in restart-requests.jsonl of the
// system settings folder: this platform never shuts down or restarts the
// machine (`svr47 admin restart` plays the restart). A record that is not
// the machine's own file (a link, see settings_folder.h) fails the request
// with ERROR_ACCESS_DENIED.
#pragma once

#include <string>
#include <vector>

#include "platform/system/win32_errors.h"
#include "platform/win_types.h"

inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr char SE_SHUTDOWN_NAME[] = "SeShutdownPrivilege";
inline constexpr UINT EWX_LOGOFF = 0x0;
inline constexpr UINT EWX_SHUTDOWN = 0x1;
inline constexpr UINT EWX_REBOOT = 0x2;
inline constexpr UINT EWX_POWEROFF = 0x8;

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};

HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL CloseTokenHandle(HANDLE token);
// Only the local system (null name) and the privileges it knows.
BOOL LookupPrivilegeValueA(const char* systemName, const char* name, LUID* luid);
// As on Windows, succeeds with ERROR_NOT_ALL_ASSIGNED as the last error when
// a privilege the token does not hold was asked for.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previous, DWORD* returnLength);
BOOL ExitWindowsEx(UINT flags, DWORD reason);

struct RestartRequest {
    UINT flags;
    DWORD reason;
    std::string program;
};
std::vector<RestartRequest> RecordedRestartRequests();
void ClearRestartRequests();
