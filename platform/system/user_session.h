// The user the process runs for, as the system's security checks see it,
// from the settings file user.json of the system settings folder:
//   {"administrator": true, "tokenReadable": true, "systemFolderReadable": true}
// Without the file the user is an administrator and everything is readable.
// "tokenReadable": false makes the membership check fail (as a thread whose
// token cannot be opened); "systemFolderReadable": false makes
// GetSystemDirectoryW fail. A damaged file counts as a failed check. Saving
// replaces only the machine's own file (see settings_folder.h): a link there
// is refused.
#pragma once

#include <string>

#include "platform/win_types.h"

struct UserSessionSettings {
    bool administrator = true;
    bool tokenReadable = true;
    bool systemFolderReadable = true;
};

bool LoadUserSessionSettings(UserSessionSettings& settings, std::string& error);
bool SaveUserSessionSettings(const UserSessionSettings& settings, std::string& error);

// Whether the calling thread's user (its token, or the process's) belongs to
// the built-in Administrators group. FALSE when the check itself fails.
BOOL CheckAdministratorsMembership(BOOL* isMember);

// The system folder, "C:\WINDOWS\system32". 0 when it cannot be had; the
// needed size (with the NUL) when `size` is too small; else the length.
UINT GetSystemDirectoryW(WCHAR* buffer, UINT size);
