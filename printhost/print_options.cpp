/*
 * Turns the options a person gave into assignments of the form "field=value" for the driver's
 * settings. AssignOption fills a PrintOptions from name and value pairs, OptionsToEdits translates
 * it into edits, and CheckOptionEdits passes these to ParseEdits together with the printer model.
 * Each edit carries the wording of the option it came from, so an error about a field can be told
 * in the person's own terms. Text is compared folded, so case and blanks do not matter in names
 * and keywords.
 */
#include "printhost/print_options.h"

#include <cctype>
#include <charconv>
#include <span>

#include "printhost/devmode_fields.h"

namespace {

struct PaperName {
    const char* inches;
    const char* centimetres;
    int code;
};

// The names are compared with folded input, so they must be lower case and without blanks. The
// order here is also the order in which PaperNames lists them.
constexpr PaperName kPapers[] = {
    {"4x6", "10x15", 501},
    {"5x7", "13x18", 504},
    {"6x8", "15x20", 505},
    {"4x6x2", "10x15x2", 511},
    {"2x6x2", "5x15x2", 514},
    {"2x6x2-type2", "5x15x2-type2", 515},
    {"6x6", "15x15", 517},
    {"4x6-border", "10x15-border", 520},
    {"5x7-border", "13x18-border", 521},
    {"6x8-border", "15x20-border", 522},
    {"5x5", "13x13", 524},
};

// Words people write for on and off.
constexpr const char* kOnWords[] = {"on", "yes", "true", "1"};
constexpr const char* kOffWords[] = {"off", "no", "false", "0", "none"};

// Lower case without blanks: "13x18 (5x7")" and "13X18(5X7")" are one name.
std::string Folded(const std::string& text) {
    std::string folded;
    // The character is taken as unsigned because isspace and tolower are undefined for negative
    // values other than EOF.
    for (unsigned char c : text) {
        if (!std::isspace(c)) folded += static_cast<char>(std::tolower(c));
    }
    return folded;
}

// The whole text must be one number: "-5" passes, while "", "+5", " 5", "12x" and a number too
// large for int fail. On "12x" the value has already become 12, so it may be used only after a
// true result.
bool ParseInt(const std::string& text, int& value) {
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && code == std::errc() && end == text.data() + text.size();
}

// An option as the person wrote it: "--speed 'fast'" or "speed='fast'".
std::string Spelled(OptionSpelling spelling, const std::string& name, const std::string& value) {
    return spelling == OptionSpelling::CommandLine ? "--" + name + " '" + value + "'"
                                                   : name + "='" + value + "'";
}

// On the command line an empty value stands for a plain switch: "--finish", as against "--copies
// 2".
std::string Typed(OptionSpelling spelling, const std::string& name, const std::string& value) {
    if (spelling == OptionSpelling::Assignment) return name + "=" + value;
    return value.empty() ? "--" + name : "--" + name + " " + value;
}

// Splits "R,G,B" into four edits. "10,-5,0" gives colorCorrection=1, correctionRed=10,
// correctionGreen=-5 and correctionBlue=0. The edits are added after all three numbers have
// parsed, so bad text adds none.
bool Correction(const std::string& text, OptionSpelling spelling, std::vector<OptionEdit>& edits,
                std::string& error) {
    int values[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t comma = text.find(',', start);
        // The last part runs to the end of the text, so a fourth number is refused: "1,2,3,4"
        // leaves "3,4", which is not a whole number.
        std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        if ((i < 2 && comma == std::string::npos) || !ParseInt(part, values[i])) {
            error = spelling == OptionSpelling::CommandLine
                        ? "--correction wants three whole numbers R,G,B, not '" + text + "'"
                        : "correction='" + text + "' is not three whole numbers R,G,B";
            return false;
        }
        start = comma + 1;
    }
    // "0,0,0" switches the correction off, yet the three zeros are still written, so that older
    // values do not remain in the edits' target fields.
    bool on = values[0] != 0 || values[1] != 0 || values[2] != 0;
    const std::string option = Typed(spelling, "correction", text) + ":";
    edits.push_back({std::string("colorCorrection=") + (on ? "1" : "0"), option});
    edits.push_back({"correctionRed=" + std::to_string(values[0]), option + " red"});
    edits.push_back({"correctionGreen=" + std::to_string(values[1]), option + " green"});
    edits.push_back({"correctionBlue=" + std::to_string(values[2]), option + " blue"});
    return true;
}

// Finds the assignment that belongs to a keyword. The names in the list must already be folded, as
// only the value is folded here. When none matches, `edit` is left alone and the error lists the
// choices.
bool Named(OptionSpelling spelling, const std::string& option, const std::string& value,
           std::initializer_list<std::pair<const char*, const char*>> names, std::string& edit,
           std::string& error) {
    for (auto [name, assignment] : names) {
        if (Folded(value) == name) {
            edit = assignment;
            return true;
        }
    }
    error = Spelled(spelling, option, value) + " is not one of";
    for (auto [name, assignment] : names) error += std::string(" ") + name;
    return false;
}

bool Among(const std::string& word, std::span<const char* const> words) {
    for (const char* w : words) {
        if (Folded(word) == w) return true;
    }
    return false;
}

// A setting that is on or off: "finish=matte", "color-matching=off".
bool OnOrOff(const std::string& name, const std::string& value,
             std::initializer_list<const char*> moreOn, bool& on, bool& off, std::string& error) {
    // `moreOn` holds words that mean on for one setting alone, such as "matte" for finish. On
    // success exactly one of the two flags is true, as the lists share no word.
    on = Among(value, kOnWords) || Among(value, moreOn);
    off = Among(value, kOffWords);
    if (on || off) return true;
    error = name + "='" + value + "' is neither on nor off (";
    for (const char* w : moreOn) error += std::string(w) + ", ";
    error += "on, yes or none, off, no)";
    return false;
}

// `range` is text for the message and is not tested: "copies=900" is accepted here, and the number
// goes on to the later checks. The target keeps its old value when the text is not a number.
bool WholeNumber(const std::string& name, const std::string& value, const char* range,
                 std::optional<int>& target, std::string& error) {
    int number = 0;
    if (!ParseInt(value, number)) {
        error = name + "='" + value + "' is not a whole number (" + range + ")";
        return false;
    }
    target = number;
    return true;
}

}  // namespace

