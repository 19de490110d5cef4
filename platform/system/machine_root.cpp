/*
 * Holds the chosen root under a mutex and returns copies, so a later SetMachineRoot leaves paths
 * already handed out unchanged. With none chosen, each call asks SpoolStoreRoot again.
 */
#include "platform/system/machine_root.h"

#include <mutex>

#include "platform/spool/store_paths.h"

namespace {

std::mutex rootLock;
std::filesystem::path chosenRoot;

}  // namespace

void SetMachineRoot(std::filesystem::path root) {
    std::lock_guard guard(rootLock);
    chosenRoot = std::move(root);
}

std::filesystem::path MachineRoot() {
    std::lock_guard guard(rootLock);
    return chosenRoot.empty() ? SpoolStoreRoot() : chosenRoot;
}

std::filesystem::path SystemSettingsFolder() {
    return MachineRoot() / "system";
}
