// The files of the system settings folder (the delete-at-restart schedule,
// the restart requests, the version and user settings), reached without
// following a symbolic link: the machine's folder is opened as named, the
// settings folder in it with O_NOFOLLOW, and each file in that relative to
// it with O_NOFOLLOW. A file must be a plain file with no second name.
// Whatever else stands in their place is not the machine's own: it is
// refused (ERROR_ACCESS_DENIED) and never written, emptied or replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/system/win32_errors.h"
#include "platform/win_types.h"

struct SettingsResult {
    DWORD error = ERROR_SUCCESS;
    // The folder or the file does not exist (error is ERROR_PATH_NOT_FOUND).
    bool missing = false;
    // The path and what is wrong with it; empty when fine or missing.
    std::string problem;
};

// An open descriptor of the folder or of one of its files, or why there is
// none.
class SettingsEntry {
  public:
    explicit SettingsEntry(SettingsResult result, int fd = -1);
    ~SettingsEntry();
    SettingsEntry(SettingsEntry&& other) noexcept;
    SettingsEntry& operator=(SettingsEntry&& other) noexcept;
    SettingsEntry(const SettingsEntry&) = delete;
    SettingsEntry& operator=(const SettingsEntry&) = delete;

    int Fd() const { return fd_; }
    const SettingsResult& Result() const { return result_; }

  private:
    SettingsResult result_;
    int fd_;
};

enum class SettingsFolderUse {
    Existing,
    Made,  // the machine's folder and the settings folder are made when missing
};
SettingsEntry OpenSettingsFolder(SettingsFolderUse use);

// Opens the file `name` with the open(2) `flags` (O_NOFOLLOW, O_NONBLOCK and
// O_CLOEXEC are added, so a pipe put in its place cannot hang the open).
// With O_CREAT the folders are made when missing.
SettingsEntry OpenSettingsFile(const char* name, int flags);

// Appends `text` in one write, making the folders and the file when missing.
SettingsResult AppendToSettingsFile(const char* name, std::string_view text);
// Makes `text` the file's whole content: written to a new temporary file in
// the folder and renamed over the name, so a failed write keeps the old one.
SettingsResult ReplaceSettingsFile(const char* name, std::string_view text);
// A missing file is no failure.
SettingsResult RemoveSettingsFile(const char* name);
