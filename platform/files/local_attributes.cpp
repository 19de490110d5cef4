/*
 * Derives Windows attributes from a local status, following a link only to learn whether it leads
 * to a folder.
 */
#include "platform/files/local_attributes.h"

#include "platform/files/file_api.h"

DWORD LocalAttributes(const std::filesystem::path& local, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        // stat fails for a link that leads nowhere, which then reports the reparse point bit
        // alone.
        bool folder = stat(local.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return FILE_ATTRIBUTE_REPARSE_POINT | (folder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}
