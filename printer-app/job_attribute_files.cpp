/*
 * Keeps a second copy of each job's attribute file in a folder below the spool and restores from
 * it. KeepJobAttributeFiles replaces a copy only with a file that parses to its end, so
 * MendJobAttributeFiles can put a copy back without testing it.
 */
#include "printer-app/job_attribute_files.h"

#include <cups/ipp.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "printer-app/atomic_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kKeptFolder[] = "job-attributes-kept";

// Takes "p00002j000000007-NAME.ipp" and passes over the photos, the kept folder and whatever else
// lies in the spool.
bool IsAttributeFile(const fs::path& path) {
    const std::string name = path.filename().string();
    return path.extension() == ".ipp" && name.size() > 1 && name[0] == 'p';
}

// A file that cannot be opened gives no bytes, the same as an empty one.
std::vector<std::uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A whole IPP message: read to its end.
bool IsWholeMessage(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ipp_t* message = ippNew();
    // A message cut short ends in another state than IPP_STATE_DATA, which is reached only at the
    // end-of-attributes tag.
    const ipp_state_t state = ippReadFile(fd, message);
    ippDelete(message);
    close(fd);
    return state == IPP_STATE_DATA;
}

}  // namespace

void KeepJobAttributeFiles(const fs::path& spool) {
    const fs::path kept = spool / kKeptFolder;
    std::error_code ec;
    fs::create_directories(kept, ec);
    for (const auto& entry : fs::directory_iterator(spool, ec)) {
        if (!IsAttributeFile(entry.path())) continue;
        const std::vector<std::uint8_t> now = Bytes(entry.path());
        const fs::path copy = kept / entry.path().filename();
        // An unchanged file is not written again, and a broken one leaves the last whole copy in
        // place.
        if (now.empty() || Bytes(copy) == now || !IsWholeMessage(entry.path())) continue;
        std::string error;
        WriteFileAtomically(copy, now, error);
    }
    for (const auto& entry : fs::directory_iterator(kept, ec)) {
        std::error_code removeError;
        if (IsAttributeFile(entry.path()) && !fs::exists(spool / entry.path().filename()))
            fs::remove(entry.path(), removeError);
    }
}

void MendJobAttributeFiles(const fs::path& spool) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool / kKeptFolder, ec)) {
        const fs::path file = spool / entry.path().filename();
        // A copy whose spool file is gone is not restored, since its job is gone as well.
        if (!IsAttributeFile(file) || !fs::exists(file) || IsWholeMessage(file)) continue;
        std::string error;
        WriteFileAtomically(file, Bytes(entry.path()), error);
    }
}
