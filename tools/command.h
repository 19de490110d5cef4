// The subcommands of the svr47 command. Each subcommand file registers itself
// with SVR47_COMMAND and parses its own arguments.
#pragma once

#include <string>
#include <vector>

struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);  // argv[0] is "svr47 <name>"
};

void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

#define SVR47_COMMAND(name, summary, function) \
    static const bool registered_##function = (RegisterCommand({name, summary, function}), true)
