// Registry keys of the machine in their ANSI forms, kept in the registry
// folder of the machine root: one folder per key under a folder per root key
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER), the key's values in the file
// "@values.json" of its folder. Key names compare case-insensitively; '%',
// '/', '@' at the start, and the names "." and ".." are written with %xx
// escapes in folder names. Changes take an exclusive lock on the folder, so
// several processes can share it.
//
// Results are Windows error codes (ERROR_SUCCESS is 0); like the system's
// registry functions these calls do not set the thread's last error.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system/win32_errors.h"
#include "platform/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// The folder of the machine's registry keys.
std::filesystem::path MachineRegistryFolder();

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                     REGSAM access, PVOID security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// The name of subkey number `index` in name order; ERROR_NO_MORE_ITEMS after
// the last, ERROR_MORE_DATA when the name and its NUL do not fit in `size`.
LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD size);
// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED
// otherwise, ERROR_FILE_NOT_FOUND when there is none).
LONG RegDeleteKeyA(HKEY key, const char* subKey);
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
// With null `data`, gives the size only; ERROR_MORE_DATA (with the size) when
// `*size` is too small.
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size);
LONG RegDeleteValueA(HKEY key, const char* name);
