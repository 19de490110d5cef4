/*
 * Turns the text of a status script into a list of steps, or into an error message. Each line
 * loses its comment, has commas turned into spaces and is split into words; five words must then
 * pass ParseNumber, each with the limits of its own column. The first bad line ends the parse, so
 * a caller gets the whole script or nothing.
 */
#include "tools/status_script.h"

#include <limits>
#include <sstream>

namespace {

// Base 0 takes the radix from the prefix: 0x1F is 31, 010 is 8. Words that stoll cannot read to
// their end, such as 12ms, are refused.
bool ParseNumber(const std::string& word, long long low, long long high, long long& value) {
    std::size_t used = 0;
    try {
        value = std::stoll(word, &used, 0);
    } catch (const std::exception&) {
        return false;
    }
    if (used != word.size()) return false;
    // Hexadecimal words stand for their 32-bit pattern (0xFFFFFFFF is -1).
    bool hex = word.find("0x") != std::string::npos || word.find("0X") != std::string::npos;
    // Only columns that allow negative numbers wrap: 0x80000000 becomes -2147483648, while a hold
    // time keeps its plain value.
    if (hex && low < 0 && value > std::numeric_limits<INT>::max() && value <= 0xFFFFFFFFll) {
        value -= 0x100000000ll;
    }
    return value >= low && value <= high;
}

}  // namespace

std::optional<std::vector<StatusStep>> ParseStatusScript(const std::string& text,
                                                         const std::string& source,
                                                         std::string& error) {
    static const char* const kFields[] = {"code", "detail", "button type", "reset flag",
                                          "hold milliseconds"};
    constexpr long long kInt32Min = std::numeric_limits<INT>::min();
    constexpr long long kInt32Max = std::numeric_limits<INT>::max();
    const long long lows[] = {kInt32Min, kInt32Min, kInt32Min, kInt32Min, 0};
    const long long highs[] = {kInt32Max, kInt32Max, kInt32Max, kInt32Max, 24LL * 3600 * 1000};
    std::vector<StatusStep> steps;
    std::istringstream lines(text);
    std::string line;
    // number counts blank and comment lines too, so messages match the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        for (char& c : line) {
            if (c == ',') c = ' ';
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty()) continue;
        std::string where = source + " line " + std::to_string(number);
        if (words.size() != 5) {
            error = where + ": expected 5 numbers (code detail button reset hold), found " +
                    std::to_string(words.size());
            return std::nullopt;
        }
        long long values[5];
        for (int i = 0; i < 5; ++i) {
            if (!ParseNumber(words[i], lows[i], highs[i], values[i])) {
                error = where + ": the " + kFields[i] + " \"" + words[i] +
                        "\" is not a number in range";
                return std::nullopt;
            }
        }
        steps.push_back({static_cast<INT>(values[0]), static_cast<INT>(values[1]),
                         static_cast<INT>(values[2]), static_cast<INT>(values[3]),
                         static_cast<DWORD>(values[4])});
    }
    // Text with nothing but comments is an error, so a returned list has at least one step.
    if (steps.empty()) {
        error = source + ": no status step";
        return std::nullopt;
    }
    return steps;
}
