/*
 * Builds the numbered names of a job's pictures and tells whether given names could lead to the
 * same files. NumberedPath makes a name and NumberIn takes one apart; IsNumberedNameOf uses both,
 * so a match has to survive being built again.
 */
#include "tools/output_names.h"

#include <algorithm>
#include <cctype>

#include "platform/files/output_file.h"

namespace {

namespace fs = std::filesystem;

// More digits than any job has pictures.
constexpr std::size_t kMaxNumberDigits = 9;

// A bare name has an empty parent path, which stands for the current folder.
fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    return SameOutputFile(FolderOf(a).string(), FolderOf(b).string());
}

// The n of a name NAME-n.EXT of `base`, 0 when `name` is not one.
std::size_t NumberIn(const std::string& name, const fs::path& base) {
    const std::string prefix = base.stem().string() + "-", suffix = base.extension().string();
    // For base a.png and name a-12.png the digits are "12". The length test leaves at least one
    // character between prefix and suffix, so front() below is valid.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Nine digits stay within 999999999, which fits an unsigned long, so stoul cannot overflow.
    // NumberedPath writes no leading zero, so a-01.png is not one of its names.
    if (digits.size() > kMaxNumberDigits || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        return 0;
    }
    return std::stoul(digits);
}

}  // namespace

fs::path NumberedPath(const fs::path& base, std::size_t index, bool numbered) {
    if (!numbered) return base;
    fs::path path = base;
    // Index 0 gives NAME-1. Only the last extension is split off: a.b.png becomes a.b-1.png.
    path.replace_filename(base.stem().string() + "-" + std::to_string(index + 1) +
                          base.extension().string());
    return path;
}

bool IsNumberedNameOf(const std::string& path, const std::string& base) {
    // Where following the links yields nothing, the path is compared as given.
    const fs::path target = FollowLinks(path).value_or(path), named = base;
    const std::size_t number = NumberIn(target.filename().string(), named);
    return number > 0 && NumberedPath(named, number - 1, true).filename() == target.filename() &&
           SameFolder(target, named);
}

bool SameNumbering(const std::string& a, const std::string& b) {
    const fs::path first = a, second = b;
    return first.stem() == second.stem() && first.extension() == second.extension() &&
           SameFolder(first, second);
}