// Names are tried before numbers: "4x6", "10X15" and the driver's English name for that paper all
// give 501. A plain number is then taken as a code even if the table lacks it, so "600" gives 600.
// It is read from the unfolded text, so blanks around a number are refused.
std::optional<int> PaperCodeOf(const std::string& paper) {
    const std::string name = Folded(paper);
    for (const auto& p : kPapers) {
        if (name == p.inches || name == p.centimetres ||
            name == Folded(EnglishString(p.code - kPaperNameBase))) {
            return p.code;
        }
    }
    int code = 0;
    if (ParseInt(paper, code)) return code;
    return std::nullopt;
}

std::string PaperNames() {
    std::string names;
    for (const auto& p : kPapers) {
        names += (names.empty() ? "" : ", ") + std::string(p.inches) + " (" + p.centimetres + ")";
    }
    return names;
}

namespace {

// The orientation's edit, and whether the photos choose it.
bool OrientationEdit(const PrintOptions& o, std::vector<OptionEdit>& edits,
                     OrientationChoice& orientation, std::string& error, OptionSpelling spelling) {
    // The default when no orientation is given: without a devmode the photos choose, and with one
    // its own orientation stays.
    orientation = o.devmode.empty() ? OrientationChoice::Auto : OrientationChoice::Keep;
    if (o.orientation.empty()) return true;
    // As an assignment, "auto" falls through to Named and is refused there.
    if (Folded(o.orientation) == "auto" && spelling == OptionSpelling::CommandLine) {
        orientation = OrientationChoice::Auto;
        return true;
    }
    std::string edit;
    if (!Named(spelling, "orientation", o.orientation,
               {{"portrait", "dmOrientation=1"}, {"landscape", "dmOrientation=2"}}, edit, error)) {
        // A record holds one orientation; only a job may follow its photos.
        if (spelling == OptionSpelling::CommandLine) error += " auto";
        return false;
    }
    edits.push_back({edit, Typed(spelling, "orientation", o.orientation)});
    orientation =
        edit == "dmOrientation=1" ? OrientationChoice::Portrait : OrientationChoice::Landscape;
    return true;
}

}  // namespace

