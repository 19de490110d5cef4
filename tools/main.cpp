// svr47: the host programs of the driver package under one command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/command.h"

namespace {
// Built on the first call, because commands register during static initialisation and the order of
// that between source files is not fixed. A plain global could be used before it was constructed.
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void Usage(FILE* out) {
    std::fprintf(out, "usage: svr47 <command> [options]\n\ncommands:\n");
    // Sorted as a copy; the table itself stays in registration order.
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : commands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    std::fprintf(out,
                 "\nRun 'svr47 <command> --help' for the options of a command,\n"
                 "'svr47 --version' for the version.\n");
}
}  // namespace

void RegisterCommand(const Command& command) {
    Registry().push_back(command);
}

const std::vector<Command>& Commands() {
    return Registry();
}

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        // A call without arguments is an error, with usage on standard error and status 2. Asked
        // for with --help, it goes to standard output with status 0.
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("svr47 %s\n", SVR47_VERSION);
        return 0;
    }
    for (const auto& c : Commands()) {
        if (std::strcmp(c.name, argv[1]) == 0) {
            std::string name = std::string("svr47 ") + c.name;
            // "svr47 decode a.bin" reaches the command as argc 2 with "svr47 decode" and "a.bin".
            // name outlives the call, so the pointer holds throughout.
            argv[1] = name.data();
            return c.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "svr47: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}
