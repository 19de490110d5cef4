// Files of `svr47 settings`: settings records (2364 bytes with the record
// signature), incoming DEVMODEs of any driver, and atomic writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/devmode.h"

// A settings record file: exactly 2364 bytes carrying the record signature.
bool ReadRecordFile(const std::string& path, PDDevMode& record, std::string& error);
// A DEVMODE of any driver: at least the 220-byte public part, and as many
// bytes as its dmSize and dmDriverExtra announce.
bool ReadDevModeFile(const std::string& path, std::vector<BYTE>& bytes, std::string& error);
// Writes a temporary file beside `path` and renames it over `path`, so that
// either the whole new file or the old one is there; nothing is left behind
// on failure.
bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t count,
                         std::string& error);
