// How every svr47 command ends a command line it cannot take: one line
// naming the program and the fault, a pointer to --help, and exit status 2
// (help itself is printed and ends with 0).
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <span>
#include <string>

#include "tools/usage_hints.h"

constexpr int kUsageExitStatus = 2;

// `hints` name what to write for an option people write for another one.
inline int ExitParse(const char* program, const CLI::App& app, const CLI::ParseError& error,
                     std::span<const OptionHint> hints = {}) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::string message = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        const std::string hint = HintForUnexpected(app.remaining(), hints);
        if (!hint.empty()) message = hint;
    }
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", program, message.c_str(),
                 program);
    return kUsageExitStatus;
}

inline int UsageError(const char* program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\nRun '%s --help' for the options.\n", program, message.c_str(),
                 program);
    return kUsageExitStatus;
}

#define SVR47_PARSE(app, argc, argv)                    \
    try {                                               \
        (app).parse((argc), (argv));                    \
    } catch (const CLI::ParseError& parseError) {       \
        return ExitParse((argv)[0], (app), parseError); \
    }

#define SVR47_PARSE_HINTED(app, argc, argv, hints)               \
    try {                                                        \
        (app).parse((argc), (argv));                             \
    } catch (const CLI::ParseError& parseError) {                \
        return ExitParse((argv)[0], (app), parseError, (hints)); \
    }
