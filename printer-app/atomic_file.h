// Files of the server's state (readable by its user only) written whole or not at all: under a
// temporary name in the same folder, synced, then renamed over the file and
// the folder synced, so that a crash or a full disk leaves either the old
// content or the new one, never a part.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// Empty on success; otherwise the reason, and the file is as it was.
std::error_code WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);
