/*
 * Turns a job's IPP attributes into the settings it prints with, in two stages. JobAsksOf reads
 * the attributes through a lookup function into JobAsks, where an empty optional means the job did
 * not say. JobSettingsOf then applies those asks as edits to the printer's stored record and
 * derives fit and margins from the result. BuildJobRecord joins the two for a real job, supplying
 * the lookup, the stored record and the driver data. Steps that can refuse a job return false with
 * the reason in error.
 */
#include "printer-app/job_record.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/record_codes.h"
#include "printer-app/job_presets.h"
#include "printer-app/media_table.h"
#include "printer-app/printer_store.h"
#include "printer-app/queue_options.h"
#include "printer-app/svr47_driver.h"
#include "printhost/devmode_fields.h"

namespace {

// The largest margin taken, in hundredths of millimetres: a third of the
// narrowest paper (the 2x6 strip).
constexpr int kLargestMargin = 1700;

// True for exactly one value of exactly this type; a list of two fails even when both have the
// right type.
bool One(ipp_attribute_t* ipp, ipp_tag_t tag) {
    return ippGetCount(ipp) == 1 && ippGetValueTag(ipp) == tag;
}

// Always returns false, so that a caller can refuse in one return statement. The attribute's name
// leads the text, as in "copies is not one integer".
bool Refuse(const char* name, const std::string& why, std::string& error) {
    error = std::string(name) + " " + why;
    return false;
}

// The printer's media of a size; else the standard name of the size, for
// the message that refuses it.
std::string MediaNameOfSize(int width, int length) {
    // The printer's own name comes first, so that a size given in numbers leads to the same media
    // as its name would. Bare numbers such as 5000x7000 are used only when neither source has a
    // name.
    if (const IppMedia* media = MediaOfSize(width, length)) return media->name;
    pwg_media_t* size = pwgMediaForSize(width, length);
    return size && size->pwg ? size->pwg : std::to_string(width) + "x" + std::to_string(length);
}

bool MediaColOf(ipp_t* col, MediaChoice& media, std::optional<MediaMargins>& margins,
                std::string& error) {
    // Searched with any type, so that a name of the wrong type is found and refused instead of
    // passed over. When both are present, media-size-name wins and media-size is not read.
    if (ipp_attribute_t* name = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
        const char* text = ippGetString(name, 0, nullptr);
        if (!text) return Refuse("media-col", "has a media-size-name that is not a name", error);
        media.sizeName = text;
    } else if (ipp_attribute_t* size =
                   ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* dimensions = ippGetCollection(size, 0);
        ipp_attribute_t* x = ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER);
        ipp_attribute_t* y = ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER);
        if (!x || !y) return Refuse("media-col", "has a media-size without both dimensions", error);
        const int width = ippGetInteger(x, 0), length = ippGetInteger(y, 0);
        if (width <= 0 || length <= 0) {
            return Refuse("media-col", "has a media-size that is not a size", error);
        }
        media.sizeName = MediaNameOfSize(width, length);
    } else {
        return Refuse("media-col", "names no media size", error);
    }
    // Whether margins were named is tracked apart from whether one is above zero. Four zeros set
    // media.margins to false and hand back zero margins, while a collection without margins leaves
    // both optionals empty.
    MediaMargins given;
    bool named = false, any = false;
    for (auto [side, value] : {std::pair{"media-left-margin", &given.left},
                               {"media-right-margin", &given.right},
                               {"media-top-margin", &given.top},
                               {"media-bottom-margin", &given.bottom}}) {
        if (ipp_attribute_t* margin = ippFindAttribute(col, side, IPP_TAG_INTEGER)) {
            named = true;
            // A margin is at most a third of the narrowest paper.
            *value = std::clamp(ippGetInteger(margin, 0), 0, kLargestMargin);
            any |= *value > 0;
        }
    }
    if (named) {
        media.margins = any;
        margins = given;
    }
    return true;
}

