// Who may change the server and its printers: the owner (the account the
// server runs as) and, when one is named, the members of the admin group.
// Printing is open to every local client.
//
// A browser or IPP client proves who it is with a user name and password
// (HTTP Basic), checked by PAM with the server's auth service; the
// sub-commands on the owner's own control socket need none (see
// control_socket.h). Every operation PAPPL guards for administration (the
// web interface's settings, add and delete pages, Create-Printer,
// Delete-Printer, Set-Printer-Attributes, Pause-Printer, ...) asks here,
// and so do the driver settings.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

struct AdminAccess {
    uid_t owner = 0;
    std::string pamService;
    std::string adminGroup;  // empty: the owner alone
    gid_t adminGid = static_cast<gid_t>(-1);
    // The group PAPPL holds as its admin group: the admin group, or when
    // there is none the owner's own group, only so that PAPPL's question
    // for an administrator can be told from its question for a printer's
    // print group (PAPPL names no group for a printer open to everyone).
    std::string papplGroup;
};

// The server's access: PAM authentication with `pamService` (PAPPL's auth
// service, given to papplSystemCreate), `adminGroup` (may be empty) as
// PAPPL's admin group. Call after the state is loaded (the state holds an
// admin group of its own). False, with why, when the group does not exist.
bool SetUpAdminAccess(pappl_system_t* system, const std::string& adminGroup, AdminAccess& access,
                      std::string& error);

// Whether a request for a printer's page of PAPPL's web interface goes on
// (see pappl_workarounds.cpp): a form sent from it needs an administrator
// (PAPPL 1.3.1's page acts on its forms without asking who sent them);
// when not, the answer asks for credentials.
bool MayUsePrinterPage(pappl_client_t* client);

// Whether a printer of `client`'s request has no print group of its own.
bool PrinterIsOpenToEveryone(pappl_client_t* client);

// Whether the client may print, or act on the job its request names (see
// pappl_workarounds.cpp): everyone may print and act on their own jobs,
// another user's job is the administrator's; when not, the answer says so.
// PAPPL 1.3.1, once credentials are set up, asks every client for them even
// where a printer is open to everyone (and a client of another machine for
// an encrypted connection first), and knows a user only from credentials.
bool MayPrint(pappl_client_t* client);
