// The settings options of `svr47 print` and how they turn into edits of the
// settings record, by the record's own field names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "printhost/photo_colour.h"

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
    // A caller starting from a stored record turns these off again where
    // the record has them on; the command line only turns them on.
    bool noFinish = false;
    bool noColorMatching = false;
    bool fit = false;
    std::string preview;
    std::string proof;
    std::string intent;
    // Filled from `intent` by the job.
    RenderingIntent renderingIntent = RenderingIntent::Perceptual;
    // An ICC profile every photo is taken in, in place of its own.
    std::string inputProfile;
    // The photos' values printed as they are, no profile honoured.
    bool noColorManagement = false;
    // The spooler's question to the interface driver before a job prints:
    // false with the driver's message refuses the job. Asked once, with the
    // job's record as the first page will print it; none asks nothing.
    std::function<bool(const PDDevMode& record, std::string& message)> jobCheck;
};

// One edit of the record ("dmCopies=2") and the option it came from as the
// person typed it ("--copies 2"), for messages.
struct OptionEdit {
    std::string assignment;
    std::string option;
};

// The paper code of a short name ("4x6", "5x7-border", ...) or of a number;
// nothing when the name is unknown.
std::optional<int> PaperCodeOf(const std::string& paper);
// The short names, for messages.
std::string PaperNames();

// The record edits the options ask for ("dmPaperSize=501", ...); false with
// a message naming the option when a value cannot be understood. Ranges are
// checked later against the model, field by field. Without --orientation the
// orientation follows the photos unless a settings record is given.
bool OptionsToEdits(const PrintOptions& options, std::vector<OptionEdit>& edits,
                    OrientationChoice& orientation, std::string& error);
