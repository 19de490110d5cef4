#include "platform/files/windows_path.h"

#include <sys/stat.h>

#include <vector>

#include "platform/system/machine_root.h"
#include "platform/system/win32_errors.h"
#include "platform/text/ascii_case.h"

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The block of private-use characters that spells the characters a Linux
// name may hold but a Windows name may not.
constexpr char32_t kSpelledCharacterBase = 0xF000;

bool IsRefusedCharacter(char c, bool wildcards) {
    // As a signed char, the bytes of UTF-8 text from 0x80 up would be negative and fall under the
    // control-character test below.
    auto u = static_cast<unsigned char>(c);
    if (u < 32) return true;
    switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
            return true;
        case '*':
        case '?':
            return !wildcards;
        default:
            return false;
    }
}

bool IsUnspellableCharacter(char c) {
    return c == '\\' || IsRefusedCharacter(c, false);
}

void AppendSpelled(std::string& out, char c) {
    // U+F000 plus a code below 0x80, in UTF-8.
    char32_t code = kSpelledCharacterBase + static_cast<unsigned char>(c);
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
}

// The parts of a path on drive C after "." and ".." are resolved.
DWORD SplitDrivePath(std::string_view path, bool wildcards, std::vector<std::string>& parts) {
    if (path.size() < 3 || AsciiFold(path[0]) != 'c' || path[1] != ':' || !IsSeparator(path[2]))
        return ERROR_INVALID_NAME;
    std::vector<std::string> raw;
    std::string current;
    // The loop runs one step past the end so that the last part is stored too; empty parts, as in
    // "C:\a\\b", are dropped.
    for (std::size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || IsSeparator(path[i])) {
            if (!current.empty()) raw.push_back(std::move(current));
            current.clear();
        } else {
            current += path[i];
        }
    }
    parts.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == ".") continue;
        if (raw[i] == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        // The position counts in the raw list: in "C:\*.txt\." the last part is ".", so the '*' is
        // refused even with `wildcards`.
        bool last = i + 1 == raw.size();
        for (char c : raw[i]) {
            if (IsRefusedCharacter(c, wildcards && last)) return ERROR_INVALID_NAME;
        }
        parts.push_back(raw[i]);
    }
    return ERROR_SUCCESS;
}

bool IsFolder(const std::filesystem::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The local name of the entry of `folder` whose Windows spelling is `name`,
// in any case, the exact spelling first; `name` itself when there is none.
// The result is always one entry of `folder`, never a path.
std::string FindEntry(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::symlink_status(folder / name, ec).type() !=
        std::filesystem::file_type::not_found) {
        return name;
    }
    std::string anyCase;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string candidate = entry.path().filename().string();
        std::string spelling = WindowsSpelling(candidate);
        if (spelling == name) return candidate;
        if (anyCase.empty() && AsciiEqualNoCase(spelling, name)) anyCase = candidate;
    }
    return anyCase.empty() ? name : anyCase;
}

void EnsureWindowsFolder() {
    std::error_code ec;
    std::filesystem::path windows = DriveRoot() / "WINDOWS";
    if (!IsFolder(windows)) std::filesystem::create_directories(windows, ec);
}

DWORD Resolve(std::string_view path, std::filesystem::path& local, bool wildcards, bool create) {
    std::vector<std::string> parts;
    if (DWORD error = SplitDrivePath(path, wildcards, parts)) return error;
    EnsureWindowsFolder();
    local = DriveRoot();
    bool missing = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        // Below a missing folder there is nothing to search, so the remaining parts are added as
        // given and `local` is complete even when the error is returned.
        local /= missing ? parts[i] : FindEntry(local, parts[i]);
        if (last && !create) break;
        if (!missing && !IsFolder(local)) {
            if (!create) {
                missing = true;
                continue;
            }
            std::error_code ec;
            // create_directory also returns false when the folder already exists, for instance
            // because another process has just made it; only a path that is still no folder
            // afterwards is an error.
            if (!std::filesystem::create_directory(local, ec) && !IsFolder(local))
                return ERROR_PATH_NOT_FOUND;
        }
    }
    return missing ? ERROR_PATH_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace

std::filesystem::path DriveRoot() {
    return MachineRoot() / "drive_c";
}

DWORD ResolveWindowsPath(std::string_view path, std::filesystem::path& local, bool wildcards) {
    return Resolve(path, local, wildcards, false);
}

DWORD CreateWindowsFolders(std::string_view path, std::filesystem::path& local) {
    return Resolve(path, local, false, true);
}

std::string WindowsSpelling(std::string_view localName) {
    std::string spelling;
    for (char c : localName) {
        if (IsUnspellableCharacter(c)) {
            AppendSpelled(spelling, c);
        } else {
            spelling += c;
        }
    }
    return spelling;
}

std::string WindowsParent(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? std::string_view() : path.substr(0, cut));
}

std::string WindowsLeaf(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}
