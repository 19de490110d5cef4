// Which of the driver's data files a job will read, and what is wrong with
// them, so that a person learns why a page would produce no print.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/devmode.h"

// One line per file that is missing or invalid, naming the file and folder.
std::vector<std::string> CheckDataFiles(const std::filesystem::path& driverDirectory,
                                        const PDDevMode& settings);
