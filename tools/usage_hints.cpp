/*
 * Works on both sides of the CLI11 parse. Before it, MakeFlagsPlain has PlainFlags rewrite a copy
 * of the command line and then points argc and argv at that copy, so the PlainCommandLine must
 * outlive the parse. AddOnOffFlag and WholeNumber set up options while the parser is being built.
 * After a failed parse, HintForUnexpected looks through the leftover words for one it can explain.
 */
#include "tools/usage_hints.h"

#include <cctype>
#include <charconv>
#include <filesystem>

namespace {

// The words that mean on, off, or a value of a flag that takes none.
constexpr const char* kOnWords[] = {"on", "yes", "true", "1"};
constexpr const char* kOffWords[] = {"off", "no", "false", "0"};
// Words that count as a mistaken value when they follow a bare flag. 1 and 0 are not among them,
// so `--finish 1` passes through unchanged.
constexpr const char* kValueWords[] = {"matte", "none", "glossy", "system", "table1", "on",
                                       "off",   "yes",  "no",     "true",   "false"};

// Goes through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 can be.
std::string Lower(const std::string& text) {
    std::string lower;
    for (unsigned char c : text) lower += static_cast<char>(std::tolower(c));
    return lower;
}

// Only `word` is lowered, so the lists must be written in lower case.
bool Among(const std::string& word, std::span<const char* const> words) {
    const std::string lower = Lower(word);
    for (const char* w : words) {
        if (lower == w) return true;
    }
    return false;
}

// `flag` must begin with its two dashes; they are cut off to build the negation, --finish giving
// --no-finish.
std::string TakesNoValue(const std::string& flag, const std::string& value) {
    return flag + " takes no value ('" + value + "'): write " + flag + " to turn it on or --no-" +
           flag.substr(2) + " to turn it off";
}

}  // namespace

// The first argument with a hint decides. `--Media=4x6` is cut to `--Media` and matches a hint
// typed `--media`, which must be in lower case; the message keeps the person's spelling.
std::string HintForUnexpected(const std::vector<std::string>& unexpected,
                              std::span<const OptionHint> hints) {
    for (const std::string& argument : unexpected) {
        const std::string name = argument.substr(0, argument.find('='));
        for (const OptionHint& hint : hints) {
            if (Lower(name) == hint.typed) return name + " is not an option: write " + hint.instead;
        }
    }
    return {};
}

// On failure `arguments` may already be partly rewritten. Words after `--` are left alone, since
// they are no longer options.
bool PlainFlags(int argc, char** argv, std::initializer_list<const char*> flags,
                std::vector<std::string>& arguments, std::string& error) {
    arguments.assign(argv, argv + argc);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string& argument = arguments[i];
        if (argument == "--") break;
        for (const std::string flag : flags) {
            const std::string negation = "--no-" + flag.substr(2);
            for (const std::string& name : {flag, negation}) {
                // CLI11 2.1 ends the program on a word it cannot count
                // ("--finish=matte" throws std::invalid_argument from its
                // flag conversion): the values are read here instead.
                if (argument.rfind(name + "=", 0) == 0) {
                    const std::string value = argument.substr(name.size() + 1);
                    const bool on = Among(value, kOnWords), off = Among(value, kOffWords);
                    if (!on && !off) {
                        error = TakesNoValue(flag, value);
                        return false;
                    }
                    // A negated flag with an off word is a double negative: `--no-finish=no`
                    // becomes --finish, while `--finish=no` becomes --no-finish.
                    argument = (on == (name == flag)) ? flag : negation;
                } else if (argument == name && i + 1 < arguments.size() &&
                           Among(arguments[i + 1], kValueWords)) {
                    std::error_code ec;
                    // The word may be a real file argument that happens to follow the flag. The
                    // error-code overload does not throw; a failed lookup counts as no such file.
                    if (!std::filesystem::exists(arguments[i + 1], ec)) {
                        error = TakesNoValue(flag, arguments[i + 1]);
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

bool MakeFlagsPlain(int& argc, char**& argv, std::initializer_list<const char*> flags,
                    PlainCommandLine& plain, std::string& error) {
    if (!PlainFlags(argc, argv, flags, plain.arguments, error)) return false;
    plain.pointers.clear();
    // The pointers lead into the strings, so they are taken only once all rewriting is done, and
    // `arguments` must not change afterwards.
    for (std::string& argument : plain.arguments) plain.pointers.push_back(argument.data());
    argc = static_cast<int>(plain.pointers.size());
    argv = plain.pointers.data();
    return true;
}

// `on` and `off` are captured by reference and must live until the parse ends. If neither form is
// given they keep their values, so a caller that starts both at false can tell "not given" from
// "off".
CLI::Option* AddOnOffFlag(CLI::App& app, const std::string& flag, bool& on, bool& off,
                          const std::string& help) {
    return app
        .add_flag_function(
            flag + ",!--no-" + flag.substr(2),
            [&on, &off](std::int64_t count) {
                // The `!` prefix makes CLI11 count the negation as -1, and TakeLast keeps only the
                // last one given.
                on = count > 0;
                off = count < 0;
            },
            help)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Checks the form only; `range` is text for the message and is not enforced here.
CLI::Validator WholeNumber(const std::string& range) {
    return CLI::Validator(
        [range](std::string& text) -> std::string {
            long long value = 0;
            auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
            // `5x` fails because parsing stops before the x, and a number too large for long long
            // fails through `code`.
            if (!text.empty() && code == std::errc() && end == text.data() + text.size()) {
                return {};
            }
            return "'" + text + "' is not a whole number (" + range + ")";
        },
        "", "whole number");
}
