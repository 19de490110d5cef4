// A named mutex as one user's session sees it: an exclusive lock (flock) on a
// file named after the mutex in $XDG_RUNTIME_DIR, or in the spool store's
// folder when that is not set. The lock is released when the process ends.
#pragma once

#include <memory>
#include <string>

#include "platform/win_types.h"

inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;

class NamedMutex {
  public:
    // Null when the lock file cannot be opened. When another process already
    // owns the mutex, the object is still returned and the thread's last error
    // is ERROR_ALREADY_EXISTS; otherwise it is ERROR_SUCCESS.
    static std::unique_ptr<NamedMutex> Create(const std::u16string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool Owned() const { return owned_; }

  private:
    NamedMutex(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_;
    bool owned_;
};
