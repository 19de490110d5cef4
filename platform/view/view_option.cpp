/*
 * Turns the --view flag and the environment variable into a running view. AddViewOption only
 * registers the flag; once the command line is parsed, the caller hands the result to
 * StartRequestedView, which picks the address, starts the server, prints its address and may open
 * a browser. The caller owns the returned server. A failed browser start does not count as a
 * failure of the view.
 */
#include "platform/view/view_option.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

constexpr const char* kAddressVariable = "SVR47_UI_VIEW";
constexpr const char* kAnyLoopbackPort = "127.0.0.1:0";

bool DesktopPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no desktop.
        if (value && *value) return true;
    }
    return false;
}

// Starts the desktop's browser on the address; the view goes on without it
// when there is none.
void OpenInBrowser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The browser's messages go to /dev/null, so they do not mix with the program's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    int failed =
        posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return;
    // Waits for the child so that it does not stay behind as a zombie; the thread is detached so
    // that the program need not wait for it.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace

void AddViewOption(CLI::App& cli, bool& requested) {
    cli.add_flag("--view", requested,
                 "show the windows in a web browser: serves a page on the loopback address "
                 "(SVR47_UI_VIEW=127.0.0.1:PORT chooses the port) and prints its address");
}

StartedView StartRequestedView(bool requested, std::FILE* out, std::FILE* err) {
    StartedView started;
    const char* variable = std::getenv(kAddressVariable);
    bool fromVariable = variable && *variable;
    if (!requested && !fromVariable) return started;
    std::string text = fromVariable ? variable : kAnyLoopbackPort;
    auto address = ParseViewAddress(text);
    if (!address) {
        std::fprintf(err,
                     "%s: not a loopback address with a port in plain decimal "
                     "(127.0.0.1:PORT): %s\n",
                     kAddressVariable, text.c_str());
        started.failed = true;
        return started;
    }
    std::string error;
    started.server = ViewServer::Start(*address, &error);
    if (!started.server) {
        std::fprintf(err, "view: %s\n", error.c_str());
        started.failed = true;
        return started;
    }
    std::string url = started.server->Url();
    std::fprintf(out, "View: %s\n", url.c_str());
    // Output to a pipe or file is buffered, and without the flush a reader might not see the
    // address while the program runs.
    std::fflush(out);
    if (DesktopPresent()) OpenInBrowser(url);
    return started;
}
