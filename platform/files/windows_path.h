// Windows paths of drive C as folders of the machine: "C:\" is the folder
// drive_c of the machine root and the Windows folder "C:\WINDOWS" its WINDOWS
// folder, so "C:\WINDOWS\system32\spool\drivers" names
// <root>/drive_c/WINDOWS/system32/spool/drivers.
//
// Names compare case-insensitively as on Windows: each part of a path finds
// the existing entry whatever its case (the exact spelling first). Both '\'
// and '/' separate parts; "." and ".." are resolved in the text and never
// climb above the drive. Relative paths, other drives and names with
// characters Windows refuses are rejected.
//
// A Linux name may hold what no Windows name can: a '\' (which would split
// it, and with ".." climb out of its folder) or another character Windows
// refuses. Its Windows spelling writes each such character as the
// private-use character U+F000 plus its code, so the name stays one part of
// a path; a part so spelled finds the entry it was made from, in the folder
// it was found in, and nowhere else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win_types.h"

inline constexpr char kWindowsFolder[] = "C:\\WINDOWS";

// The folder that stands for "C:\".
std::filesystem::path DriveRoot();

// Finds the local path of `path`. ERROR_SUCCESS when every folder on the way
// exists (the last part itself may be missing; `local` then spells it as
// given), ERROR_PATH_NOT_FOUND when a folder is missing, ERROR_INVALID_NAME for
// a path outside drive C or a refused name. With `wildcards`, '*' and '?' are
// allowed in the last part.
DWORD ResolveWindowsPath(std::string_view path, std::filesystem::path& local,
                         bool wildcards = false);
// Creates the folders of `path` that are missing (keeping the spelling of
// those that exist) and gives the local path of the last one.
DWORD CreateWindowsFolders(std::string_view path, std::filesystem::path& local);
// The Windows spelling of one local name (the name itself when Windows can
// spell it).
std::string WindowsSpelling(std::string_view localName);

// The Windows path without its last part ("C:\A\b.txt" -> "C:\A") and the
// last part alone.
std::string WindowsParent(std::string_view path);
std::string WindowsLeaf(std::string_view path);
