// Files in use: what a loaded module is on this platform. A process that uses
// a file (the spooler its language monitor, a program its library) holds a
// shared lock on it; while any process holds one, the file cannot be deleted
// (DeleteFileA gives ERROR_ACCESS_DENIED) and can only be scheduled for
// deletion at the next restart. From a shell: flock -s <file> <command>.
#pragma once

#include <filesystem>

class FileInUse {
  public:
    // Takes the lock on the local file; Held() tells whether it was had.
    explicit FileInUse(const std::filesystem::path& local);
    ~FileInUse();
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// True while some process holds a FileInUse lock on the local file (a
// symbolic link is never in use itself).
bool IsFileInUse(const std::filesystem::path& local);
