// svr47 admin install, restart and os-version: the package's setup played
// into the store, the machine's restart (the delete-at-restart schedule), and
// the operating-system version the machine reports.
#include <iostream>

#include "platform/files/restart_schedule.h"
#include "platform/system/machine_root.h"
#include "platform/system/os_version.h"
#include "platform/system/shutdown.h"
#include "tools/admin_subcommand.h"
#include "tools/package_install.h"
#include "tools/usage_error.h"

namespace {

// Plays the package's setup, a machine restart and changes to the reported operating-system
// version against the store named by --root. Each run function first points the machine root at
// the store's root, because the schedule, restart and version calls that follow take no store
// argument. InstallOptions and OsVersionOptions bind the AdminArguments fields that RunInstall and
// RunOsVersion read after parsing; restart has no options. PrintOsVersion shows the settings as
// they stand after a change.
void PrintOsVersion(const OsVersionSettings& settings) {
    std::cout << "platform " << settings.platformId << ", version " << settings.major << "."
              << settings.minor << "." << settings.build << ", service pack \""
              << settings.servicePack << "\"" << (settings.readable ? "" : ", unreadable")
              << (settings.extended ? "" : ", basic record only") << "\n";
}

}  // namespace

void InstallOptions(CLI::App& command, AdminArguments& a) {
    command.add_option("--from", a.sources,
                       "folder of the package's files (repeat; default: the driver folder "
                       "of this build)");
    command.add_option("--printer", a.install.printers, "add a printer of the model (repeat)");
    command.add_option("--port", a.install.port, "port of the printers")->default_val("USB001");
}

int RunInstall(StoreSpooler& store, AdminArguments& a) {
    SetMachineRoot(store.Root());
    // The default folder applies only when no --from was given; it is not added to folders the
    // user names.
    if (a.sources.empty()) a.sources.push_back(SVR47_DEFAULT_DRIVER_DIR);
    for (const auto& s : a.sources) a.install.sources.emplace_back(s);
    PackageInstallResult result = InstallPackage(store, a.install);
    // Printed before `ok` is looked at, so a failed install still shows the lines it returned.
    for (const auto& line : result.lines) std::cout << "installed " << line << "\n";
    if (!result.ok) {
        std::cerr << "svr47 admin: cannot install the package: " << result.error << "\n";
        return 1;
    }
    return 0;
}

int RunRestart(StoreSpooler& store, AdminArguments&) {
    SetMachineRoot(store.Root());
    for (const auto& request : RecordedRestartRequests()) {
        std::cout << "restart requested by " << (request.program.empty() ? "?" : request.program)
                  << " (flags " << request.flags << ", reason " << request.reason << ")\n";
    }
    RestartOutcome outcome = CarryOutPendingDeletions();
    int failures = 0;
    for (const auto& done : outcome.deletions) {
        if (done.result == ERROR_SUCCESS) {
            std::cout << "deleted " << done.path << "\n";
        } else {
            // A file that could not be deleted is counted and reported as kept, and the loop goes
            // on to the remaining ones.
            ++failures;
            std::cout << "kept " << done.path << " (error " << done.result << ")\n";
        }
    }
    // A problem with the schedule itself returns before the requests are cleared, so they stay
    // recorded.
    if (!outcome.problem.empty()) {
        std::cerr << "svr47 admin: cannot carry out the delete-at-restart schedule: "
                  << outcome.problem << "\n";
        return 1;
    }
    // Kept files do not stop the restart: the requests are cleared and "restarted" is printed, but
    // the exit status is 1.
    ClearRestartRequests();
    std::cout << "restarted\n";
    return failures ? 1 : 0;
}

void OsVersionOptions(CLI::App& command, AdminArguments& a) {
    command.add_option("--platform", a.platform, "1: the Windows 9x family, 2: NT");
    command.add_option("--major", a.major, "major version");
    command.add_option("--minor", a.minor, "minor version");
    command.add_option("--build", a.build, "build number");
    command.add_option("--service-pack", a.servicePack, "service-pack text");
    command.add_option("--readable", a.readable, "false: the version cannot be read");
    command.add_option("--extended", a.extended, "false: only the basic record is filled");
}

int RunOsVersion(StoreSpooler& store, AdminArguments& a) {
    SetMachineRoot(store.Root());
    OsVersionSettings settings;
    std::string error;
    if (!LoadOsVersionSettings(settings, error)) {
        std::cerr << "svr47 admin: " << error << "\n";
        return 1;
    }
    // Without options the command only shows the settings. An option that repeats the current
    // value still counts as a change and is saved.
    const bool change =
        a.platform || a.major || a.minor || a.build || a.servicePack || a.readable || a.extended;
    // From here on each given option replaces the loaded value and the rest keep theirs, so
    // --minor 1 alone turns 5.0 into 5.1.
    settings.platformId = a.platform.value_or(settings.platformId);
    settings.major = a.major.value_or(settings.major);
    settings.minor = a.minor.value_or(settings.minor);
    settings.build = a.build.value_or(settings.build);
    settings.servicePack = a.servicePack.value_or(settings.servicePack);
    settings.readable = a.readable.value_or(settings.readable);
    settings.extended = a.extended.value_or(settings.extended);
    // Checked after merging and before saving: 127 bytes pass, 128 are refused, and nothing is
    // written.
    if (settings.servicePack.size() >= 128) {
        std::cerr << "svr47 admin: the service-pack text is longer than 127 characters\n";
        return kUsageExitStatus;
    }
    if (change && !SaveOsVersionSettings(settings, error)) {
        std::cerr << "svr47 admin: " << error << "\n";
        return 1;
    }
    PrintOsVersion(settings);
    return 0;
}
