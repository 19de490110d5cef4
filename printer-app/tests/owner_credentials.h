// Passwords for the servers the tests start, without touching the machine's
// accounts: the server runs in a mount namespace of its own whose
// /etc/pam.d holds only the application's PAM service, and that service
// checks each name and password against a list of the test's (a script run
// by pam_exec). The owner (the user running the tests, root in CI) has a
// password there, and so may others.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class OwnerCredentials {
  public:
    // Whether the tests can run a server this way (they need root for the
    // namespace, and to act as another user).
    static bool Available() { return geteuid() == 0; }

    static std::string OwnerName() {
        passwd* entry = getpwuid(getuid());
        return entry ? entry->pw_name : "root";
    }

    // Writes the service and its list under `folder`; `others` are further
    // accounts the service takes (name to password).
    explicit OwnerCredentials(const std::filesystem::path& folder,
                              const std::map<std::string, std::string>& others = {})
        : folder_(folder) {
        std::filesystem::create_directories(folder / "pam.d");
        std::map<std::string, std::string> accounts = others;
        accounts[OwnerName()] = kOwnerPassword;
        std::ofstream check(Check());
        check << "#!/bin/sh\n"
                 "# PAM_USER's password arrives on standard input, ended by a null byte.\n"
                 "password=$(tr -d '\\000')\n"
                 "case \"$PAM_USER:$password\" in\n";
        for (const auto& [name, password] : accounts)
            check << "  '" << name << ":" << password << "') exit 0 ;;\n";
        check << "esac\nexit 1\n";
        check.close();
        chmod(Check().c_str(), 0755);
        std::ofstream(folder / "pam.d/svr47-printer-app")
            << "auth required pam_exec.so expose_authtok quiet " << Check().string() << "\n"
            << "account required pam_permit.so\n";
    }

    // The command line that runs `arguments` (a server) with this service.
    std::vector<std::string> Wrap(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line{"/usr/bin/unshare",
                                      "--mount",
                                      "--",
                                      "/bin/sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/pam.d && exec \"$@\"",
                                      (folder_ / "pam.d").string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    // "user:password@" for a URI of the owner's.
    static std::string OwnerUserInfo() { return OwnerName() + ":" + kOwnerPassword + "@"; }
    static std::string OwnerPassword() { return kOwnerPassword; }

  private:
    static constexpr char kOwnerPassword[] = "owner-secret";
    std::filesystem::path Check() const { return folder_ / "check-password"; }
    std::filesystem::path folder_;
};
