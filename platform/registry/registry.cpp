/*
 * Maps registry calls onto folders and JSON files. A call turns its handle into a folder and
 * access rights with KeyFolder, checks the rights where it needs them, takes a RegistryLock, then
 * walks subkeys or reads and rewrites the values file. Two locks are in play: keysLock guards the
 * handle table of this process, RegistryLock the store on disk. KeyFolder gives keysLock back
 * before the store is locked, and NewHandle takes it briefly while the store is locked, so no
 * thread waits for the store while holding keysLock.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/spool/spool.h"
#include "platform/spool/store_file.h"
#include "platform/system/machine_root.h"
#include "platform/text/ascii_case.h"

namespace {

// EncodeName escapes a leading '@', so a subkey's folder can't take this name.
constexpr char kValuesFile[] = "@values.json";
// Counted in bytes of the name before escaping; a name of exactly 255 is accepted.
constexpr std::size_t kMaxKeyName = 255;

// What an open handle stands for. The handle is this record's address, so the record must not move
// while the handle is open.
struct OpenKey {
    std::filesystem::path folder;
    REGSAM access;
};

std::mutex keysLock;
// Holds pointers, not records, so that growing the vector leaves the addresses given out as
// handles unchanged.
std::vector<std::unique_ptr<OpenKey>> openKeys;

// Holds a flock on the store's ".lock" file for the life of the object: LOCK_SH for reading,
// LOCK_EX for changes. Each object opens the file anew, so it also keeps threads of one process
// apart. For the same reason a thread that holds one must not take a second, conflicting one: it
// would wait for itself.
class RegistryLock {
  public:
    explicit RegistryLock(int operation) {
        std::error_code ec;
        std::filesystem::create_directories(MachineRegistryFolder(), ec);
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and, with it,
        // the lock.
        fd_ = open((MachineRegistryFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        // A signal can interrupt the wait, which is then begun again.
        while (flock(fd_, operation) < 0 && errno == EINTR) {
        }
    }
    ~RegistryLock() {
        // Closing the descriptor releases the lock.
        if (fd_ >= 0) close(fd_);
    }

  private:
    int fd_ = -1;
};

// '%' itself is escaped so that DecodeName can restore the name exactly: "A/50%" becomes
// "A%2F50%25" and back. "." and ".." would otherwise mean the folder itself and its parent.
std::string EncodeName(const std::string& name) {
    if (name == ".") return "%2E";
    if (name == "..") return "%2E%2E";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%') {
            out += "%25";
        } else if (c == '/') {
            out += "%2F";
        } else if (c == '@' && i == 0) {
            out += "%40";
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = AsciiFold(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The reverse of EncodeName: "%2F" gives 2 * 16 + 15 = 47, which is '/'. A '%' without two hex
// digits after it stays as it is.
std::string DecodeName(const std::string& folderName) {
    std::string out;
    for (std::size_t i = 0; i < folderName.size(); ++i) {
        if (folderName[i] == '%' && i + 2 < folderName.size() && HexDigit(folderName[i + 1]) >= 0 &&
            HexDigit(folderName[i + 2]) >= 0) {
            out +=
                static_cast<char>(HexDigit(folderName[i + 1]) * 16 + HexDigit(folderName[i + 2]));
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out += folderName[i];
        }
    }
    return out;
}

// A key is a real folder: a link in the store is never opened, changed or
// deleted through, as it could lead out of the store.
bool IsKeyFolder(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, where status would follow it. A missing path yields
    // another type and so counts as no key.
    return std::filesystem::symlink_status(path, ec).type() ==
           std::filesystem::file_type::directory;
}

// The subkey folders of a key folder with their names, in name order.
std::vector<std::pair<std::string, std::filesystem::path>> SubKeys(
    const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::filesystem::path>> keys;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // Leaves out plain files such as the values file.
        if (IsKeyFolder(entry.path())) keys.emplace_back(DecodeName(name), entry.path());
    }
    // Directory order is arbitrary; sorting gives RegEnumKeyA's index a stable meaning while the
    // set of subkeys stays the same.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return AsciiCompareNoCase(a.first, b.first) < 0;
    });
    return keys;
}

// Empty parts are dropped, so "\A\\B\" gives A and B. Null and "" give no parts, which callers
// take as the key itself.
std::vector<std::string> SplitKeyPath(const char* subKey) {
    std::vector<std::string> parts;
    std::string current;
    // There is no loop condition because the closing NUL must still pass through the body to store
    // the last part.
    for (const char* p = subKey ? subKey : "";; ++p) {
        if (*p == '\\' || *p == '\0') {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
            if (*p == '\0') break;
        } else {
            current += *p;
        }
    }
    return parts;
}

// The folder of an existing subkey of `folder` named `name` in any case.
bool FindSubKey(const std::filesystem::path& folder, const std::string& name,
                std::filesystem::path& found) {
    // The exact spelling is tried first, which spares listing the folder; other spellings need the
    // scan below.
    std::filesystem::path exact = folder / EncodeName(name);
    if (IsKeyFolder(exact)) {
        found = exact;
        return true;
    }
    for (const auto& [keyName, path] : SubKeys(folder)) {
        if (AsciiEqualNoCase(keyName, name)) {
            found = path;
            return true;
        }
    }
    return false;
}

// Copies the folder and rights out under keysLock, so the caller can go on using them even if
// another thread closes the handle. The two root keys need no record: their folders are made on
// demand and they carry full access.
LONG KeyFolder(HKEY key, std::filesystem::path& folder, REGSAM& access) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        folder = MachineRegistryFolder() /
                 (key == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER");
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    std::lock_guard guard(keysLock);
    for (const auto& k : openKeys) {
        // The handle is compared as an address and never dereferenced, so an unknown value ends in
        // ERROR_INVALID_HANDLE.
        if (reinterpret_cast<HKEY>(k.get()) == key) {
            folder = k->folder;
            access = k->access;
            // The key may have been deleted through another handle or by another process since it
            // was opened.
            return IsKeyFolder(folder) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
        }
    }
    return static_cast<LONG>(ERROR_INVALID_HANDLE);
}

// The record lives until RegCloseKey; each handle opened needs its own close.
HKEY NewHandle(const std::filesystem::path& folder, REGSAM access) {
    std::lock_guard guard(keysLock);
    openKeys.push_back(std::make_unique<OpenKey>(OpenKey{folder, access}));
    return reinterpret_cast<HKEY>(openKeys.back().get());
}

// Walks `subKey` from `folder`, creating missing keys when `create`.
LONG Walk(std::filesystem::path& folder, const char* subKey, bool create, bool* created) {
    // `folder` moves down in place and is left at the last key reached on failure, as are keys
    // already created. The caller must hold the store lock, exclusively when `create` is set.
    for (const auto& part : SplitKeyPath(subKey)) {
        if (part.size() > kMaxKeyName) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
        std::filesystem::path next;
        if (FindSubKey(folder, part, next)) {
            folder = next;
            continue;
        }
        if (!create) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
        folder /= EncodeName(part);
        std::error_code ec;
        // Also false when the name is taken by something FindSubKey doesn't accept as a key, such
        // as a link.
        if (!std::filesystem::create_directory(folder, ec))
            return static_cast<LONG>(ERROR_ACCESS_DENIED);
        if (created) *created = true;
    }
    return ERROR_SUCCESS;
}

// A missing file or damaged JSON reads as a key without values; the last argument of parse turns
// off exceptions.
nlohmann::json ReadValues(const std::filesystem::path& folder) {
    std::ifstream in(folder / kValuesFile);
    if (!in) return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    auto values = nlohmann::json::parse(text.str(), nullptr, false);
    return values.is_object() ? values : nlohmann::json::object();
}

// Writes a temporary file in the same folder and renames it over the old one, so a failed write
// leaves the old values in place. The inner block closes the stream before the rename.
bool WriteValues(const std::filesystem::path& folder, const nlohmann::json& values) {
    std::filesystem::path temp = folder / ".values.new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << values.dump(2);
        if (!out.flush()) return false;
    }
    return rename(temp.c_str(), (folder / kValuesFile).c_str()) == 0;
}

// The stored spelling of value `name` (names compare in any case).
bool FindValueName(const nlohmann::json& values, const std::string& name, std::string& found) {
    for (const auto& [stored, value] : values.items()) {
        if (AsciiEqualNoCase(stored, name)) {
            found = stored;
            return true;
        }
    }
    return false;
}

}  // namespace

std::filesystem::path MachineRegistryFolder() {
    return MachineRoot() / "registry";
}

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    // The handle is cleared before anything can fail, so a caller never sees a stale one after an
    // error.
    if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::filesystem::path folder;
    REGSAM parentAccess;
    if (LONG error = KeyFolder(key, folder, parentAccess)) return error;
    RegistryLock lock(LOCK_SH);
    // With an empty `subKey` this stays at `key`, and the caller gets a second handle to it with
    // its own rights.
    if (LONG error = Walk(folder, subKey, false, nullptr)) return error;
    *result = NewHandle(folder, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, PVOID,
                     HKEY* result, DWORD* disposition) {
    if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    *result = nullptr;
    std::filesystem::path folder;
    REGSAM parentAccess;
    if (LONG error = KeyFolder(key, folder, parentAccess)) return error;
    // The right is asked for whenever a subkey is named, even if it turns out to exist.
    if (!(parentAccess & KEY_CREATE_SUB_KEY) && !SplitKeyPath(subKey).empty())
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    RegistryLock lock(LOCK_EX);
    bool created = false;
    if (LONG error = Walk(folder, subKey, true, &created)) return error;
    // One new key on the path is enough: for "A\B" with A present and B missing the result is
    // REG_CREATED_NEW_KEY.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(folder, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Root keys have no record in openKeys, so closing them does nothing and succeeds.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    std::lock_guard guard(keysLock);
    auto it = std::find_if(openKeys.begin(), openKeys.end(),
                           [&](const auto& k) { return reinterpret_cast<HKEY>(k.get()) == key; });
    if (it == openKeys.end()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    openKeys.erase(it);
    return ERROR_SUCCESS;
}

LONG RegEnumKeyA(HKEY key, DWORD index, char* name, DWORD size) {
    std::filesystem::path folder;
    REGSAM access;
    if (LONG error = KeyFolder(key, folder, access)) return error;
    if (!(access & KEY_ENUMERATE_SUB_KEYS)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    RegistryLock lock(LOCK_SH);
    // The list is built anew on each call, so creating or deleting a subkey between calls shifts
    // the indexes. To delete all subkeys, ask for index 0 repeatedly rather than counting up.
    auto keys = SubKeys(folder);
    if (index >= keys.size()) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
    const std::string& found = keys[index].first;
    // `size` includes the NUL: a name of 5 characters needs 6.
    if (!name || found.size() + 1 > size) return static_cast<LONG>(ERROR_MORE_DATA);
    std::memcpy(name, found.c_str(), found.size() + 1);
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyA(HKEY key, const char* subKey) {
    std::filesystem::path folder;
    REGSAM access;
    if (LONG error = KeyFolder(key, folder, access)) return error;
    // Without a subkey name the walk would end at `key` itself and delete it, possibly a root key.
    if (SplitKeyPath(subKey).empty()) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    RegistryLock lock(LOCK_EX);
    if (LONG error = Walk(folder, subKey, false, nullptr)) return error;
    if (!SubKeys(folder).empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    std::error_code ec;
    // The values file has to go first, because remove deletes a folder only when it is empty.
    std::filesystem::remove(folder / kValuesFile, ec);
    if (!std::filesystem::remove(folder, ec)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    std::filesystem::path folder;
    REGSAM access;
    if (LONG error = KeyFolder(key, folder, access)) return error;
    if (!(access & KEY_SET_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    if (!data && size) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    // The exclusive lock spans both the read and the write; otherwise two writers could start from
    // the same values and one change would be lost.
    RegistryLock lock(LOCK_EX);
    nlohmann::json values = ReadValues(folder);
    // A null name and "" both mean the key's unnamed value.
    std::string stored = name ? name : "";
    std::string existing;
    // Keeps the spelling first stored, so setting "PATH" after "Path" replaces that value instead
    // of adding a second one.
    if (FindValueName(values, stored, existing)) stored = existing;
    values[stored] = {{"type", type}, {"data", ToHex(std::vector<BYTE>(data, data + size))}};
    return WriteValues(folder, values) ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    std::filesystem::path folder;
    REGSAM access;
    if (LONG error = KeyFolder(key, folder, access)) return error;
    if (!(access & KEY_QUERY_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    RegistryLock lock(LOCK_SH);
    nlohmann::json values = ReadValues(folder);
    std::string stored;
    if (!FindValueName(values, name ? name : "", stored))
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    const auto& value = values[stored];
    std::vector<BYTE> bytes;
    // The file can be edited from outside, so its shape is checked before use. The order matters:
    // [] on a constant JSON object requires the member to exist.
    if (!value.is_object() || !value.contains("type") || !value["type"].is_number_unsigned() ||
        !value.contains("data") || !value["data"].is_string() ||
        !FromHex(value["data"].get<std::string>(), bytes)) {
        return static_cast<LONG>(ERROR_FILE_CORRUPT);
    }
    if (type) *type = value["type"].get<DWORD>();
    // Without `size` the call can tell the type or the value's existence, but not deliver data.
    if (!size) return data ? static_cast<LONG>(ERROR_INVALID_PARAMETER) : ERROR_SUCCESS;
    // `*size` is both input and output, so the capacity is saved before the true size replaces it.
    // With 8 bytes stored and room for 4, the caller gets 8 and ERROR_MORE_DATA, and `data` is
    // untouched.
    DWORD capacity = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (capacity < bytes.size()) return static_cast<LONG>(ERROR_MORE_DATA);
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, const char* name) {
    std::filesystem::path folder;
    REGSAM access;
    if (LONG error = KeyFolder(key, folder, access)) return error;
    if (!(access & KEY_SET_VALUE)) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    RegistryLock lock(LOCK_EX);
    nlohmann::json values = ReadValues(folder);
    std::string stored;
    if (!FindValueName(values, name ? name : "", stored))
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    // erase matches case exactly, hence the stored spelling and not the caller's.
    values.erase(stored);
    return WriteValues(folder, values) ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
}
