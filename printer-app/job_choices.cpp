/*
 * Turns a job's choices into the print host's options, and refuses the job with a message when a
 * value is out of range or not a known keyword. The paper is settled first, because the page fit
 * later depends on whether a white-border paper was chosen. Small readers then look up each vendor
 * attribute and share one convention: an absent attribute succeeds and leaves its target
 * untouched, and the first bad one ends the conversion.
 */
#include "printer-app/job_choices.h"

#include <charconv>

#include "printer-app/media_table.h"

namespace {

// The whole text must be the number: "5x", " 5" and "+5" all fail, since from_chars skips neither
// blanks nor a plus sign, and "9" fails for 0 to 7.
bool ParseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [rest, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc{} && rest == end && value >= low && value <= high;
}

// An empty value counts as not given. The pointer leads into the map of choices, so it holds only
// while that entry stays.
const std::string* Vendor(const JobChoices& choices, const char* name) {
    auto found = choices.vendor.find(name);
    return found == choices.vendor.end() || found->second.empty() ? nullptr : &found->second;
}

// True means "nothing wrong", not "found": callers tell the two apart by whether the optional was
// filled.
bool VendorInt(const JobChoices& choices, const char* name, int low, int high,
               std::optional<int>& value, std::string& error) {
    const std::string* text = Vendor(choices, name);
    if (!text) return true;
    int number = 0;
    if (!ParseInt(*text, low, high, number)) {
        error = std::string(name) + " \"" + *text + "\" is not a number from " +
                std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    value = number;
    return true;
}

// The comparison is exact, upper and lower case included. An absent attribute leaves the keyword
// empty, which callers read as "not named".
bool VendorKeyword(const JobChoices& choices, const char* name,
                   std::initializer_list<const char*> allowed, std::string& keyword,
                   std::string& error) {
    const std::string* text = Vendor(choices, name);
    if (!text) return true;
    for (const char* word : allowed) {
        if (*text == word) {
            keyword = word;
            return true;
        }
    }
    error = std::string(name) + " \"" + *text + "\" is not supported";
    return false;
}

const char* SpeedOf(IppQuality quality) {
    switch (quality) {
        case IppQuality::Draft:
            return "fine";
        case IppQuality::High:
            return "ultrafine";
        case IppQuality::Normal:
            break;
    }
    // Normal leaves the switch to end here, so a value outside the enumeration prints as superfine
    // too.
    return "superfine";
}

bool ColourOptions(const JobChoices& choices, PrintOptions& options, std::string& error) {
    std::optional<int> red, green, blue;
    if (!VendorInt(choices, kCorrectionRedAttr, -200, 200, red, error) ||
        !VendorInt(choices, kCorrectionGreenAttr, -200, 200, green, error) ||
        !VendorInt(choices, kCorrectionBlueAttr, -200, 200, blue, error)) {
        return false;
    }
    // The correction is one setting of three numbers, so one named colour is enough to write all
    // of them: green 10 alone gives "0,10,0".
    if (red || green || blue) {
        options.correction = std::to_string(red.value_or(0)) + "," +
                             std::to_string(green.value_or(0)) + "," +
                             std::to_string(blue.value_or(0));
    }
    std::string table;
    if (!VendorKeyword(choices, kColorTableAttr, {"table1", "none", "system"}, table, error)) {
        return false;
    }
    // With no table named neither branch runs, and conversion and matching stay as they were in
    // the options.
    if (table == "system") {
        options.colorMatching = true;
    } else if (!table.empty()) {
        options.conversion = table;
        options.noColorMatching = true;
    }
    return true;
}

}  // namespace

// On false the options may already be partly filled and must not be used.
bool JobChoicesToOptions(const JobChoices& choices, PrintOptions& options, std::string& error) {
    std::optional<int> paper = PaperCodeForMedia(choices.mediaName, choices.hasMargins);
    if (!paper) {
        error = "media \"" + choices.mediaName + "\" is not a paper of this printer";
        return false;
    }
    options.paper = std::to_string(*paper);
    switch (choices.orientation) {
        case IppOrientation::Portrait:
            options.orientation = "portrait";
            break;
        case IppOrientation::Landscape:
            options.orientation = "landscape";
            break;
        case IppOrientation::None:
            options.orientation = "auto";
            break;
    }
    options.copies = choices.copies;
    options.speed = SpeedOf(choices.quality);
    // Auto fills a borderless page and fits the photo inside a white border.
    bool whiteBorder = *paper != PaperCodeForMedia(choices.mediaName, false);
    // The paper counts as white-bordered only if margins changed its code. The 4x6 with margins
    // gets 520 instead of 501, so Auto fits; the 6x6 square gets 517 either way, so Auto fills.
    options.fit =
        choices.scaling == IppScaling::Fit || (choices.scaling == IppScaling::Auto && whiteBorder);
    std::string finish, place;
    if (!VendorKeyword(choices, kFinishAttr, {"none", "matte"}, finish, error)) return false;
    // Both flags stay false when no finish is named, which is different from naming "none".
    options.finish = finish == "matte";
    options.noFinish = finish == "none";
    if (!VendorInt(choices, kSharpnessAttr, 0, 7, options.sharpness, error)) return false;
    if (!VendorKeyword(choices, kOutputPlaceAttr, {"auto", "upper", "lower"}, place, error)) {
        return false;
    }
    if (place == "upper") options.outputPlace = 1;
    if (place == "lower") options.outputPlace = 2;
    if (place == "auto") options.outputPlace = 0;
    return ColourOptions(choices, options, error);
}
