// The interface library's own module: recorded when the library is loaded
// (DllMain's work) and used for every resource, template and file lookup.
#pragma once

#include "platform/module/module.h"

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Records the module on process attach; always TRUE.
BOOL UiDllMain(HMODULE module, DWORD reason, PVOID reserved);
HMODULE UiModule();
