// The --view option of every program with windows: `--view` serves the view
// on a free loopback port, SVR47_UI_VIEW=127.0.0.1:PORT on that port (with or
// without --view). The program prints the address to open and, when a
// desktop is there (DISPLAY or WAYLAND_DISPLAY), opens it with xdg-open.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/view/view_server.h"

namespace CLI {
class App;
}

void AddViewOption(CLI::App& cli, bool& requested);

struct StartedView {
    std::unique_ptr<ViewServer> server;  // null when no view was asked for
    bool failed = false;                 // asked for and not started
};
// Writes "View: <url>" on `out`, or one line naming the fault on `err`.
StartedView StartRequestedView(bool requested, std::FILE* out, std::FILE* err);
