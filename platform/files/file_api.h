// The file services of the Windows folder in their ANSI forms (narrow names
// are UTF-8 on this platform). Paths are Windows paths of drive C (see
// windows_path.h). Each call returns the Windows result and leaves its error
// as the thread's last error.
//
// Attributes: a file or folder is read-only when its owner may not write it;
// a symbolic link reports FILE_ATTRIBUTE_REPARSE_POINT (with
// FILE_ATTRIBUTE_DIRECTORY when it points at a folder). Deleting a read-only
// file, a folder, or a file in use (see file_in_use.h) is refused with
// ERROR_ACCESS_DENIED, as Windows refuses to delete a loaded module.
#pragma once

#include "platform/system/win32_errors.h"
#include "platform/win_types.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
inline constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x00000800;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004;
inline constexpr UINT MAX_PATH = 260;

// Copies "C:\WINDOWS" with its NUL; returns its length, or the size needed
// (with the NUL) when `size` is too small.
UINT GetWindowsDirectoryA(char* buffer, UINT size);
DWORD GetFileAttributesA(const char* path);
// Only the read-only bit can change; the other bits are accepted and kept.
BOOL SetFileAttributesA(const char* path, DWORD attributes);
BOOL DeleteFileA(const char* path);
BOOL CreateDirectoryA(const char* path, PVOID security);
// Removes an empty folder, or a symbolic link to a folder (the link only).
BOOL RemoveDirectoryA(const char* path);
// Only the delete-at-restart form (no new name, MOVEFILE_DELAY_UNTIL_REBOOT):
// the path joins the schedule carried out at the next restart
// (restart_schedule.h). Other forms fail with ERROR_INVALID_PARAMETER.
BOOL MoveFileExA(const char* existing, const char* newName, DWORD flags);