// The first of media-col, PageSize and media that is present decides alone; if it is malformed the
// job is refused and the others are not tried. With none of them, media stays empty and the call
// succeeds.
bool MediaOf(const JobAttributeLookup& lookup, std::optional<MediaChoice>& media,
             std::optional<MediaMargins>& margins, std::string& error) {
    if (ipp_attribute_t* col = lookup("media-col")) {
        if (!One(col, IPP_TAG_BEGIN_COLLECTION))
            return Refuse("media-col", "is not one collection", error);
        media.emplace();
        return MediaColOf(ippGetCollection(col, 0), *media, margins, error);
    }
    // A queue's size (margins and all) is what its media became there.
    if (ipp_attribute_t* name = lookup("PageSize")) {
        const char* text = ippGetCount(name) == 1 ? ippGetString(name, 0, nullptr) : nullptr;
        if (!text) return Refuse("PageSize", "is not one name", error);
        media = MediaOfPageSize(text);
        // Relies on MediaOfPageSize having set margins. False there gives explicit zero margins;
        // true leaves the widths open for JobSettingsOf to fill in.
        if (!*media->margins) margins = MediaMargins{};
        return true;
    }
    if (ipp_attribute_t* name = lookup("media")) {
        const char* text = ippGetCount(name) == 1 ? ippGetString(name, 0, nullptr) : nullptr;
        if (!text) return Refuse("media", "is not one keyword", error);
        // A bare keyword says nothing about margins, so that choice stays empty.
        media = MediaChoice{text, std::nullopt};
    }
    return true;
}

bool QualityOf(const JobAttributeLookup& lookup, std::optional<ipp_quality_t>& quality,
               std::string& error) {
    ipp_attribute_t* ipp = lookup("print-quality");
    // The queue's own choice counts only when print-quality is absent. It is read leniently: a
    // value of another type leaves the quality open instead of refusing the job.
    if (!ipp) {
        ipp_attribute_t* choice = lookup("cupsPrintQuality");
        const char* text =
            choice && One(choice, IPP_TAG_NAME) ? ippGetString(choice, 0, nullptr) : nullptr;
        if (text) quality = QualityOfQueueChoice(text);
        return true;
    }
    // A wrong type or count becomes 0, which falls below draft and so gets the same refusal as a
    // number out of range.
    const int value = One(ipp, IPP_TAG_ENUM) ? ippGetInteger(ipp, 0) : 0;
    if (value < IPP_QUALITY_DRAFT || value > IPP_QUALITY_HIGH) {
        return Refuse("print-quality", "is not draft (3), normal (4) or high (5)", error);
    }
    quality = static_cast<ipp_quality_t>(value);
    return true;
}

bool CopiesOf(const JobAttributeLookup& lookup, std::optional<int>& copies, std::string& error) {
    ipp_attribute_t* ipp = lookup("copies");
    if (!ipp) return true;
    if (!One(ipp, IPP_TAG_INTEGER)) return Refuse("copies", "is not one integer", error);
    copies = ippGetInteger(ipp, 0);
    return true;
}

// Reverse portrait and landscape print as their upright sides; "none"
// leaves the orientation open.
void OrientationOf(const JobAttributeLookup& lookup, std::optional<OrientationChoice>& choice) {
    // The landscape option counts by its mere presence, whatever its value, and only without
    // orientation-requested. A malformed orientation is ignored, not refused as malformed copies
    // are.
    ipp_attribute_t* ipp = lookup("orientation-requested");
    // A CUPS queue sends its own landscape option as it was given.
    if (!ipp && lookup("landscape")) choice = OrientationChoice::Landscape;
    if (!ipp || !One(ipp, IPP_TAG_ENUM)) return;
    switch (ippGetInteger(ipp, 0)) {
        case IPP_ORIENT_PORTRAIT:
        case IPP_ORIENT_REVERSE_PORTRAIT:
            choice = OrientationChoice::Portrait;
            break;
        case IPP_ORIENT_LANDSCAPE:
        case IPP_ORIENT_REVERSE_LANDSCAPE:
            choice = OrientationChoice::Landscape;
            break;
        default:
            break;
    }
}

