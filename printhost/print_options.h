// The settings options of `svr47 print` and how they turn into edits of the
// settings record, by the record's own field names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "common/printer_tables.h"
#include "printhost/devmode_edits.h"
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

// How the person wrote the settings, for messages: as options of svr47
// print ("--paper 5x7") or as assignments of svr47 settings ("paper=5x7").
enum class OptionSpelling { CommandLine, Assignment };

// The paper code of a name, in inches ("4x6", "5x7-border", ...), in
// centimetres ("10x15", "13x18-border", ...) or as the dialogs name it
// ("13x18 (5x7")"), in any case; or of a number. Nothing when the name is
// unknown.
std::optional<int> PaperCodeOf(const std::string& paper);
// The short names, for messages: "4x6 (10x15), 5x7 (13x18), ...".
std::string PaperNames();

// The record edits the options ask for ("dmPaperSize=501", ...); false with
// a message naming the option when a value cannot be understood. Ranges are
// checked later against the model, field by field. Without --orientation the
// orientation follows the photos unless a settings record is given.
bool OptionsToEdits(const PrintOptions& options, std::vector<OptionEdit>& edits,
                    OrientationChoice& orientation, std::string& error,
                    OptionSpelling spelling = OptionSpelling::CommandLine);

// A refused edit named by the option the person typed: "--copies 0 is out
// of range (1..450)" rather than the record field behind it.
std::string InTermsOfOption(const std::string& error, const OptionEdit& edit);

// The record fields' edits, each checked against what the model allows;
// false with the first refusal, named by what the person typed.
bool CheckOptionEdits(const std::vector<OptionEdit>& optionEdits, const PDPrinterInfo& model,
                      std::vector<FieldEdit>& edits, std::string& error);

// One setting named as svr47 print names it, given as svr47 settings set
// takes it ("paper=5x7", "finish=matte", "copies=2"): sets the option and
// returns true; false when `name` is no such setting (`error` empty), or
// with `error` when the value cannot be taken.
bool AssignOption(const std::string& name, const std::string& value, PrintOptions& options,
                  std::string& error);
// The names AssignOption takes, for messages.
std::string AssignableNames();
