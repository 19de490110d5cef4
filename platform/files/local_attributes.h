// The Windows attributes of a local file, shared by the attribute query and
// the folder search.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include "platform/win_types.h"

// `info` is the entry's own status (lstat).
DWORD LocalAttributes(const std::filesystem::path& local, const struct stat& info);
