// Reading of settings record and DEVMODE files, and atomic writes.
#include "printhost/settings_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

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

bool WriteAll(int fd, const BYTE* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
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
    if (bytes.size() < sizeof(DEVMODEW)) {
        error = path + ": not a DEVMODE (" + std::to_string(bytes.size()) +
                " bytes, fewer than the 220 of its public part)";
        return false;
    }
    std::size_t size = WordAt(bytes, offsetof(DEVMODEW, dmSize));
    std::size_t extra = WordAt(bytes, offsetof(DEVMODEW, dmDriverExtra));
    if (size < offsetof(DEVMODEW, dmOrientation) || size + extra > bytes.size()) {
        error = path + ": not a DEVMODE (dmSize " + std::to_string(size) + " and dmDriverExtra " +
                std::to_string(extra) + " do not fit its " + std::to_string(bytes.size()) +
                " bytes)";
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t count,
                         std::string& error) {
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    mode_t mask = umask(0);
    umask(mask);
    int failure = 0;
    if (fchmod(fd, 0666 & ~mask) != 0 || !WriteAll(fd, static_cast<const BYTE*>(bytes), count) ||
        fsync(fd) != 0) {
        failure = errno;
    }
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temp.c_str());
        error = path + ": cannot be written (" + std::strerror(failure) + ")";
    }
    return failure == 0;
}
