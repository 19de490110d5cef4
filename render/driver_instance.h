// The module instance of the rendering library, remembered the way a DLL
// remembers its instance at process attach. A host that links the driver's
// core directly (tests) names the instance itself.
#pragma once

#include <filesystem>

#include "platform/module/module.h"

void SetDriverInstance(HMODULE module);
// The full path of the driver's own file; false when it cannot be had.
bool DriverInstancePath(std::filesystem::path& path);
