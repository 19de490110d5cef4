#include "printer-app/host_check.h"

#include <sys/socket.h>

#include <algorithm>

namespace {

// A Host PAPPL refuses: no digit or bracket first, not "localhost", not the
// system's host, no ".local".
constexpr char kRefusedHost[] = "refused.invalid";

struct ServedHosts {
    pappl_system_t* system = nullptr;
    std::vector<std::string> names;
    int port = 0;
};

ServedHosts served;

}  // namespace

bool IsServedHost(const std::string& host, const std::vector<std::string>& names, int port) {
    auto colon = host.rfind(':');
    if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(port)) return false;
    std::string name = host.substr(0, colon);
    return std::find(names.begin(), names.end(), name) != names.end();
}

void ServeOnlyHosts(pappl_system_t* system, std::vector<std::string> names) {
    served.names = std::move(names);
    served.port = papplSystemGetHostPort(system);
    served.system = system;
}

const char* HostAsServed(http_t* http, const char* host) {
    if (!served.system || !host || !*host) return host;
    // The sub-commands on the local socket name "localhost" without a port.
    if (httpAddrFamily(httpGetAddress(http)) == AF_LOCAL) return host;
    if (IsServedHost(host, served.names, served.port)) return host;
    // PAPPL reads the field twice for each request: one line is enough.
    thread_local const http_t* logged = nullptr;
    if (logged != http) {
        papplLog(served.system, PAPPL_LOGLEVEL_WARN, "Refused a request for host '%s'.", host);
        logged = http;
    }
    return kRefusedHost;
}