// Adds edits only for the options that were given, so other fields are not touched. On failure the
// edits made before the bad option are still in the list, and the caller must not use them as a
// complete set.
bool OptionsToEdits(const PrintOptions& o, std::vector<OptionEdit>& edits,
                    OrientationChoice& orientation, std::string& error, OptionSpelling spelling) {
    // An empty optional adds nothing, which keeps "not given" apart from a given 0.
    auto number = [&](const char* option, const std::optional<int>& value, const char* field) {
        if (value) {
            edits.push_back({std::string(field) + "=" + std::to_string(*value),
                             Typed(spelling, option, std::to_string(*value))});
        }
    };
    std::string edit;
    if (!o.paper.empty()) {
        auto code = PaperCodeOf(o.paper);
        if (!code) {
            error = "unknown paper '" + o.paper + "' (one of " + PaperNames() + ", or a code)";
            return false;
        }
        edits.push_back(
            {"dmPaperSize=" + std::to_string(*code), Typed(spelling, "paper", o.paper)});
    }
    if (!OrientationEdit(o, edits, orientation, error, spelling)) return false;
    number("copies", o.copies, "dmCopies");
    number("scale", o.scale, "dmScale");
    number("sharpness", o.sharpness, "sharpness");
    if (!o.speed.empty()) {
        if (!Named(spelling, "speed", o.speed,
                   {{"fine", "printSpeed=0"},
                    {"superfine", "printSpeed=1"},
                    {"ultrafine", "printSpeed=2"}},
                   edit, error)) {
            return false;
        }
        edits.push_back({edit, Typed(spelling, "speed", o.speed)});
    }
    if (o.finish) edits.push_back({"printFinish=1", Typed(spelling, "finish", "")});
    if (o.noFinish) edits.push_back({"printFinish=0", "no finish"});
    if (!o.correction.empty() && !Correction(o.correction, spelling, edits, error)) return false;
    if (!o.conversion.empty()) {
        if (!Named(spelling, "conversion", o.conversion,
                   {{"none", "conversionTable=0"}, {"table1", "conversionTable=1"}}, edit, error)) {
            return false;
        }
        edits.push_back({edit, Typed(spelling, "conversion", o.conversion)});
    }
    // Colour matching lives in two fields that have to change together: on sets them to 1 and 2,
    // off to 0 and 1. Both edits carry the same option text, so an error in either names the one
    // option.
    if (o.colorMatching) {
        edits.push_back({"colorMatching=1", Typed(spelling, "color-matching", "")});
        edits.push_back({"dmICMMethod=2", Typed(spelling, "color-matching", "")});
    }
    if (o.noColorMatching) {
        edits.push_back({"colorMatching=0", "no colour matching"});
        edits.push_back({"dmICMMethod=1", "no colour matching"});
    }
    number("output-place", o.outputPlace, "outputPlace");
    return true;
}

std::string InTermsOfOption(const std::string& error, const OptionEdit& edit) {
    // The blank after the assignment ends the match, so "dmCopies=9" is not mistaken for the start
    // of "dmCopies=900 ...". With the option "--copies 900", an error "dmCopies=900 is too large"
    // becomes "--copies 900 is too large"; an error that starts otherwise is put after the option
    // and a colon.
    const std::string prefix = edit.assignment + " ";
    if (error.compare(0, prefix.size(), prefix) == 0) {
        return edit.option + " " + error.substr(prefix.size());
    }
    return edit.option + ": " + error;
}

bool CheckOptionEdits(const std::vector<OptionEdit>& optionEdits, const PDPrinterInfo& model,
                      std::vector<FieldEdit>& edits, std::string& error) {
    for (const OptionEdit& edit : optionEdits) {
        // The edits are parsed one at a time so that a failure can be traced to its option. Those
        // parsed before it may already have reached `edits`.
        if (ParseEdits({edit.assignment}, model, edits, error)) continue;
        error = InTermsOfOption(error, edit);
        return false;
    }
    return true;
}

// Text values are stored as they come and judged later by OptionsToEdits, while numbers and on/off
// words are checked at once.
bool AssignOption(const std::string& name, const std::string& value, PrintOptions& options,
                  std::string& error) {
    // An unknown name returns false with the error still empty, which is how a caller can tell it
    // from a known name with a bad value.
    error.clear();
    const std::string key = Folded(name);
    bool on = false, off = false;
    if (key == "paper") {
        options.paper = value;
    } else if (key == "orientation") {
        options.orientation = value;
    } else if (key == "copies") {
        return WholeNumber(name, value, "1..450", options.copies, error);
    } else if (key == "scale") {
        return WholeNumber(name, value, "25..400 percent", options.scale, error);
    } else if (key == "sharpness") {
        return WholeNumber(name, value, "0 none, 1 soft .. 4 normal .. 7 hard", options.sharpness,
                           error);
    } else if (key == "output-place") {
        return WholeNumber(name, value, "0 auto, 1 upper, 2 lower", options.outputPlace, error);
    } else if (key == "speed") {
        options.speed = value;
    } else if (key == "correction") {
        options.correction = value;
    } else if (key == "conversion") {
        options.conversion = value;
    } else if (key == "finish") {
        if (!OnOrOff(name, value, {"matte"}, on, off, error)) return false;
        // Both flags are set each time, so a later "finish=off" also undoes an earlier
        // "finish=matte".
        options.finish = on;
        options.noFinish = off;
    } else if (key == "color-matching") {
        if (!OnOrOff(name, value, {"system"}, on, off, error)) return false;
        options.colorMatching = on;
        options.noColorMatching = off;
    } else {
        return false;
    }
    return true;
}

// This list is kept by hand: a key added to AssignOption has to be added here as well.
std::string AssignableNames() {
    return "paper, orientation, copies, scale, sharpness, speed, finish, correction, conversion, "
           "color-matching, output-place";
}
