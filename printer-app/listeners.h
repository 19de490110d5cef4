// Where the server listens: by default on the loopback address of both
// families, 127.0.0.1 and ::1, so that every local client reaches it
// whichever "localhost" resolves to; a server that cannot have both does
// not start (another program on one of them would take that family's
// clients without anyone noticing).
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

inline constexpr char kLoopbackHost[] = "localhost";

// Listens on `host` at the system's port: both loopback addresses for
// "localhost", else every address of `host`. False, with why, when one of
// them cannot be had.
bool AddNetworkListeners(pappl_system_t* system, const std::string& host, std::string& error);

// The host names the server serves when it listens on `host`: localhost,
// the loopback addresses, `host` and the system's host name.
std::vector<std::string> ServedHostNames(pappl_system_t* system, const std::string& host);
