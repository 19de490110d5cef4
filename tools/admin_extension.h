// Subcommands of `svr47 admin` that live in their own files. Each registers a
// maker with SVR47_ADMIN_EXTENSION; the admin command adds every extension's
// subcommand to its parser and runs the one that was chosen against the
// store named by --root.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

#include "platform/spool/store_spooler.h"

class AdminExtension {
  public:
    virtual ~AdminExtension() = default;
    // Adds the subcommand (with its options) to the admin parser.
    virtual CLI::App* Add(CLI::App& admin) = 0;
    virtual int Run(StoreSpooler& store) = 0;
};

using AdminExtensionMaker = std::unique_ptr<AdminExtension> (*)();
void RegisterAdminExtension(AdminExtensionMaker maker);
std::vector<std::unique_ptr<AdminExtension>> MakeAdminExtensions();

// Adds every extension to `admin`; after parsing, RunChosenAdminExtension runs
// the chosen one (true, with its exit code) or returns false.
struct AdminExtensions {
    std::vector<std::unique_ptr<AdminExtension>> extensions;
    std::vector<CLI::App*> commands;
};
AdminExtensions AddAdminExtensions(CLI::App& admin);
bool RunChosenAdminExtension(AdminExtensions& added, StoreSpooler& store, int& code);

#define SVR47_ADMIN_EXTENSION(type)                                                     \
    static const bool registered_admin_##type =                                         \
        (RegisterAdminExtension(                                                        \
             [] { return std::unique_ptr<AdminExtension>(std::make_unique<type>()); }), \
         true)
