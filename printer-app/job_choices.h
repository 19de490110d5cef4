// What an IPP job asks for, turned into the print host's options: media and
// margins to the paper, orientation, copies, quality to the print speed,
// scaling to how a page is placed, and the printer's own vendor attributes
// for finish, sharpness, colour correction, colour table and output place.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "printhost/print_options.h"

// Vendor attribute names (each with -default and -supported on the printer).
inline constexpr char kFinishAttr[] = "svr47-finish";                 // none, matte
inline constexpr char kSharpnessAttr[] = "svr47-sharpness";           // 0..7
inline constexpr char kCorrectionRedAttr[] = "svr47-correction-red";  // -200..200
inline constexpr char kCorrectionGreenAttr[] = "svr47-correction-green";
inline constexpr char kCorrectionBlueAttr[] = "svr47-correction-blue";
inline constexpr char kColorTableAttr[] = "svr47-color-table";    // table1, none, system
inline constexpr char kOutputPlaceAttr[] = "svr47-output-place";  // auto, upper, lower

enum class IppOrientation { None, Portrait, Landscape };
enum class IppQuality { Draft, Normal, High };
enum class IppScaling { Auto, Fill, Fit };

struct JobChoices {
    std::string mediaName;
    bool hasMargins = false;
    IppOrientation orientation = IppOrientation::None;
    std::optional<int> copies;  // none: as the settings record has it
    IppQuality quality = IppQuality::Normal;
    IppScaling scaling = IppScaling::Auto;
    std::map<std::string, std::string> vendor;  // attribute name to value
};

// The print options of the job (its `images` and `output` left empty);
// false with a message naming the attribute at fault. Every vendor attribute
// given sets its setting either way, so that it holds also over a stored
// record that starts the job.
bool JobChoicesToOptions(const JobChoices& choices, PrintOptions& options, std::string& error);