void ScalingOf(const JobAttributeLookup& lookup, std::optional<pappl_scaling_t>& scaling) {
    ipp_attribute_t* ipp = lookup("print-scaling");
    const char* text = ipp && One(ipp, IPP_TAG_KEYWORD) ? ippGetString(ipp, 0, nullptr) : nullptr;
    if (!text) return;
    // An unknown keyword matches none of these and leaves scaling empty, so the printer's default
    // applies in JobSettingsOf.
    const std::string keyword = text;
    if (keyword == "fit") scaling = PAPPL_SCALING_FIT;
    if (keyword == "auto-fit") scaling = PAPPL_SCALING_AUTO_FIT;
    if (keyword == "fill") scaling = PAPPL_SCALING_FILL;
    if (keyword == "auto") scaling = PAPPL_SCALING_AUTO;
    if (keyword == "none") scaling = PAPPL_SCALING_NONE;
}

// Auto fills a borderless page and fits the photo inside a white border.
PageFit FitOf(pappl_scaling_t scaling, const PDDevMode& record) {
    // The scaling values are bit flags, hence the masks. Both auto and none reach the last line,
    // where the paper decides.
    if (scaling & (PAPPL_SCALING_FIT | PAPPL_SCALING_AUTO_FIT)) return PageFit::Fit;
    if (scaling & PAPPL_SCALING_FILL) return PageFit::Fill;
    return IsWhiteBorderPaper(record.dm.dmPaperSize) ? PageFit::Fit : PageFit::Fill;
}

bool Named(const JobAsks& asks, const VendorAttribute& attribute) {
    for (const VendorValue& value : asks.record.vendor) {
        // Compares addresses, not names, so both pointers must lead to the same entry of the
        // vendor table.
        if (value.attribute == &attribute) return true;
    }
    return false;
}

// A value of a vendor attribute the job did not name itself.
void GiveUnlessNamed(JobAsks& asks, const char* name, const char* text) {
    const VendorAttribute* attribute = FindVendorAttribute(name);
    std::string unused;
    if (!attribute || Named(asks, *attribute)) return;
    // A value the attribute does not accept is left out without an error, since the job did not
    // ask for it by that name.
    if (auto value = VendorValueOfText(*attribute, text, unused)) {
        asks.record.vendor.push_back(*value);
    }
}

bool PresetOf(const JobAttributeLookup& lookup, JobAsks& asks, std::string& error) {
    ipp_attribute_t* ipp = lookup(kPresetAttribute);
    if (!ipp) return true;
    const char* name = ippGetCount(ipp) == 1 && (ippGetValueTag(ipp) == IPP_TAG_KEYWORD ||
                                                 ippGetValueTag(ipp) == IPP_TAG_NAME)
                           ? ippGetString(ipp, 0, nullptr)
                           : nullptr;
    // A value of the wrong type or count has become null and is refused like an unknown name, with
    // the list of known presets in the message.
    const JobPreset* preset = name ? FindJobPreset(name) : nullptr;
    if (!preset) {
        std::string names;
        for (const JobPreset& known : JobPresets()) {
            names += (names.empty() ? "" : ", ") + std::string(known.name);
        }
        return Refuse(kPresetAttribute, "is not one of " + names, error);
    }
    for (const PresetValue& value : preset->values) {
        // Values the job already has stay: with svr47-sharpness named by the job, portrait-soft
        // adds its other values but not its sharpness of 2.
        if (value.attribute) GiveUnlessNamed(asks, value.attribute, value.value);
    }
    return true;
}

}  // namespace

