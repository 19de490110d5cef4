#include "printer-app/control_socket.h"

#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr char kStateOption[] = "state-folder";
// Carries the state folder to a server that PAPPL starts for a sub-command.
constexpr char kStateVariable[] = "SVR47_PRINTER_APP_STATE";
constexpr char kRunFolder[] = "run";
constexpr char kServerCommand[] = "server";
// The options of PAPPL's main loop that take the next argument as value.
constexpr char kValueFlags[] = "dhjmnotuv";

fs::path chosenSocket;
uid_t admittedUser = static_cast<uid_t>(-1);
bool admitOnlyOwner = false;

// PAPPL names the socket after the program as it was called.
std::string ProgramName(const char* argument0) {
    const char* slash = std::strrchr(argument0, '/');
    return slash ? slash + 1 : argument0;
}

// PAPPL 1.3.1's names: root's socket is NAME.sock, another user's
// NAMEuid.sock.
std::string SocketName(const std::string& program) {
    uid_t uid = getuid();
    return uid == 0 ? program + ".sock" : program + std::to_string(uid) + ".sock";
}

bool FitsSocketAddress(const fs::path& path) {
    return path.native().size() < sizeof(sockaddr_un{}.sun_path);
}

std::string Fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
    return hex;
}

// The state folder's own run folder, or a folder named after the state
// folder under $XDG_RUNTIME_DIR when the socket's path would not fit.
std::optional<fs::path> SocketFolder(const fs::path& stateFolder, const std::string& name) {
    fs::path own = stateFolder / kRunFolder;
    if (FitsSocketAddress(own / name)) return own;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    fs::path shared = fs::path(runtime) / ("svr47-printer-app-" + Fnv1a(stateFolder.string()));
    if (FitsSocketAddress(shared / name)) return shared;
    return std::nullopt;
}

// Makes the folder (mode 0700) or checks the one there: a folder of this
// user's, not a link, open to no one else.
bool MakePrivateFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
        error = "cannot make the control socket's folder " + folder.string() + ": " +
                std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        error = "the control socket's folder " + folder.string() +
                " is not a folder of this user's own";
        return false;
    }
    if ((info.st_mode & 07777) != S_IRWXU && chmod(folder.c_str(), S_IRWXU) != 0) {
        error = "cannot close the control socket's folder " + folder.string() +
                " to other users: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Points PAPPL's rule for the socket's path at `folder`.
bool SteerPappl(const fs::path& folder) {
    const char* variable = getuid() == 0 ? "SNAP_COMMON" : "TMPDIR";
    return setenv(variable, folder.c_str(), 1) == 0;
}

struct StateOption {
    std::size_t argument = 0;  // the index of the -o value holding it
    std::string folder;
};

// The value of state-folder in an -o value ("name=value name=value ..."),
// and the other options of the value in `rest`.
std::optional<std::string> StateFolderIn(const char* value, std::string& rest) {
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(value, 0, &options);
    std::optional<std::string> found;
    std::string others;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(options[i].name, kStateOption) == 0) {
            found = options[i].value;
            continue;
        }
        if (!others.empty()) others += ' ';
        others += std::string(options[i].name) + "='" + options[i].value + "'";
    }
    cupsFreeOptions(count, options);
    if (found) rest = others;
    return found;
}

// The sub-command and where the command line names the state folder, read
// the way PAPPL's main loop reads its arguments.
struct CommandLine {
    std::string subcommand;
    bool onlyTells = false;  // --help, --version: no server is reached
    std::optional<StateOption> state;
    std::string rest;  // the -o value without state-folder
};

CommandLine ReadCommandLine(const std::vector<char*>& arguments) {
    CommandLine line;
    for (std::size_t i = 1; i < arguments.size() && arguments[i]; ++i) {
        const char* argument = arguments[i];
        if (std::strcmp(argument, "--") == 0) break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
            line.onlyTells = true;
        }
        if (argument[0] != '-' || argument[1] == '\0') {
            if (line.subcommand.empty()) line.subcommand = argument;
            continue;
        }
        for (const char* flag = argument + 1; *flag; ++flag) {
            if (!std::strchr(kValueFlags, *flag)) continue;
            if (i + 1 >= arguments.size() || !arguments[i + 1]) break;
            ++i;
            std::string rest;
            if (*flag == 'o') {
                if (auto folder = StateFolderIn(arguments[i], rest)) {
                    line.state = StateOption{i, *folder};
                    line.rest = rest;
                }
            }
        }
    }
    return line;
}

// A sub-command's state folder goes to the environment, and its -o with it.
void MoveStateOptionToEnvironment(std::vector<char*>& arguments, const CommandLine& line) {
    static std::string rest;
    setenv(kStateVariable, line.state->folder.c_str(), 1);
    std::size_t at = line.state->argument;
    if (line.rest.empty() && std::strcmp(arguments[at - 1], "-o") == 0) {
        arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(at - 1),
                        arguments.begin() + static_cast<std::ptrdiff_t>(at + 1));
    } else {
        rest = line.rest;
        arguments[at] = rest.data();
    }
}

}  // namespace

fs::path DefaultStateFolder() {
    if (const char* named = std::getenv(kStateVariable); named && *named) return named;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        return fs::path(state) / "svr47-printer-app";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local/state/svr47-printer-app";
}

bool PrepareControlSocket(std::vector<char*>& arguments, std::string& error) {
    CommandLine line = ReadCommandLine(arguments);
    if (line.onlyTells) return true;
    fs::path folder = line.state ? fs::path(line.state->folder) : DefaultStateFolder();
    if (line.state && line.subcommand != kServerCommand) {
        MoveStateOptionToEnvironment(arguments, line);
    }
    std::error_code ec;
    fs::path state = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) state = fs::absolute(folder, ec).lexically_normal();
    std::string name = SocketName(ProgramName(arguments[0]));
    std::optional<fs::path> socketFolder = SocketFolder(state, name);
    if (!socketFolder) {
        error = "the state folder " + state.string() +
                " is too long a path for the control socket: choose a shorter one, or set "
                "XDG_RUNTIME_DIR";
        return false;
    }
    if (!MakePrivateFolder(*socketFolder, error)) return false;
    chosenSocket = *socketFolder / name;
    if (!SteerPappl(*socketFolder)) {
        error = std::string("cannot set the environment: ") + std::strerror(errno);
        return false;
    }
    return true;
}

fs::path ControlSocketPath() {
    return chosenSocket;
}

bool ControlSocketAnswers() {
    int fd = socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_LOCAL;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", chosenSocket.c_str());
    bool answers = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

void AdmitOnlyOwnerOnControlSocket(uid_t owner) {
    admittedUser = owner;
    admitOnlyOwner = true;
}

bool AdmitsConnection(http_t* http) {
    if (!admitOnlyOwner || httpAddrFamily(httpGetAddress(http)) != AF_LOCAL) return true;
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(httpGetFd(http), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == admittedUser;
}
