// How every svr47 command ends a command line it cannot take: one line
// naming the program and the fault, a pointer to --help, and exit status 2
// (help itself is printed and ends with 0).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>

constexpr int kUsageExitStatus = 2;

inline int ExitParse(const char* program, const CLI::App& app, const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", program, error.what(),
                 program);
    return kUsageExitStatus;
}

#define SVR47_PARSE(app, argc, argv)                    \
    try {                                               \
        (app).parse((argc), (argv));                    \
    } catch (const CLI::ParseError& parseError) {       \
        return ExitParse((argv)[0], (app), parseError); \
    }
