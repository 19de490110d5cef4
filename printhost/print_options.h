// The settings options of `svr47 print` and how they turn into edits of the
// settings record, by the record's own field names.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class OrientationChoice { Keep, Portrait, Landscape, Auto };

struct PrintOptions {
    std::vector<std::string> images;
    std::string output;
    std::string driver;
    std::string devmode;
    std::string paper;
    std::string orientation;
    std::optional<int> copies;
    std::optional<int> scale;
    std::optional<int> sharpness;
    std::string speed;
    bool finish = false;
    std::string correction;
    std::string conversion;
    bool colorMatching = false;
    std::optional<int> outputPlace;
    bool fit = false;
    std::string preview;
};

// The paper code of a short name ("4x6", "5x7-border", ...) or of a number;
// nothing when the name is unknown.
std::optional<int> PaperCodeOf(const std::string& paper);
// The short names, for messages.
std::string PaperNames();

// The record edits the options ask for ("dmPaperSize=501", ...); false with
// a message naming the option when a value cannot be understood. Ranges are
// checked later against the model, field by field.
bool OptionsToEdits(const PrintOptions& options, std::vector<std::string>& edits,
                    OrientationChoice& orientation, std::string& error);
