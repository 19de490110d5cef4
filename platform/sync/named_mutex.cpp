/*
 * Turns a mutex name into a lock file and tries once, without waiting, for an exclusive flock on
 * it. Create returns an object whether it won the lock or another holder has it, so Owned or the
 * last error tells which. The open descriptor carries the ownership: closing it in the destructor
 * gives the lock up, and the file itself stays.
 */
#include "platform/sync/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/spool/store_paths.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"

namespace {

std::filesystem::path LockFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return std::filesystem::path(runtime) / "svr47";
    }
    return SpoolStoreRoot() / "locks";
}

// "Global\App" becomes "Global_App.lock"; a slash left in would name a subfolder that Create does
// not make.
std::string FileName(const std::u16string& name) {
    std::string file = Utf16ToUtf8(name);
    for (char& c : file) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    return file + ".lock";
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::u16string& name) {
    if (name.empty()) return nullptr;
    std::error_code ec;
    std::filesystem::path folder = LockFolder();
    std::filesystem::create_directories(folder, ec);
    int fd = open((folder / FileName(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    int rc;
    // The lock belongs to this open of the file, so a second Create of an owned name is refused
    // even within one process.
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) < 0 && errno == EINTR) {
    }
    bool owned = rc == 0;
    if (!owned && errno != EWOULDBLOCK) {
        close(fd);
        return nullptr;
    }
    SetLastError(owned ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return std::unique_ptr<NamedMutex>(new (std::nothrow) NamedMutex(fd, owned));
}

NamedMutex::~NamedMutex() {
    close(fd_);
}
