// A user name and password checked by PAM: the service's authentication and
// account stacks, as a login would be.
#pragma once

#include <string>

// Whether `service` takes `password` for `user` (and the account may be
// used now); `remoteHost` names where the request came from. `why` says
// what PAM answered when it did not.
bool PamAccepts(const std::string& service, const std::string& user, const std::string& password,
                const std::string& remoteHost, std::string& why);
