// The operating-system version this machine reports, from the settings file
// os-version.json of the system settings folder, so that a host or a test can
// be any system of the Windows families:
//   {"readable": true, "extended": true, "platformId": 2, "major": 5,
//    "minor": 1, "build": 2600, "servicePack": "Service Pack 3"}
// Without the file the machine is Windows XP with Service Pack 3. "readable":
// false makes every version query fail; "extended": false refuses the
// extended record, as the older systems do. Saving replaces only the
// machine's own file (see settings_folder.h): a link there is refused.
#pragma once

#include <string>

#include "platform/win_types.h"

inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

struct OsVersionSettings {
    bool readable = true;
    bool extended = true;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    std::string servicePack = "Service Pack 3";
};

// The machine's settings; false (with `error` naming the file and the field)
// when the file is damaged.
bool LoadOsVersionSettings(OsVersionSettings& settings, std::string& error);
bool SaveOsVersionSettings(const OsVersionSettings& settings, std::string& error);

// Fill the basic (148 bytes) or the extended (156 bytes) record; its size
// field must hold its size. ERROR_INSUFFICIENT_BUFFER for another size, a
// refused form or an unreadable version; ERROR_FILE_CORRUPT for a damaged
// settings file.
BOOL GetVersionExA(OSVERSIONINFOA* info);
BOOL GetVersionExA(OSVERSIONINFOEXA* info);
