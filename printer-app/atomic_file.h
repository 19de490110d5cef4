// Files of the server's state folder written so that a crash, a kill or a
// full disk leaves either the old content or the new one, never a part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

// Writes `bytes` as the whole content of `path`: into a new file of the same
// folder, synced, renamed over `path`, and the folder synced. False with
// `error` naming the file and the reason; `path` is then as it was.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error);

// Makes a rename or a new name in `folder` outlive a crash. False with
// `error` naming the folder and the reason.
bool SyncFolder(const std::filesystem::path& folder, std::string& error);
