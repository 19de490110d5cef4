// Passwords for the servers the tests start, without touching the machine's
// accounts: the server runs in a mount namespace of its own whose
// /etc/pam.d holds only the application's PAM service and whose
// /etc/shadow holds only the test's accounts, checked by pam_unix. The owner
// (the user running the tests, root in CI) has a password there, and so may
// others. pam_unix run by root reads the shadow file itself; a module that
// forks (pam_exec) would fork the many-threaded server, and the sanitizer's
// allocator does not survive a fork while another thread holds its lock.
#pragma once

#include <crypt.h>
#include <cups/cups.h>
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
        std::ofstream shadow(Shadow());
        for (const auto& [name, password] : accounts)
            shadow << name << ":" << crypt(password.c_str(), kSalt) << ":19000:0:99999:7:::\n";
        shadow.close();
        chmod(Shadow().c_str(), 0600);
        std::ofstream(folder / "pam.d/svr47-printer-app") << "auth required pam_unix.so nodelay\n"
                                                          << "account required pam_permit.so\n";
    }

    // The command line that runs `arguments` (a server) with this service.
    std::vector<std::string> Wrap(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line{"/usr/bin/unshare",
                                      "--mount",
                                      "--",
                                      "/bin/sh",
                                      "-c",
                                      "mount --bind \"$0\" /etc/pam.d && "
                                      "mount --bind \"$1\" /etc/shadow && shift && exec \"$@\"",
                                      (folder_ / "pam.d").string(),
                                      Shadow().string()};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    // "user:password@" for a URI of the owner's.
    static std::string OwnerUserInfo() { return OwnerName() + ":" + kOwnerPassword + "@"; }
    static std::string OwnerPassword() { return kOwnerPassword; }
    // The owner's name and password as an HTTP Basic authorization.
    static std::string OwnerBasic() {
        const std::string pair = OwnerName() + ":" + kOwnerPassword;
        char encoded[256];
        httpEncode64_2(encoded, sizeof encoded, pair.data(), static_cast<int>(pair.size()));
        return encoded;
    }

  private:
    static constexpr char kOwnerPassword[] = "owner-secret";
    static constexpr char kSalt[] = "$6$svr47test$";
    std::filesystem::path Shadow() const { return folder_ / "shadow"; }
    std::filesystem::path folder_;
};
