// The subcommands of `svr47 admin` as one table of {name, help, options,
// run}: each entry's options fill the fields of AdminArguments it reads, and
// its run carries the subcommand out on the store named by --root.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/spool/store_spooler.h"
#include "tools/package_install.h"

// What the options of every subcommand fill; only the chosen one's are read.
struct AdminArguments {
    std::string name, driver, port, monitor, file, environment, document, valueName, hex;
    std::optional<DWORD> version;
    DWORD versionToAdd = 3;
    std::vector<std::string> files, statusWords;
    std::vector<std::uint32_t> words32;
    DWORD job = 0;
    // install
    std::vector<std::string> sources;
    PackageInstallOptions install;
    // os-version
    std::optional<DWORD> platform, major, minor, build;
    std::optional<std::string> servicePack;
    std::optional<bool> readable, extended;
};

struct AdminSubcommand {
    const char* name;
    const char* help;
    // Adds the subcommand's options; null for a subcommand without any.
    void (*options)(CLI::App& command, AdminArguments& arguments);
    // The exit status.
    int (*run)(StoreSpooler& store, AdminArguments& arguments);
};

// The package's setup, the machine's restart and its operating-system
// version (admin_install_command.cpp).
void InstallOptions(CLI::App& command, AdminArguments& arguments);
int RunInstall(StoreSpooler& store, AdminArguments& arguments);
int RunRestart(StoreSpooler& store, AdminArguments& arguments);
void OsVersionOptions(CLI::App& command, AdminArguments& arguments);
int RunOsVersion(StoreSpooler& store, AdminArguments& arguments);
