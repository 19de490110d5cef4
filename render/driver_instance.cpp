/*
 * Finds the driver's own file from the stored module or, when none was set, from the address of
 * its own code.
 */
#include "render/driver_instance.h"

namespace {
HMODULE driverInstance = nullptr;
}

void SetDriverInstance(HMODULE module) {
    driverInstance = module;
}

bool DriverInstancePath(std::filesystem::path& path) {
    if (driverInstance) return GetModuleFilePath(driverInstance, path);
    return ModulePathFromAddress(reinterpret_cast<const void*>(&DriverInstancePath), path);
}
