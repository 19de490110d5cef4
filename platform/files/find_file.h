// Folder searches with wildcard patterns ("oem*.inf", "*") in their ANSI
// forms. A search lists the folder once, at FindFirstFileA, in name order
// (case-insensitive); a search for "*" in a folder other than the drive's own
// lists "." and ".." first, as Windows does. '*' matches any run of
// characters, '?' one character, letters in any case. Entries are listed by
// their Windows spelling (windows_path.h), so a listed name joined to its
// folder's path names that entry and no other.
#pragma once

#include "platform/files/file_api.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAA) == 320);

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);

// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, or
// ERROR_PATH_NOT_FOUND when the folder does not exist.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found);
// False with ERROR_NO_MORE_FILES after the last entry.
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);

// The wildcard match of one name (exposed for tests).
bool WildcardMatches(const char* pattern, const char* name);
