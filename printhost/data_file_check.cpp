/*
 * Picks out the data files that the given settings call for and adds a message to one shared list
 * for each problem, so an empty list means the checks found nothing. Table files are measured
 * against a minimum length only, while parameter files go through the effect's own loader. A
 * problem with one file does not stop the checks of the others.
 */
#include "printhost/data_file_check.h"

#include <memory>

#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/image_effect.h"
#include "render/print_preparation.h"

namespace {

namespace fs = std::filesystem;

std::string Where(const fs::path& directory, const char* name) {
    return std::string(name) + " in " + directory.string();
}

void CheckSize(const fs::path& directory, const char* name, std::uintmax_t least,
               std::vector<std::string>& problems) {
    std::error_code ec;
    // The error_code form reports failure through ec instead of throwing, so an absent file
    // becomes a message.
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
    if (settings.colorMatching != 1 && settings.conversionTable == 1) {
        CheckSize(directory, kColorTableFileName, kColorTableFileBytes, problems);
    }
    int speed = settings.printSpeed;
    // With printFinish 1, speed 0 is handled as 1: the super fine file is checked, not the fine
    // one, and the fallback file is left out.
    if (settings.printFinish == 1 && speed == 0) speed = 1;
    if (speed == 1) {
        CheckParams(directory, kSuperFineParamFile, problems);
        if (settings.printFinish != 1) CheckParams(directory, kFallbackParamFile, problems);
    } else if (speed == 2) {
        CheckParams(directory, kUltraFineParamFile, problems);
    } else {
        // Takes speed 0 and every value other than 1 and 2.
        CheckParams(directory, kFineParamFile, problems);
    }
    if (settings.printFinish == 1) CheckSize(directory, kPatternFileName, kPatternBytes, problems);
    return problems;
}
