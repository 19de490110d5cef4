// Files of `svr47 settings`: settings records (2364 bytes with the record
// signature), incoming DEVMODEs of any driver, and atomic writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/devmode.h"

// A settings record file: exactly 2364 bytes carrying the record signature.
bool ReadRecordFile(const std::string& path, PDDevMode& record, std::string& error);
// A DEVMODE of any driver, also an older one with a shorter public part: as
// many bytes as its dmSize and dmDriverExtra announce. `bytes` is then at
// least a whole settings record long, every field the DEVMODE lacks zero.
bool ReadDevModeFile(const std::string& path, std::vector<BYTE>& bytes, std::string& error);
// Writes the bytes whole or not at all (see OutputFile: "-" is standard
// output, devices and pipes are written in place, links are followed).
bool WriteOutputFile(const std::string& path, const void* bytes, std::size_t count,
                     std::string& error);
