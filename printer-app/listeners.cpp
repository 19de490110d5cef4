#include "printer-app/listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct Loopback {
    const char* address;      // as PAPPL takes it, and as a Host field names it
    const char* bindAddress;  // as the system takes it
};
// PAPPL 1.3.1 listens on a name's IPv6 addresses only when it could not
// listen on its IPv4 ones: each family is added on its own.
constexpr Loopback kLoopbacks[] = {{"127.0.0.1", "127.0.0.1"}, {"[::1]", "::1"}};

// Why `address` at `port` cannot be listened on, as the system says it.
std::string BindProblem(const char* address, int port) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        size = sizeof *v4;
    } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        size = sizeof *v6;
    } else {
        return "not an address";
    }
    int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (storage.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    std::string problem = bind(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0
                              ? "the address could not be listened on"
                              : std::strerror(errno);
    close(fd);
    return problem;
}

}  // namespace

bool AddNetworkListeners(pappl_system_t* system, const std::string& host, std::string& error) {
    if (host != kLoopbackHost) {
        if (papplSystemAddListeners(system, host.c_str())) return true;
        error =
            "cannot listen on " + host + " port " + std::to_string(papplSystemGetHostPort(system));
        return false;
    }
    for (const Loopback& loopback : kLoopbacks) {
        // Without a port of its own, the system takes the first it can have.
        const int port = papplSystemGetHostPort(system);
        if (!papplSystemAddListeners(system, loopback.address)) {
            error = std::string("cannot listen on ") + loopback.address + " port " +
                    std::to_string(port) + ": " + BindProblem(loopback.bindAddress, port);
            return false;
        }
    }
    return true;
}

std::vector<std::string> ServedHostNames(pappl_system_t* system, const std::string& host) {
    std::vector<std::string> names{kLoopbackHost};
    for (const Loopback& loopback : kLoopbacks) names.emplace_back(loopback.address);
    if (host != kLoopbackHost) {
        names.push_back(
            host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host);
    }
    char name[256];
    if (papplSystemGetHostName(system, name, sizeof name) && *name) names.emplace_back(name);
    return names;
}
