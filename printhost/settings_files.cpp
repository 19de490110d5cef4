// Reading of settings record and DEVMODE files, and atomic writes.
#include "printhost/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/files/output_file.h"

namespace {

// The largest DEVMODE there can be: both size words at their maximum.
constexpr std::size_t kLargestDevMode = 2 * 0xFFFF;

// The file, or its first `limit` + 1 bytes when it is longer than `limit`.
bool ReadUpTo(const std::string& path, std::size_t limit, std::vector<BYTE>& bytes,
              std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    bytes.assign(limit + 1, 0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

WORD WordAt(const std::vector<BYTE>& bytes, std::size_t offset) {
    WORD value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}  // namespace

bool ReadRecordFile(const std::string& path, PDDevMode& record, std::string& error) {
    std::vector<BYTE> bytes;
    if (!ReadUpTo(path, kDevModeSize, bytes, error)) return false;
    if (bytes.size() != kDevModeSize) {
        std::string size = bytes.size() > kDevModeSize ? "more than 2364 bytes"
                                                       : std::to_string(bytes.size()) + " bytes";
        error = path + ": not a settings record (" + size + "; a record has 2364)";
        return false;
    }
    std::memcpy(&record, bytes.data(), kDevModeSize);
    if (!HasRecordSignature(record.dm)) {
        error = path + ": not a settings record of this driver (no record signature)";
        return false;
    }
    return true;
}

bool ReadDevModeFile(const std::string& path, std::vector<BYTE>& bytes, std::string& error) {
    if (!ReadUpTo(path, kLargestDevMode, bytes, error)) return false;
    if (bytes.size() > kLargestDevMode) {
        error = path + ": not a DEVMODE (longer than any DEVMODE can be)";
        return false;
    }
    // Older DEVMODEs have a shorter public part; dmSize says how long.
    constexpr std::size_t kLeastPublicPart = offsetof(DEVMODEW, dmOrientation);
    if (bytes.size() < kLeastPublicPart) {
        error = path + ": not a DEVMODE (" + std::to_string(bytes.size()) +
                " bytes, fewer than the " + std::to_string(kLeastPublicPart) +
                " of the shortest public part)";
        return false;
    }
    std::size_t size = WordAt(bytes, offsetof(DEVMODEW, dmSize));
    std::size_t extra = WordAt(bytes, offsetof(DEVMODEW, dmDriverExtra));
    if (size < kLeastPublicPart || size + extra > bytes.size()) {
        error = path + ": not a DEVMODE (dmSize " + std::to_string(size) + " and dmDriverExtra " +
                std::to_string(extra) + " do not fit its " + std::to_string(bytes.size()) +
                " bytes)";
        return false;
    }
    // Fields beyond dmSize are absent: they read as zero, never as the
    // bytes of the private part that follows.
    // (The driver's extra bytes of a foreign DEVMODE are never read.)
    if (bytes.size() < kDevModeSize) bytes.resize(kDevModeSize, 0);
    if (size < sizeof(DEVMODEW))
        std::fill(bytes.begin() + size, bytes.begin() + sizeof(DEVMODEW), 0);
    return true;
}

bool WriteOutputFile(const std::string& path, const void* bytes, std::size_t count,
                     std::string& error) {
    std::string why;
    auto file = OutputFile::Open(path, why);
    if (file && !file->WriteAll(bytes, count))
        why = std::strerror(errno);
    else if (file && file->Commit(why))
        return true;
    error = path + ": cannot be written (" + why + ")";
    return false;
}
