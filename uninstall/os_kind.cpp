/*
 * Reduces a Windows version record to one of the kOs constants. CurrentOsKind reads the running
 * system's record and passes its fields to OsKindOf, which decides from its arguments alone.
 */
#include "uninstall/os_kind.h"

#include "platform/system/os_version.h"

int OsKindOf(DWORD platformId, DWORD major, DWORD minor, char servicePackSecond) {
    if (platformId == VER_PLATFORM_WIN32_NT) {
        // Version 5.0 gives kOsWindows2000, while 4.0 and 5.1 both give kOsWindowsNt.
        return major == 5 && minor == 0 ? kOsWindows2000 : kOsWindowsNt;
    }
    if (platformId != VER_PLATFORM_WIN32_WINDOWS || major != 4) return kOsUnknown;
    switch (minor) {
        case 0:
            // The letter is second because these systems report it after a space, as in " B".
            return servicePackSecond == 'B' || servicePackSecond == 'C' ? kOsWindows95Osr2
                                                                        : kOsWindows95;
        case 10:
            return servicePackSecond == 'A' ? kOsWindows98SecondEdition : kOsWindows98;
        case 90:
            return kOsWindowsMe;
        default:
            return kOsUnknown;
    }
}

int CurrentOsKind() {
    // The extended record first; older systems only fill the basic one.
    OSVERSIONINFOEXA extended{};
    // The size tells the call which record it is given, so it must be set first.
    extended.dwOSVersionInfoSize = sizeof extended;
    if (GetVersionExA(&extended)) {
        return OsKindOf(extended.dwPlatformId, extended.dwMajorVersion, extended.dwMinorVersion,
                        extended.szCSDVersion[1]);
    }
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!GetVersionExA(&basic)) return kOsUnknown;
    return OsKindOf(basic.dwPlatformId, basic.dwMajorVersion, basic.dwMinorVersion,
                    basic.szCSDVersion[1]);
}
