// The uninstaller's resources, compiled into the program: texts 101 to 106,
// the main dialog (102) and the About dialog (100) in English and Japanese,
// and the program's icon (128).
#pragma once

#include "platform/module/module.h"

inline constexpr DWORD kStringAboutItem = 101;
inline constexpr DWORD kStringFailed = 102;
inline constexpr DWORD kStringCompleted = 103;
inline constexpr DWORD kStringCompletedRestart = 104;
inline constexpr DWORD kStringOsNotSupported = 105;
inline constexpr DWORD kStringJobsQueued = 106;

inline constexpr DWORD kDialogAbout = 100;
inline constexpr DWORD kDialogUninstall = 102;
inline constexpr DWORD kIconProgram = 128;
inline constexpr int kControlModelList = 1000;
inline constexpr unsigned kCommandAbout = 0x10;

const ResourceTable* UninstallResourceTable();
