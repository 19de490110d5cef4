// The names a request may give as its Host: those the server serves
// (localhost, the loopback addresses, the host names it was given), each
// with the server's port. A page of another site whose name was made to
// lead here (DNS rebinding) names its own host, and is refused.
//
// PAPPL 1.3.1 takes any Host that starts with a digit (so
// "127.0.0.1.evil.example"), contains ".local", or names the system's host
// at any port.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

// Whether `host` (a Host field: name and port) is one of `names` at `port`
// (IPv6 addresses in brackets).
bool IsServedHost(const std::string& host, const std::vector<std::string>& names, int port);

// From now on PAPPL refuses (400 Bad Request) every request over the
// network whose Host is not one of `names` at the system's port.
void ServeOnlyHosts(pappl_system_t* system, std::vector<std::string> names);

// The Host field of a request as PAPPL is to read it (see
// pappl_workarounds.cpp): as sent when the server serves it, else a name
// PAPPL's own check refuses.
const char* HostAsServed(http_t* http, const char* host);
