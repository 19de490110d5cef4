// The kinds of system the uninstaller tells apart, from the version record's
// platform, major and minor version and the second character of the
// service-pack text.
#pragma once

#include "platform/win_types.h"

inline constexpr int kOsUnknown = 0;
inline constexpr int kOsWindows95 = 1;
inline constexpr int kOsWindows95Osr2 = 2;
inline constexpr int kOsWindows98 = 3;
inline constexpr int kOsWindows98SecondEdition = 4;
inline constexpr int kOsWindowsMe = 5;
inline constexpr int kOsWindows2000 = 7;
inline constexpr int kOsWindowsNt = 8;  // NT 4.0, XP and later

int OsKindOf(DWORD platformId, DWORD major, DWORD minor, char servicePackSecond);
// The kind of the running system (kOsUnknown when its version cannot be read).
int CurrentOsKind();
