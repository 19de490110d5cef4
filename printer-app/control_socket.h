// The control socket: the local socket through which the sub-commands
// (add, submit, status, shutdown, ...) reach the server of a state folder.
// Each state folder has its own, in its `run` folder (or, when that path is
// too long for a socket, in a folder of its own under $XDG_RUNTIME_DIR),
// and the folder is the owner's alone (mode 0700): two servers with
// different state folders never share one, and no other user reaches it.
//
// PAPPL 1.3.1 chooses the socket's path in its main loop, for the server
// and the sub-commands alike, and its rule knows no state folder: root's
// socket is /run/NAME.sock (or $SNAP_COMMON/NAME.sock), another user's
// $TMPDIR/NAMEuid.sock (or /tmp). The program steers that rule before the
// main loop starts by pointing the variable it reads at the folder chosen
// here.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// The state folder when the command line names none: $SVR47_PRINTER_APP_STATE,
// or svr47-printer-app in $XDG_STATE_HOME (by default ~/.local/state).
std::filesystem::path DefaultStateFolder();

// Chooses the control socket of the state folder the command line names (or
// the default one), makes its folder, and steers PAPPL to it. A sub-command
// other than `server` loses its `-o state-folder` (PAPPL would send it on as
// a printer or job attribute) and passes it on in the environment, so that
// a server PAPPL starts for it keeps the same state folder. `arguments`
// ends with a null pointer. False, with why, when there is no folder the
// socket can safely live in.
bool PrepareControlSocket(std::vector<char*>& arguments, std::string& error);

// The control socket's path, once PrepareControlSocket has chosen it.
std::filesystem::path ControlSocketPath();

// Whether a server answers on the control socket (a file left by a server
// that was killed does not answer).
bool ControlSocketAnswers();

// From now on, a connection to the control socket from any user but
// `owner` is refused: PAPPL 1.3.1 lets every connection on a local socket
// administer the server without asking who it is. The folder keeps other
// users from the socket; this holds even when it is opened to them.
void AdmitOnlyOwnerOnControlSocket(uid_t owner);

// Whether the server takes a connection just accepted (see
// pappl_workarounds.cpp): any over the network, on the control socket only
// the owner's.
bool AdmitsConnection(http_t* http);
