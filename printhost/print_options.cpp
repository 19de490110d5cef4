#include "printhost/print_options.h"

#include <charconv>

namespace {

struct PaperName {
    const char* name;
    int code;
};

constexpr PaperName kPapers[] = {
    {"4x6", 501},        {"5x7", 504},         {"6x8", 505}, {"4x6x2", 511},
    {"2x6x2", 514},      {"2x6x2-type2", 515}, {"6x6", 517}, {"4x6-border", 520},
    {"5x7-border", 521}, {"6x8-border", 522},  {"5x5", 524},
};

bool ParseInt(const std::string& text, int& value) {
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && code == std::errc() && end == text.data() + text.size();
}

bool Correction(const std::string& text, std::vector<std::string>& edits, std::string& error) {
    int values[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t comma = text.find(',', start);
        std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        if ((i < 2 && comma == std::string::npos) || !ParseInt(part, values[i])) {
            error = "--correction wants three whole numbers R,G,B, not '" + text + "'";
            return false;
        }
        start = comma + 1;
    }
    bool on = values[0] != 0 || values[1] != 0 || values[2] != 0;
    edits.push_back(std::string("colorCorrection=") + (on ? "1" : "0"));
    edits.push_back("correctionRed=" + std::to_string(values[0]));
    edits.push_back("correctionGreen=" + std::to_string(values[1]));
    edits.push_back("correctionBlue=" + std::to_string(values[2]));
    return true;
}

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
    if (ParseInt(paper, code)) return code;
    return std::nullopt;
}

std::string PaperNames() {
    std::string names;
    for (const auto& p : kPapers) names += (names.empty() ? "" : ", ") + std::string(p.name);
    return names;
}

bool OptionsToEdits(const PrintOptions& o, std::vector<std::string>& edits,
                    OrientationChoice& orientation, std::string& error) {
    std::string edit;
    if (!o.paper.empty()) {
        auto code = PaperCodeOf(o.paper);
        if (!code) {
            error = "unknown paper '" + o.paper + "' (one of " + PaperNames() + ", or a code)";
            return false;
        }
        edits.push_back("dmPaperSize=" + std::to_string(*code));
    }
    orientation = OrientationChoice::Keep;
    if (!o.orientation.empty()) {
        if (o.orientation == "auto") {
            orientation = OrientationChoice::Auto;
        } else if (!Named("--orientation", o.orientation,
                          {{"portrait", "dmOrientation=1"}, {"landscape", "dmOrientation=2"}}, edit,
                          error)) {
            error += " auto";
            return false;
        } else {
            edits.push_back(edit);
            orientation = o.orientation == "portrait" ? OrientationChoice::Portrait
                                                      : OrientationChoice::Landscape;
        }
    }
    if (o.copies) edits.push_back("dmCopies=" + std::to_string(*o.copies));
    if (o.scale) edits.push_back("dmScale=" + std::to_string(*o.scale));
    if (o.sharpness) edits.push_back("sharpness=" + std::to_string(*o.sharpness));
    if (!o.speed.empty()) {
        if (!Named("--speed", o.speed,
                   {{"fine", "printSpeed=0"},
                    {"superfine", "printSpeed=1"},
                    {"ultrafine", "printSpeed=2"}},
                   edit, error)) {
            return false;
        }
        edits.push_back(edit);
    }
    if (o.finish) edits.push_back("printFinish=1");
    if (!o.correction.empty() && !Correction(o.correction, edits, error)) return false;
    if (!o.conversion.empty()) {
        if (!Named("--conversion", o.conversion,
                   {{"none", "conversionTable=0"}, {"table1", "conversionTable=1"}}, edit, error)) {
            return false;
        }
        edits.push_back(edit);
    }
    if (o.colorMatching) {
        edits.push_back("colorMatching=1");
        edits.push_back("dmICMMethod=2");
    }
    if (o.outputPlace) edits.push_back("outputPlace=" + std::to_string(*o.outputPlace));
    return true;
}
