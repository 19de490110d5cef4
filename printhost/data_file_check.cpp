/*
 * Looks on disk for the data files that DataFilesFor names for a settings record and gathers a
 * message for each bad one. CheckDataFiles sends effect parameter files to CheckParams, which
 * loads them with the renderer's own reader, and the others to CheckSize, which compares only
 * their length. Both append to the same list, so a fault in one file does not stop the rest, and
 * an empty list means that no fault was found.
 */
#include "printhost/data_file_check.h"

#include <memory>

#include "render/data_files.h"
#include "render/image_effect.h"

namespace {

namespace fs = std::filesystem;

std::string Where(const fs::path& directory, const char* name) {
    return std::string(name) + " in " + directory.string();
}

void CheckSize(const fs::path& directory, const char* name, std::uintmax_t least,
               std::vector<std::string>& problems) {
    std::error_code ec;
    // The overload with an error code does not throw, so a failed query becomes a message and the
    // loop goes on.
    std::uintmax_t size = fs::file_size(directory / name, ec);
    if (ec) {
        problems.push_back(Where(directory, name) + " is missing");
    } else if (size < least) {
        problems.push_back(Where(directory, name) + " is too short (" + std::to_string(size) +
                           " bytes, at least " + std::to_string(least) + " needed)");
    }
}

void CheckParams(const fs::path& directory, const char* name, std::vector<std::string>& problems) {
    if (!fs::exists(directory / name)) {
        problems.push_back(Where(directory, name) + " is missing");
        return;
    }
    auto params = std::make_unique<CEffectParams>();
    params->columnFlags = 2;
    if (!CImageEffect35::LoadParams(directory / name, *params)) {
        problems.push_back(Where(directory, name) + " is not a valid effect parameter file");
    }
}

}  // namespace

std::vector<std::string> CheckDataFiles(const fs::path& directory, const PDDevMode& settings) {
    std::vector<std::string> problems;
    for (const DataFile& file : DataFilesFor(settings)) {
        if (file.kind == DataFileKind::EffectParams) {
            CheckParams(directory, file.name, problems);
        } else {
            CheckSize(directory, file.name, file.leastBytes, problems);
        }
    }
    return problems;
}
