/*
 * Rebuilds the argument list in order, leaving the program name at index 0 untouched.
 */
#include "printer-app/submit_copies.h"

#include <string_view>

std::vector<std::string> WithCopiesAsOption(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::string_view argument = argv[i];
        // A final `-n` without a value fails this test and the next one, so it passes through
        // unchanged.
        if (i > 0 && argument == "-n" && i + 1 < argc) {
            arguments.insert(arguments.end(), {"-o", std::string("copies=") + argv[++i]});
        } else if (i > 0 && argument.size() > 2 && argument.substr(0, 2) == "-n") {
            arguments.insert(arguments.end(), {"-o", "copies=" + std::string(argument.substr(2))});
        } else {
            arguments.emplace_back(argument);
        }
    }
    return arguments;
}
