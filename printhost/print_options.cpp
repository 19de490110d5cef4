/*
 * Turns the print options into a list of "field=value" edits, each paired with the option text
 * that messages can quote; no record is changed here. OptionsToEdits takes the options in a fixed
 * order, looking up words through Named and papers through PaperCodeOf, and an option left unset
 * adds no edit. The first value that cannot be understood ends the work with false and a message,
 * while edits already appended stay in the caller's list.
 */
#include "printhost/print_options.h"

#include <charconv>

namespace {

struct PaperName {
    const char* name;
    int code;
};

// Names match exactly, case included. Lookup and the list in the error message both read this
// table, so a new row reaches both.
constexpr PaperName kPapers[] = {
    {"4x6", 501},        {"5x7", 504},         {"6x8", 505}, {"4x6x2", 511},
    {"2x6x2", 514},      {"2x6x2-type2", 515}, {"6x6", 517}, {"4x6-border", 520},
    {"5x7-border", 521}, {"6x8-border", 522},  {"5x5", 524},
};

// The whole text must be one number: a leading minus is accepted, but "+5", " 5", "5x" and values
// beyond int are not. After a failure the value may still have been changed, as "5x" stores 5.
bool ParseInt(const std::string& text, int& value) {
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && code == std::errc() && end == text.data() + text.size();
}

// Nothing is appended until all three numbers have parsed. "10,-5,0" gives colorCorrection=1, then
// red 10, green -5 and blue 0.
bool Correction(const std::string& text, std::vector<OptionEdit>& edits, std::string& error) {
    int values[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t comma = text.find(',', start);
        // The last part runs to the end of the text, so "1,2,3,4" leaves "3,4" for blue and
        // ParseInt rejects it.
        std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        if ((i < 2 && comma == std::string::npos) || !ParseInt(part, values[i])) {
            error = "--correction wants three whole numbers R,G,B, not '" + text + "'";
            return false;
        }
        start = comma + 1;
    }
    // "0,0,0" switches the correction off, and the three zeros are still written.
    bool on = values[0] != 0 || values[1] != 0 || values[2] != 0;
    const std::string option = "--correction " + text + ":";
    edits.push_back({std::string("colorCorrection=") + (on ? "1" : "0"), option});
    edits.push_back({"correctionRed=" + std::to_string(values[0]), option + " red"});
    edits.push_back({"correctionGreen=" + std::to_string(values[1]), option + " green"});
    edits.push_back({"correctionBlue=" + std::to_string(values[2]), option + " blue"});
    return true;
}

// On a match only the edit is set; otherwise only the error is, ending with the accepted names so
// that a caller can add another.
bool Named(const std::string& option, const std::string& value,
           std::initializer_list<std::pair<const char*, const char*>> names, std::string& edit,
           std::string& error) {
    for (auto [name, assignment] : names) {
        if (value == name) {
            edit = assignment;
            return true;
        }
    }
    error = option + " '" + value + "' is not one of";
    for (auto [name, assignment] : names) error += std::string(" ") + name;
    return false;
}

}  // namespace

std::optional<int> PaperCodeOf(const std::string& paper) {
    for (const auto& p : kPapers) {
        if (paper == p.name) return p.code;
    }
    int code = 0;
    // A number is not checked against the table, so a code without a short name passes too.
    if (ParseInt(paper, code)) return code;
    return std::nullopt;
}

std::string PaperNames() {
    std::string names;
    for (const auto& p : kPapers) names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}

bool OptionsToEdits(const PrintOptions& o, std::vector<OptionEdit>& edits,
                    OrientationChoice& orientation, std::string& error) {
    // Tests whether a value was given, not whether it is nonzero: a sharpness of 0 still produces
    // "sharpness=0".
    auto number = [&](const char* option, const std::optional<int>& value, const char* field) {
        if (value) {
            edits.push_back({std::string(field) + "=" + std::to_string(*value),
                             std::string(option) + " " + std::to_string(*value)});
        }
    };
    std::string edit;
    if (!o.paper.empty()) {
        auto code = PaperCodeOf(o.paper);
        if (!code) {
            error = "unknown paper '" + o.paper + "' (one of " + PaperNames() + ", or a code)";
            return false;
        }
        edits.push_back({"dmPaperSize=" + std::to_string(*code), "--paper " + o.paper});
    }
    // The default when no orientation is named; the block below overrides it.
    orientation = o.devmode.empty() ? OrientationChoice::Auto : OrientationChoice::Keep;
    if (!o.orientation.empty()) {
        if (o.orientation == "auto") {
            // Auto adds no edit, because the orientation is not known until a photo has been read.
            orientation = OrientationChoice::Auto;
        } else if (!Named("--orientation", o.orientation,
                          {{"portrait", "dmOrientation=1"}, {"landscape", "dmOrientation=2"}}, edit,
                          error)) {
            // Named knows only the two fixed words, so the third choice is added to its list here.
            error += " auto";
            return false;
        } else {
            edits.push_back({edit, "--orientation " + o.orientation});
            // Named has accepted the word, so anything but portrait is landscape here.
            orientation = o.orientation == "portrait" ? OrientationChoice::Portrait
                                                      : OrientationChoice::Landscape;
        }
    }
    number("--copies", o.copies, "dmCopies");
    number("--scale", o.scale, "dmScale");
    number("--sharpness", o.sharpness, "sharpness");
    if (!o.speed.empty()) {
        if (!Named("--speed", o.speed,
                   {{"fine", "printSpeed=0"},
                    {"superfine", "printSpeed=1"},
                    {"ultrafine", "printSpeed=2"}},
                   edit, error)) {
            return false;
        }
        edits.push_back({edit, "--speed " + o.speed});
    }
    // With neither flag set no printFinish edit is made, which leaves the field to the record.
    if (o.finish) edits.push_back({"printFinish=1", "--finish"});
    if (o.noFinish) edits.push_back({"printFinish=0", "no finish"});
    if (!o.correction.empty() && !Correction(o.correction, edits, error)) return false;
    if (!o.conversion.empty()) {
        if (!Named("--conversion", o.conversion,
                   {{"none", "conversionTable=0"}, {"table1", "conversionTable=1"}}, edit, error)) {
            return false;
        }
        edits.push_back({edit, "--conversion " + o.conversion});
    }
    // Colour matching is held in two fields, which are edited as a pair both here and when it is
    // turned off.
    if (o.colorMatching) {
        edits.push_back({"colorMatching=1", "--color-matching"});
        edits.push_back({"dmICMMethod=2", "--color-matching"});
    }
    if (o.noColorMatching) {
        edits.push_back({"colorMatching=0", "no colour matching"});
        edits.push_back({"dmICMMethod=1", "no colour matching"});
    }
    number("--output-place", o.outputPlace, "outputPlace");
    return true;
}
