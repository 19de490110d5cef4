// File version information. Each of our libraries and programs carries a
// version record in its file (SVR47_VERSION_RECORD below); it is read from
// the file without loading it, as the system reads a version resource:
//
//   SVR47-VERSIONINFO
//   Translation <language><code page>, e.g. Translation 040904B0 (may repeat)
//   <language><code page> <name> <value>, e.g. 040904B0 FileVersion 1, 1, 2, 0
//   END
//
// Paths may be Windows paths of drive C ("C:\...") or local paths written
// with either separator. A library the package names "<NAME>.DLL" is also
// found as lib<NAME>.so beside it, a program "<NAME>.EXE" as <NAME> (so the
// build tree answers like an installed driver folder).
#pragma once

#include <string>

#include "platform/module/module.h"

// The text of a version record, to be compiled into a library or program:
//   SVR47_VERSION_RECORD("040904B0", "1, 1, 2, 0", "TREMONTANE SVR47D");
#define SVR47_VERSION_RECORD(translation, fileVersion, productName)                                \
    [[gnu::used]] static const char svr47VersionRecord[] =                                         \
        "SVR47-VERSIONINFO\nTranslation " translation "\n" translation " FileVersion " fileVersion \
        "\n" translation " ProductName " productName "\nEND\n"

inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The size of the file's version block; 0 with ERROR_FILE_NOT_FOUND for a
// missing file, ERROR_RESOURCE_DATA_NOT_FOUND for a file without a record.
DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle);
// Copies the block (at most `size` bytes); FALSE as above.
BOOL GetFileVersionInfoW(const WCHAR* path, DWORD handle, DWORD size, void* data);
// Looks a value up in a block: "\VarFileInfo\Translation" gives the
// translation entries (32-bit each: language in the low half, code page in
// the high half; `length` in bytes), "\StringFileInfo\<lang><cp>\<name>" a
// NUL-terminated text (`length` in characters with the NUL). FALSE when absent.
BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** value, UINT* length);

// The module's file name: a Windows path ("C:\...") when the file lies on
// drive C, else its local path with '\' separators. 0 when it cannot be had;
// else the length, cut to `size` - 1 characters.
DWORD GetModuleFileNameW(HMODULE module, WCHAR* name, DWORD size);
