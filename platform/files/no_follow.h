// Deleting and changing entries of the drive without following a symbolic
// link on the way: a folder of the path that is a link could send the change
// to a folder outside the drive. Each folder below the drive root is opened
// with O_NOFOLLOW and the entry is then reached relative to its own folder.
#pragma once

#include <filesystem>
#include <string>

#include "platform/system/win32_errors.h"
#include "platform/win_types.h"

class NoFollowParent {
  public:
    // Opens the folder holding `local`, a path below the drive root. Error()
    // is ERROR_PATH_NOT_FOUND when a folder on the way is missing or is a link.
    explicit NoFollowParent(const std::filesystem::path& local);
    ~NoFollowParent();
    NoFollowParent(const NoFollowParent&) = delete;
    NoFollowParent& operator=(const NoFollowParent&) = delete;

    DWORD Error() const { return error_; }
    int Fd() const { return fd_; }
    const char* Leaf() const { return leaf_.c_str(); }

  private:
    int fd_ = -1;
    DWORD error_ = ERROR_SUCCESS;
    std::string leaf_;
};
