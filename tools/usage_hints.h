// What people type that a command line parser would misread, turned into
// what they meant or into a message that names what to type: a flag given a
// value ("--finish=false", "--finish matte"), an option of another name
// ("--media" for "--paper"), a number in words ("--copies two").
#pragma once

#include <CLI/CLI.hpp>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

// An option people write for another one, and what to write instead.
struct OptionHint {
    const char* typed;    // "--media"
    const char* instead;  // "--paper (4x6, 10x15, 5x7-border, ...)"
};

// The message for options the parser did not expect, when one of them is
// in `hints`; empty otherwise.
std::string HintForUnexpected(const std::vector<std::string>& unexpected,
                              std::span<const OptionHint> hints);

// The command line with its on/off flags made plain: for each flag F of
// `flags` (each with a negation --no-F), "F=yes" becomes F and "F=no" --no-F.
// False with a message for a flag given any other value, as "F=matte" or "F
// matte" (a word that means a value, where no file of that name exists).
bool PlainFlags(int argc, char** argv, std::initializer_list<const char*> flags,
                std::vector<std::string>& arguments, std::string& error);

// A command line made plain, and the argc and argv a parser takes of it.
struct PlainCommandLine {
    std::vector<std::string> arguments;
    std::vector<char*> pointers;
};
// PlainFlags on the command line, which `argc` and `argv` then stand for.
bool MakeFlagsPlain(int& argc, char**& argv, std::initializer_list<const char*> flags,
                    PlainCommandLine& plain, std::string& error);

// The flag F ("--finish") and its negation --no-F: `on` or `off` as the
// last of them given says.
CLI::Option* AddOnOffFlag(CLI::App& app, const std::string& flag, bool& on, bool& off,
                          const std::string& help);

// A check that a numeric option's text is a whole number, with the range to
// name when it is not: "--copies: 'two' is not a whole number (1..450)".
CLI::Validator WholeNumber(const std::string& range);
