/*
 * Serves version queries from a text record embedded in a library or program file. ReadRecord cuts
 * the record out between its two markers, BuildBlock turns it into a binary block, and
 * VerQueryValueW walks that block in the caller's memory. The caller asks for the size, has
 * GetFileVersionInfoW fill a buffer at least that large, then queries it; the results point into
 * that buffer and last only as long as it does. GetModuleFileNameW gives a module's path in the
 * backslash form that LocalPath reads back.
 */
#include "platform/module/version_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/files/windows_path.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"

namespace {

constexpr std::string_view kMagic = "SVR47-VERSIONINFO\n";
constexpr std::string_view kEnd = "\nEND\n";
// The block: a 4-byte magic, the translation count, the translations, then
// entries of (key length, key, value length, value) in UTF-16, key
// "<lang><cp>\<name>".
constexpr std::uint32_t kBlockMagic = 0x56534956;  // "VISV"

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::filesystem::path LocalPath(const std::string& path) {
    // A ':' in second place marks a Windows path; one that cannot be resolved, such as "D:\a.dll",
    // gives an empty path, which ReadRecord reports as not found.
    if (path.size() > 2 && path[1] == ':') {
        std::filesystem::path local;
        if (ResolveWindowsPath(path, local) == 0) return local;
        return {};
    }
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    return local;
}

// The file, or the build tree's name for it.
std::filesystem::path FindFile(const std::string& path) {
    std::filesystem::path local = LocalPath(path);
    std::error_code ec;
    if (local.empty() || std::filesystem::is_regular_file(local, ec)) return local;
    std::size_t cut = path.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "" : path.substr(0, cut + 1);
    std::string leaf = path.substr(folder.size());
    std::string upper = AsciiUpper(leaf);
    std::string other;
    // "C:\x\Foo.dll" is also looked for as "C:\x\libFoo.so". The upper-case copy serves the suffix
    // test only, so the stem keeps its case.
    if (upper.size() > 4 && upper.ends_with(".DLL"))
        other = folder + "lib" + leaf.substr(0, leaf.size() - 4) + ".so";
    if (upper.size() > 4 && upper.ends_with(".EXE"))
        other = folder + leaf.substr(0, leaf.size() - 4);
    std::filesystem::path found = other.empty() ? std::filesystem::path() : LocalPath(other);
    if (!found.empty() && std::filesystem::is_regular_file(found, ec)) return found;
    return local;
}

bool ReadRecord(const std::string& path, std::string& record, DWORD& error) {
    std::filesystem::path file = FindFile(path);
    std::ifstream in(file, std::ios::binary);
    if (file.empty() || !in) {
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t begin = content.find(kMagic);
    // A missing start marker carries npos over into `end`, so the one test below covers both
    // markers.
    std::size_t end = begin == std::string::npos ? begin : content.find(kEnd, begin);
    if (end == std::string::npos) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    // The newline before END stays in the record: with `begin` 0 and the text "A 1", `end` is 21
    // and 21 + 1 - 18 = 4 characters are taken. For an empty record the start marker's own newline
    // begins the end marker, and the length is 0.
    record = content.substr(begin + kMagic.size(), end + 1 - begin - kMagic.size());
    return true;
}

void PutWord(std::vector<BYTE>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The count includes the NUL, and zeros fill up to a multiple of four so that the next word starts
// aligned. "AB" gives count 3 and 4 + 6 = 10 bytes, padded to 12, the distance ReadText moves.
void PutText(std::vector<BYTE>& out, const std::u16string& text) {
    PutWord(out, static_cast<std::uint32_t>(text.size() + 1));
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
}

std::vector<BYTE> BuildBlock(const std::string& record) {
    std::vector<std::uint32_t> translations;
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    std::istringstream lines(record);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first, name;
        words >> first;
        if (first == "Translation") {
            std::string code;
            words >> code;
            std::uint32_t value = code.size() == 8 ? std::stoul(code, nullptr, 16) : 0;
            // "040904B0": language 0x0409 in the low half, code page 0x04B0 high.
            translations.push_back((value >> 16) | ((value & 0xFFFF) << 16));
        } else if (first.size() == 8 && words >> name) {
            std::string value;
            std::getline(words, value);
            // One space separates name and value; further leading spaces belong to the value.
            if (!value.empty() && value[0] == ' ') value.erase(0, 1);
            strings.push_back({Utf8ToUtf16(AsciiUpper(first) + "\\" + name), Utf8ToUtf16(value)});
        }
    }
    std::vector<BYTE> block;
    PutWord(block, kBlockMagic);
    PutWord(block, static_cast<std::uint32_t>(translations.size()));
    for (std::uint32_t t : translations) PutWord(block, t);
    PutWord(block, static_cast<std::uint32_t>(strings.size()));
    for (const auto& [key, value] : strings) {
        PutText(block, key);
        PutText(block, value);
    }
    return block;
}

std::uint32_t ReadWord(const BYTE* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A text of the block: its length (with the NUL) and where it starts; the
// position moves past it.
const WCHAR* ReadText(const BYTE*& at, UINT& length) {
    length = ReadWord(at);
    const auto* text = reinterpret_cast<const WCHAR*>(at + 4);
    at += 4 + ((length * 2 + 3) / 4) * 4;
    return text;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle) {
    if (handle) *handle = 0;
    std::string record;
    DWORD error = 0;
    if (!path || !ReadRecord(Utf16ToUtf8(path), record, error)) {
        SetLastError(path ? error : ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The block is built in full just to measure it, so the size is what GetFileVersionInfoW needs
    // as long as the file does not change in between.
    return static_cast<DWORD>(BuildBlock(record).size());
}

BOOL GetFileVersionInfoW(const WCHAR* path, DWORD, DWORD size, void* data) {
    std::string record;
    DWORD error = 0;
    if (!path || !data || !ReadRecord(Utf16ToUtf8(path), record, error)) {
        SetLastError(path ? error : ERROR_FILE_NOT_FOUND);
        return kFalse;
    }
    std::vector<BYTE> block = BuildBlock(record);
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    std::memcpy(data, block.data(), block.size());
    return kTrue;
}

BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** value, UINT* length) {
    if (!block || !subBlock || !value || !length) return kFalse;
    const auto* at = static_cast<const BYTE*>(block);
    if (ReadWord(at) != kBlockMagic) return kFalse;
    std::string query = AsciiUpper(Utf16ToUtf8(subBlock));
    std::uint32_t translations = ReadWord(at + 4);
    if (query == "\\VARFILEINFO\\TRANSLATION") {
        *value = const_cast<BYTE*>(at + 8);
        *length = translations * 4;
        return kTrue;
    }
    constexpr std::string_view kStrings = "\\STRINGFILEINFO\\";
    if (query.rfind(kStrings, 0) != 0) return kFalse;
    std::u16string key = Utf8ToUtf16(query.substr(kStrings.size()));
    at += 8 + translations * 4;
    std::uint32_t count = ReadWord(at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        UINT keyLength = 0, valueLength = 0;
        const WCHAR* name = ReadText(at, keyLength);
        // The value is read even when the key does not match, because reading it moves `at` to the
        // next entry.
        const WCHAR* text = ReadText(at, valueLength);
        // `keyLength` counts the NUL, which the query's key does not have. Stored names keep their
        // case, so they are folded here to match the upper-case query.
        std::string upperName = AsciiUpper(Utf16ToUtf8(std::u16string_view(name, keyLength - 1)));
        if (Utf8ToUtf16(upperName) == key) {
            *value = const_cast<WCHAR*>(text);
            *length = valueLength;
            return kTrue;
        }
    }
    return kFalse;
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* name, DWORD size) {
    std::filesystem::path path;
    if (!module || !name || size == 0 || !GetModuleFilePath(module, path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::error_code ec;
    // Links are resolved in both paths before they are compared; otherwise a linked machine root
    // could make a file on the drive seem to lie outside it.
    std::filesystem::path drive = std::filesystem::weakly_canonical(DriveRoot(), ec);
    std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    std::string text;
    auto relative = file.lexically_relative(drive);
    if (!drive.empty() && !relative.empty() && *relative.begin() != "..") {
        text = "C:\\" + relative.string();
    } else {
        text = file.string();
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    std::u16string wide = Utf8ToUtf16(text);
    // One place is kept for the NUL: with `size` 8, a path of 20 units is cut to 7, and 7 is
    // returned.
    DWORD copied = std::min<DWORD>(static_cast<DWORD>(wide.size()), size - 1);
    std::copy_n(wide.begin(), copied, name);
    name[copied] = u'\0';
    return copied;
}
