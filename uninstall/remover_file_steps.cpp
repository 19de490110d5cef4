// The remover's steps in the Windows folder: driver files, the package's INF
// files and the install folder.
#include <string>

#include "platform/files/file_api.h"
#include "platform/files/find_file.h"
#include "platform/profile/private_profile.h"
#include "platform/text/ascii_case.h"
#include "uninstall/printer_remover.h"

namespace {

// Masked out of the attributes before they are written back. A read-only archive file goes from
// 0x21 to 0x20. The directory and compressed bits only describe an item and cannot be set through
// SetFileAttributesA.
constexpr DWORD kClearedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED;

bool WindowsFolder(std::string& folder) {
    char buffer[MAX_PATH];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    // On success the length excludes the terminator. A buffer that is too small gives the size
    // needed instead, so a length at or above the buffer size means the content is unusable.
    if (length == 0 || length >= sizeof buffer) return false;
    folder.assign(buffer, length);
    return true;
}

std::string WithoutQuotes(const char* text) {
    std::string out;
    for (const char* c = text; c && *c; ++c) {
        if (*c != '"') out += *c;
    }
    return out;
}

// Closes the search on every way out, including the early returns from inside the loops.
class SearchHolder {
  public:
    ~SearchHolder() {
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
    }
    HANDLE search = INVALID_HANDLE_VALUE;
};

bool IsLink(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsDotEntry(const char* name) {
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

}  // namespace

// Deletes the file now or, when access is denied, registers it for deletion at the next restart;
// both count as success. After a false result the callers read GetLastError to tell a missing file
// from a real failure, so no call that changes it may come between the failure and the return.
bool CPrinterRemover::DeleteFileOrSchedule(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(path.c_str(), attributes & ~kClearedAttributes);
    if (DeleteFileA(path.c_str())) {
        MarkChanged();
        return true;
    }
    // A DLL that is still loaded is refused with this error. Any other error would not be cured by
    // a restart.
    if (GetLastError() != ERROR_ACCESS_DENIED) return false;
    if (!MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return false;
    MarkChanged();
    return true;
}

bool CPrinterRemover::DeleteDriverFiles(int model) {
    const ModelEntry* entry = Entry(model);
    std::string windows;
    if (!entry || !WindowsFolder(windows)) return false;
    const char* section = entry->model->fileSection.value;
    // Rows end at a null section. A model without a file section deletes nothing and succeeds.
    // With the folder C:\WINDOWS, a row with target "system32\x" and key "\"A B.DLL\"" names
    // C:\WINDOWS\system32\x\A B.DLL.
    for (const InfKeyRow* row = entry->rows; section && row->section; ++row) {
        // A file row without a folder names no file to delete.
        if (!AsciiEqualNoCase(row->section, section) || !row->target) continue;
        std::string path = windows + "\\" + row->target + "\\" + WithoutQuotes(row->key);
        if (!DeleteFileOrSchedule(path) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    return true;
}

// The INF file belongs to the model only if every row's key has a non-empty value there and, where
// the row expects a value, the same one apart from case. One missing key is enough to leave the
// file alone.
bool CPrinterRemover::InfMatches(int model, const std::string& infPath) const {
    const ModelEntry* entry = Entry(model);
    if (!entry) return false;
    for (const InfKeyRow* row = entry->rows; row->section; ++row) {
        char value[MAX_PATH];
        GetPrivateProfileStringA(row->section, row->key, nullptr, value, sizeof value,
                                 infPath.c_str());
        if (value[0] == '\0') return false;
        if (row->expected && !AsciiEqualNoCase(value, row->expected)) return false;
    }
    return true;
}

bool CPrinterRemover::DeleteInfFiles(int model) {
    std::string folder;
    if (!WindowsFolder(folder)) return false;
    folder += "\\Inf\\";
    WIN32_FIND_DATAA found;
    SearchHolder search;
    search.search = FindFirstFileA((folder + "oem*.inf").c_str(), &found);
    // A search that cannot start counts as no INF files to delete.
    if (search.search == INVALID_HANDLE_VALUE) return true;
    do {
        std::string name = found.cFileName;
        // In a do-while loop, continue still evaluates the condition, so the search moves on to
        // the next file.
        if (!InfMatches(model, folder + name)) continue;
        std::string base =
            name.substr(name.rfind('\\') == std::string::npos ? 0 : name.rfind('\\') + 1);
        // "oem7.inf" gives "oem7", and so the pair oem7.pnf and oem7.inf. If deleting the .pnf
        // fails, the INF file is still there for InfMatches to recognise in a later run.
        base = base.substr(0, base.find('.'));
        // The precompiled copy goes first, then the INF file itself.
        for (const std::string& path : {folder + base + ".pnf", folder + name}) {
            if (!DeleteFileOrSchedule(path) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        }
    } while (FindNextFileA(search.search, &found));
    // The loop also ends when the search breaks off, so only this error proves that every file was
    // seen. It is read before the holder closes the search.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// A folder that is a link, where it starts or inside, goes as a link: what
// it points at is not the package's.
bool CPrinterRemover::RemoveLink(const std::string& path) {
    if (!RemoveDirectoryA(path.c_str())) return false;
    MarkChanged();
    return true;
}

// Empties the folder depth first and, if asked, removes it too. The path must end in a backslash
// because names are appended directly. A folder that cannot be searched counts as done, and the
// first failure stops the whole walk.
bool CPrinterRemover::DeleteTree(const std::string& folder, bool removeFolder) {
    if (!folder.empty() && folder.back() != '\\') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!folder.empty() && IsLink(folder.substr(0, folder.size() - 1)))
        return !removeFolder || RemoveLink(folder.substr(0, folder.size() - 1));
    WIN32_FIND_DATAA found;
    bool ok = true;
    {
        SearchHolder search;
        search.search = FindFirstFileA((folder + "*").c_str(), &found);
        if (search.search == INVALID_HANDLE_VALUE) return true;
        do {
            std::string path = folder + found.cFileName;
            DWORD attributes = found.dwFileAttributes;
            // Tested before the directory bit, since a linked folder carries both and would
            // otherwise be entered and its target emptied.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveLink(path)
                                                             : DeleteFileOrSchedule(path);
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Following "." or ".." would recurse without end or climb out of the folder.
                if (IsDotEntry(found.cFileName)) continue;
                if (attributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesA(path.c_str(), attributes & ~kClearedAttributes);
                ok = DeleteTree(path + "\\", true);
            } else {
                ok = DeleteFileOrSchedule(path);
            }
        } while (ok && FindNextFileA(search.search, &found));
        if (ok) ok = GetLastError() == ERROR_NO_MORE_FILES;
    }
    // The inner block has closed the search by now; an open search handle would keep the folder
    // from being removed.
    if (!ok || !removeFolder) return ok;
    if (!RemoveDirectoryA(folder.substr(0, folder.size() - 1).c_str())) return false;
    MarkChanged();
    return true;
}
