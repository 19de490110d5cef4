/*
 * Answers a profile lookup by loading the whole file into UTF-8 text and scanning it line by line
 * on each call; nothing is kept between calls. GetPrivateProfileStringA goes through
 * ReadProfileFile, FindProfileString and CopyOut in that order. On a failure it sets the last
 * error and hands the default to the same CopyOut, so found and default values are cut and
 * terminated alike.
 */
#include "platform/profile/private_profile.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files/windows_path.h"
#include "platform/system/win32_errors.h"
#include "platform/text/ascii_case.h"
#include "platform/text/utf16.h"

namespace {

// Profile files larger than this are not read.
constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

// The result is a view into the caller's text and lives no longer than that text. '\r' is dropped
// at the end, since lines are split at '\n' and a CRLF file leaves it there.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string_view Unquote(std::string_view value) {
    // The size test keeps a lone quote from counting as both ends of a pair. One pair is removed
    // at most: ""a"" becomes "a".
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The file's text as UTF-8 (a UTF-16 little-endian file with its mark is
// converted; a UTF-8 mark is dropped).
std::string AsText(std::string bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Two bytes of mark are skipped and an odd last byte is dropped: 7 bytes give (7 - 2) / 2
        // = 2 units.
        std::u16string units((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i) {
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                             static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        }
        return Utf16ToUtf8(units);
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    return bytes;
}

bool ReadProfileFile(const char* fileName, std::string& text) {
    std::string path = fileName;
    // A name without a separator is taken from the Windows folder, not from the current directory.
    if (path.find_first_of("\\/") == std::string::npos)
        path = std::string(kWindowsFolder) + "\\" + path;
    std::filesystem::path local;
    if (ResolveWindowsPath(path, local) != ERROR_SUCCESS) return false;
    std::error_code ec;
    // When the size can't be had, file_size returns the largest value of its type, so that case
    // fails the limit test too.
    if (!std::filesystem::is_regular_file(local, ec) ||
        std::filesystem::file_size(local, ec) > kMaxProfileBytes) {
        return false;
    }
    std::ifstream in(local, std::ios::binary);
    if (!in) return false;
    std::stringstream bytes;
    bytes << in.rdbuf();
    text = AsText(bytes.str());
    return true;
}

// The count returned leaves out the NUL: 10 characters into a buffer of 5 copy 4 and return 4. A
// null or empty buffer gets nothing, not even the NUL.
DWORD CopyOut(std::string_view value, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::size_t count = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buffer, value.data(), count);
    buffer[count] = '\0';
    return static_cast<DWORD>(count);
}

}  // namespace

std::optional<std::string> FindProfileString(std::string_view text, std::string_view section,
                                             std::string_view key) {
    bool inSection = false;
    bool sectionSeen = false;
    std::size_t start = 0;
    // The last line may lack its '\n'; `end` is then the text's size and `start` moves one past
    // it, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            if (sectionSeen) return std::nullopt;  // only the first section of the name counts
            // For "[Version]" `close` is 8, so 7 characters from position 1 are the name. Without
            // a ']' the rest of the line is the name.
            std::size_t close = line.find(']');
            std::string_view name = Trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            inSection = AsciiEqualNoCase(name, section);
            sectionSeen = inSection;
            continue;
        }
        if (!inSection) continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (AsciiEqualNoCase(Trim(line.substr(0, equals)), key))
            return std::string(Unquote(Trim(line.substr(equals + 1))));
    }
    return std::nullopt;
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
    std::string_view fallback = defaultValue ? defaultValue : "";
    if (!section || !key || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CopyOut(fallback, buffer, size);
    }
    std::string text;
    if (!ReadProfileFile(fileName, text)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyOut(fallback, buffer, size);
    }
    auto value = FindProfileString(text, section, key);
    // A missing key reports the same error as a missing file; a caller can't tell them apart by
    // the last error.
    SetLastError(value ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyOut(value ? std::string_view(*value) : fallback, buffer, size);
}
