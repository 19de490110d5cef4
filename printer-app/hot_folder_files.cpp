#include "printer-app/hot_folder_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxNameTries = 999;

struct PhotoFormat {
    const char* mime;
    std::string_view magic;
};
constexpr PhotoFormat kFormats[] = {
    {"image/jpeg", std::string_view("\xFF\xD8\xFF", 3)},
    {"image/png", std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {"image/tiff", std::string_view("II*\0", 4)},
    {"image/tiff", std::string_view("MM\0*", 4)},
};

// "NAME-N.EXT" for the Nth try of `name`.
std::string Suffixed(const std::string& name, int attempt) {
    if (attempt == 1) return name;
    const auto dot = name.rfind('.');
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = base.size() == name.size() ? "" : name.substr(dot);
    return base + "-" + std::to_string(attempt) + extension;
}

}  // namespace

// The format of the photo `fd` holds, by its first bytes; null for none.
const char* SniffFormat(int fd) {
    char head[8] = {};
    const ssize_t got = pread(fd, head, sizeof head, 0);
    for (const PhotoFormat& format : kFormats) {
        if (got >= static_cast<ssize_t>(format.magic.size()) &&
            std::memcmp(head, format.magic.data(), format.magic.size()) == 0) {
            return format.mime;
        }
    }
    return nullptr;
}

// Why the open folder may not be used now; empty when it may.
std::string OpenFolderProblem(int fd, const std::string& folder) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return "the hot folder " + folder + " cannot be read";
    if (info.st_uid != geteuid()) {
        return "the hot folder " + folder + " no longer belongs to the user the server runs as";
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        return "the hot folder " + folder + " is writable by other users";
    }
    return {};
}

// A sub-folder of the hot folder (done, failed), made when missing; never a
// link.
int OpenSubFolder(int folder, const char* name) {
    mkdirat(folder, name, 0700);
    return openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves `name` of `folder` into its sub-folder without replacing anything
// there; the name it took, or empty when it could not move.
std::string MoveInto(int folder, const std::string& name, int sub) {
    for (int attempt = 1; attempt <= kMaxNameTries; ++attempt) {
        const std::string target = Suffixed(name, attempt);
        if (renameat2(folder, name.c_str(), sub, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno != EEXIST) break;
    }
    return {};
}

// Moves the photo to failed/ with a note of why beside it.
void MoveToFailed(int folder, const std::string& name, const std::string& reason) {
    const int failed = OpenSubFolder(folder, kFailedFolder);
    if (failed < 0) return;
    const std::string moved = MoveInto(folder, name, failed);
    if (!moved.empty()) {
        const int note = openat(failed, (moved + ".txt").c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (note >= 0) {
            const std::string text = reason + "\n";
            [[maybe_unused]] ssize_t written = write(note, text.data(), text.size());
            fsync(note);
            close(note);
        }
        fsync(failed);
    }
    close(failed);
}

// Copies the photo into a new file of the spool; its path, or empty.
std::string CopyIntoSpool(int photo, const fs::path& spool, const char* format) {
    const std::string extension = std::strstr(format, "png")    ? ".png"
                                  : std::strstr(format, "tiff") ? ".tif"
                                                                : ".jpg";
    std::string path = (spool / ("hot-XXXXXX" + extension)).string();
    const int copy = mkostemps(path.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (copy < 0) return {};
    bool ok = true;
    char buffer[64 * 1024];
    for (off_t at = 0; ok;) {
        const ssize_t got = pread(photo, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        at += got;
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t n = write(copy, buffer + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            done += n;
        }
    }
    ok = ok && fsync(copy) == 0;
    close(copy);
    if (!ok) {
        unlink(path.c_str());
        return {};
    }
    return path;
}