// On failure asks may be partly filled and must not be used. The vendor attributes are read in
// order of precedence: the job's own first, then the coat, then the preset, because
// GiveUnlessNamed only fills what is still missing.
bool JobAsksOf(const JobAttributeLookup& lookup, JobAsks& asks, std::string& error) {
    if (!MediaOf(lookup, asks.record.media, asks.margins, error) ||
        !QualityOf(lookup, asks.record.quality, error) ||
        !CopiesOf(lookup, asks.record.copies, error)) {
        return false;
    }
    OrientationOf(lookup, asks.orientation);
    ScalingOf(lookup, asks.scaling);
    for (const VendorAttribute& attribute : VendorAttributes()) {
        ipp_attribute_t* ipp = lookup(attribute.name);
        if (!ipp) continue;
        std::optional<VendorValue> value = VendorValueOf(attribute, ipp, error);
        if (!value) return false;
        asks.record.vendor.push_back(*value);
    }
    // Must come before the preset. A job that asks for a coat and names portrait-soft keeps
    // "matte", because the preset's finish of "none" then finds the attribute taken.
    if (AsksForCoat(lookup)) GiveUnlessNamed(asks, "svr47-finish", "matte");
    return PresetOf(lookup, asks, error);
}

bool JobSettingsOf(const JobAsks& asks, const PDDevMode& stored, pappl_scaling_t defaultScaling,
                   const std::filesystem::path& library, JobSettings& settings,
                   std::string& error) {
    std::vector<LabelledEdit> edits;
    if (!RecordEditsOf(asks.record, stored, edits, error)) return false;
    settings.orientation = asks.orientation.value_or(OrientationChoice::Auto);
    // An edit is made only when the job named an orientation. Otherwise the record keeps the
    // stored one and settings.orientation says Auto.
    if (asks.orientation) {
        const bool portrait = *asks.orientation == OrientationChoice::Portrait;
        edits.push_back({{FindField("dmOrientation"),
                          Code(portrait ? Orientation::Portrait : Orientation::Landscape)},
                         "orientation-requested"});
    }
    if (!BuildEditedRecord(library, &stored, edits, settings.record, error)) return false;
    // Fit and margins wait until the record is built, since both depend on the paper it ends up
    // with, which may come from the job or from the stored record.
    settings.fit = FitOf(asks.scaling.value_or(defaultScaling), settings.record);
    settings.documentMargins = {};
    // Other papers keep zero margins whatever the job asked. On white-border paper one margin
    // above zero makes all four count as given, so left 300 alone leaves the rest at 0; four
    // zeros, or none named, give the standard border.
    if (IsWhiteBorderPaper(settings.record.dm.dmPaperSize)) {
        settings.documentMargins = asks.margins && (asks.margins->left || asks.margins->right ||
                                                    asks.margins->top || asks.margins->bottom)
                                       ? *asks.margins
                                       : MediaMargins{kWhiteBorderLeftRight, kWhiteBorderLeftRight,
                                                      kWhiteBorderBottomTop, kWhiteBorderBottomTop};
    }
    return true;
}

bool BuildJobRecord(pappl_job_t* job, JobSettings& settings, std::string& error) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    JobAsks asks;
    const JobAttributeLookup lookup = [job](const char* name) {
        return papplJobGetAttribute(job, name);
    };
    if (!JobAsksOf(lookup, asks, error)) return false;
    const char* format = papplJobGetFormat(job);
    // Replaces whatever the job asked, so that copies are not multiplied: three copies already in
    // the document with copies at 3 would come out as nine.
    if (format && DocumentHoldsCopies(lookup, format)) asks.record.copies = 1;
    PDDevMode stored{};
    if (!LoadPrinterRecord(printer, stored, error)) return false;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    // Needs the printer's driver data to carry a DriverContext as its extension; it is used here
    // without a null check, for the library path.
    const auto& context = *static_cast<const DriverContext*>(data.extension);
    return JobSettingsOf(asks, stored, data.scaling_default, context.library, settings, error);
}
