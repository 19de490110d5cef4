#include "platform/files/find_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/local_attributes.h"
#include "platform/files/windows_path.h"
#include "platform/text/ascii_case.h"

namespace {

struct Search {
    std::vector<WIN32_FIND_DATAA> entries;
    std::size_t next = 0;
};

std::mutex searchesLock;
// Held by pointer so that a Search keeps its address, and its handle stays valid, when the vector
// grows or another search is erased.
std::vector<std::unique_ptr<Search>> searches;

FILETIME ToFileTime(const timespec& time) {
    // 100-nanosecond steps since 1601-01-01.
    constexpr std::uint64_t kEpochDifference = 116444736000000000ULL;
    // One second after the start of 1970 gives 116444736010000000. A negative tv_sec wraps in
    // unsigned arithmetic and the sum still comes out right: -1 lands 10000000 ticks below the
    // epoch.
    std::uint64_t ticks = kEpochDifference + static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
                          static_cast<std::uint64_t>(time.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The entry of a local name, listed by its Windows spelling; false when the
// entry is gone or its spelling does not fit.
bool MakeEntry(const std::filesystem::path& local, WIN32_FIND_DATAA& entry) {
    std::string name = WindowsSpelling(local.filename().string());
    if (name.size() >= MAX_PATH) return false;
    struct stat info {};
    if (lstat(local.c_str(), &info) != 0) return false;
    entry = WIN32_FIND_DATAA{};
    entry.dwFileAttributes = LocalAttributes(local, info);
    entry.ftCreationTime = ToFileTime(info.st_ctim);
    entry.ftLastAccessTime = ToFileTime(info.st_atim);
    entry.ftLastWriteTime = ToFileTime(info.st_mtim);
    if (S_ISREG(info.st_mode)) {
        auto size = static_cast<std::uint64_t>(info.st_size);
        entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        entry.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(entry.cFileName, name.c_str(), name.size() + 1);
    return true;
}

// The caller must hold searchesLock. The handle is only compared, not dereferenced, so an unknown
// value gives null.
Search* FindSearch(HANDLE handle) {
    for (auto& s : searches) {
        if (s.get() == handle) return s.get();
    }
    return nullptr;
}

}  // namespace

bool WildcardMatches(const char* pattern, const char* name) {
    // Iterative match with one backtrack point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && AsciiFold(*pattern) == AsciiFold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the last star take one more character and tries again. With "*ab" and "aab",
            // the b fails at the second a; resume moves to that a, and "ab" then matches the rest.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // Whatever is left of the pattern now needs a character the name no longer has: "oem?" does
    // not match "oem".
    return *pattern == '\0';
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* found) {
    if (!pattern || !found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string leaf = WindowsLeaf(pattern);
    if (leaf == "*.*") leaf = "*";
    std::filesystem::path local;
    DWORD error = ResolveWindowsPath(std::string(pattern), local, true);
    if (error == ERROR_SUCCESS && !std::filesystem::is_directory(local.parent_path()))
        error = ERROR_PATH_NOT_FOUND;
    if (error != ERROR_SUCCESS || leaf.empty()) {
        SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::filesystem::path folder = local.parent_path();
    auto search = std::make_unique<Search>();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return AsciiCompareNoCase(WindowsSpelling(a), WindowsSpelling(b)) < 0;
    });
    bool driveRoot = std::filesystem::equivalent(folder, DriveRoot(), ec);
    if (!driveRoot) names.insert(names.begin(), {".", ".."});
    for (const auto& name : names) {
        WIN32_FIND_DATAA entry;
        if (MakeEntry(folder / name, entry) && WildcardMatches(leaf.c_str(), entry.cFileName))
            search->entries.push_back(entry);
    }
    if (search->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *found = search->entries[0];
    search->next = 1;
    std::lock_guard guard(searchesLock);
    searches.push_back(std::move(search));
    SetLastError(ERROR_SUCCESS);
    return searches.back().get();
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* found) {
    std::lock_guard guard(searchesLock);
    Search* search = FindSearch(handle);
    if (!search || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    if (search->next >= search->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return kFalse;
    }
    *found = search->entries[search->next++];
    return kTrue;
}

BOOL FindClose(HANDLE handle) {
    std::lock_guard guard(searchesLock);
    auto it = std::find_if(searches.begin(), searches.end(),
                           [&](const auto& s) { return s.get() == handle; });
    if (it == searches.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return kFalse;
    }
    searches.erase(it);
    return kTrue;
}
