// The folder that holds this machine's state beside the spool store: the
// files of drive C (with the Windows folder), the registry keys and the
// system settings. It is the spool store's folder unless a host or a test
// names another one.
#pragma once

#include <filesystem>

// An empty path goes back to the spool store's folder.
void SetMachineRoot(std::filesystem::path root);
std::filesystem::path MachineRoot();
// The folder of the system settings and records (version, restart requests,
// the delete-at-restart schedule).
std::filesystem::path SystemSettingsFolder();
