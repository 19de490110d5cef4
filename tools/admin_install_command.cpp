// svr47 admin install, restart and os-version: the package's setup played
// into the store, the machine's restart (the delete-at-restart schedule), and
// the operating-system version the machine reports.
#include <iostream>

#include "platform/files/restart_schedule.h"
#include "platform/system/machine_root.h"
#include "platform/system/os_version.h"
#include "platform/system/shutdown.h"
#include "tools/admin_extension.h"
#include "tools/package_install.h"

namespace {

class InstallCommand : public AdminExtension {
  public:
    CLI::App* Add(CLI::App& admin) override {
        auto* command = admin.add_subcommand(
            "install", "install the TREMONTANE SVR47D package as its setup would");
        command->add_option("--from", sources_,
                            "folder of the package's files (repeat; default: the driver folder "
                            "of this build)");
        command->add_option("--printer", options_.printers, "add a printer of the model (repeat)");
        command->add_option("--port", options_.port, "port of the printers")->default_val("USB001");
        return command;
    }

    int Run(StoreSpooler& store) override {
        SetMachineRoot(store.Root());
        if (sources_.empty()) sources_.push_back(SVR47_DEFAULT_DRIVER_DIR);
        for (const auto& s : sources_) options_.sources.emplace_back(s);
        PackageInstallResult result = InstallPackage(store, options_);
        for (const auto& line : result.lines) std::cout << "installed " << line << "\n";
        if (!result.ok) {
            std::cerr << "svr47 admin: cannot install the package: " << result.error << "\n";
            return 1;
        }
        return 0;
    }

  private:
    std::vector<std::string> sources_;
    PackageInstallOptions options_;
};

class RestartCommand : public AdminExtension {
  public:
    CLI::App* Add(CLI::App& admin) override {
        return admin.add_subcommand(
            "restart", "restart the machine: carry out the delete-at-restart schedule");
    }

    int Run(StoreSpooler& store) override {
        SetMachineRoot(store.Root());
        for (const auto& request : RecordedRestartRequests()) {
            std::cout << "restart requested by "
                      << (request.program.empty() ? "?" : request.program) << " (flags "
                      << request.flags << ", reason " << request.reason << ")\n";
        }
        RestartOutcome outcome = CarryOutPendingDeletions();
        int failures = 0;
        for (const auto& done : outcome.deletions) {
            if (done.result == ERROR_SUCCESS) {
                std::cout << "deleted " << done.path << "\n";
            } else {
                ++failures;
                std::cout << "kept " << done.path << " (error " << done.result << ")\n";
            }
        }
        if (!outcome.problem.empty()) {
            std::cerr << "svr47 admin: cannot carry out the delete-at-restart schedule: "
                      << outcome.problem << "\n";
            return 1;
        }
        ClearRestartRequests();
        std::cout << "restarted\n";
        return failures ? 1 : 0;
    }
};

class OsVersionCommand : public AdminExtension {
  public:
    CLI::App* Add(CLI::App& admin) override {
        auto* command = admin.add_subcommand(
            "os-version", "show or set the operating-system version the machine reports");
        command->add_option("--platform", platform_, "1: the Windows 9x family, 2: NT");
        command->add_option("--major", major_, "major version");
        command->add_option("--minor", minor_, "minor version");
        command->add_option("--build", build_, "build number");
        command->add_option("--service-pack", servicePack_, "service-pack text");
        command->add_option("--readable", readable_, "false: the version cannot be read");
        command->add_option("--extended", extended_, "false: only the basic record is filled");
        return command;
    }

    int Run(StoreSpooler& store) override {
        SetMachineRoot(store.Root());
        OsVersionSettings settings;
        std::string error;
        if (!LoadOsVersionSettings(settings, error)) {
            std::cerr << "svr47 admin: " << error << "\n";
            return 1;
        }
        bool change =
            platform_ || major_ || minor_ || build_ || servicePack_ || readable_ || extended_;
        settings.platformId = platform_.value_or(settings.platformId);
        settings.major = major_.value_or(settings.major);
        settings.minor = minor_.value_or(settings.minor);
        settings.build = build_.value_or(settings.build);
        settings.servicePack = servicePack_.value_or(settings.servicePack);
        settings.readable = readable_.value_or(settings.readable);
        settings.extended = extended_.value_or(settings.extended);
        if (settings.servicePack.size() >= 128) {
            std::cerr << "svr47 admin: the service-pack text is longer than 127 characters\n";
            return 2;
        }
        if (change && !SaveOsVersionSettings(settings, error)) {
            std::cerr << "svr47 admin: " << error << "\n";
            return 1;
        }
        std::cout << "platform " << settings.platformId << ", version " << settings.major << "."
                  << settings.minor << "." << settings.build << ", service pack \""
                  << settings.servicePack << "\"" << (settings.readable ? "" : ", unreadable")
                  << (settings.extended ? "" : ", basic record only") << "\n";
        return 0;
    }

  private:
    std::optional<DWORD> platform_, major_, minor_, build_;
    std::optional<std::string> servicePack_;
    std::optional<bool> readable_, extended_;
};

}  // namespace

SVR47_ADMIN_EXTENSION(InstallCommand);
SVR47_ADMIN_EXTENSION(RestartCommand);
SVR47_ADMIN_EXTENSION(OsVersionCommand);
