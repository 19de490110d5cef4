// Purge47: removes the TREMONTANE SVR47D printer package from the machine of
// the local spool store. Without arguments it shows its dialog; with
// --unattended it runs once and prints its message.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "common/package_version.h"
#include "platform/module/module.h"
#include "platform/spool/scoped_spooler.h"
#include "platform/spool/store_spooler.h"
#include "platform/view/view_option.h"
#include "platform/window/framework.h"
#include "uninstall/unattended.h"
#include "uninstall/uninstall_app.h"
#include "uninstall/uninstall_resources.h"

SVR47_PACKAGE_VERSION_RECORD();

int main(int argc, char** argv) {
    CLI::App cli{
        "Removes the TREMONTANE SVR47D printer package (printers, driver, language "
        "monitor, files, INF files and install folder) from the local spool store."};
    bool unattended = false;
    std::string restart = "no";
    auto* unattendedFlag =
        cli.add_flag("--unattended", unattended,
                     "run the uninstall once without the dialog and print its message "
                     "(exit 0 success, 1 failure, 2 jobs queued)");
    // The check limits the value to yes or no, so the comparison below can treat anything but yes
    // as No. The needs call makes --restart without --unattended a parse error.
    cli.add_option("--restart", restart, "with --unattended: request the restart when asked")
        ->check(CLI::IsMember({"yes", "no"}))
        ->needs(unattendedFlag);
    bool view = false;
    AddViewOption(cli, view);
    CLI11_PARSE(cli, argc, argv);
    StartedView started = StartRequestedView(view, stdout, stderr);
    if (started.failed) return 1;

    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The link names the running binary itself, however it was called; argv[0] stands in only when
    // the link cannot be read. The module is created with this path, and message boxes are
    // captioned with the program file's name, such as Purge47.
    if (ec) program = argv[0];
    HMODULE module = CreateTableModule(UninstallResourceTable(), program);
    SetInstanceModule(module);
    // Declared in main's own scope, not in a branch, so that it outlives the unattended run or the
    // dialog that works on it.
    ScopedSpooler spooler(std::make_unique<StoreSpooler>());

    int code;
    if (unattended) {
        code = RunUnattended(restart == "yes" ? RestartChoice::Yes : RestartChoice::No, stdout);
    } else {
        CUninstallApp app;
        code = app.RunMain();
    }
    return code;
}
