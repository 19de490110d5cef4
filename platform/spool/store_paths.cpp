/*
 * Works out the store's folders from environment variables on each call, treating an empty
 * variable as unset, and creates nothing on disk.
 */
#include "platform/spool/store_paths.h"

#include <cstdlib>

std::filesystem::path SpoolStoreRoot() {
    if (const char* root = std::getenv("SVR47_ROOT"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::filesystem::path(data) / "svr47";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/svr47";
}

std::filesystem::path RegistryFolder(const std::filesystem::path& root) {
    return root / "registry";
}
