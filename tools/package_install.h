// What the package's setup leaves on a Windows machine, played into the
// local spool store: the driver files in their folders, the system's copy of
// the INF file (oem<N>.inf with its precompiled oem<N>.pnf), the language
// monitor with its registry key, the driver, the install folder, and the
// printers asked for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/spool/store_spooler.h"

struct PackageInstallOptions {
    // Folders searched for the files to copy (a DLL also as lib<NAME>.so);
    // a file found nowhere is written as a short placeholder text.
    std::vector<std::filesystem::path> sources;
    std::vector<std::string> printers;
    std::string port = "USB001";
};

struct PackageInstallResult {
    bool ok = false;
    std::string error;               // why it failed
    std::vector<std::string> lines;  // what was done, for the person
};

// The store's folder must be the machine root (SetMachineRoot).
PackageInstallResult InstallPackage(StoreSpooler& store, const PackageInstallOptions& options);

// The text of the package's INF file.
const char* PackageInfText();
