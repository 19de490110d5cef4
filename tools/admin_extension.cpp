/*
 * Keeps one process-wide list of maker functions and turns it into live subcommand objects for a
 * parser. Adding builds two parallel vectors, so index i means the same extension in both, and the
 * run step relies on that after parsing.
 */
#include "tools/admin_extension.h"

namespace {

// The list is built on first use, so static initialisers in other source files can register in
// whatever order they run.
std::vector<AdminExtensionMaker>& Makers() {
    static std::vector<AdminExtensionMaker> makers;
    return makers;
}

}  // namespace

void RegisterAdminExtension(AdminExtensionMaker maker) {
    Makers().push_back(maker);
}

std::vector<std::unique_ptr<AdminExtension>> MakeAdminExtensions() {
    std::vector<std::unique_ptr<AdminExtension>> extensions;
    for (AdminExtensionMaker maker : Makers()) extensions.push_back(maker());
    return extensions;
}

AdminExtensions AddAdminExtensions(CLI::App& admin) {
    AdminExtensions added{MakeAdminExtensions(), {}};
    for (auto& extension : added.extensions) added.commands.push_back(extension->Add(admin));
    return added;
}

bool RunChosenAdminExtension(AdminExtensions& added, StoreSpooler& store, int& code) {
    // A null command is skipped, and code keeps its old value when false is returned.
    for (std::size_t i = 0; i < added.extensions.size(); ++i) {
        if (added.commands[i] && added.commands[i]->parsed()) {
            code = added.extensions[i]->Run(store);
            return true;
        }
    }
    return false;
}
