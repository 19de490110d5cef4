/*
 * Translates between the driver's settings record, the choices of a job and the defaults PAPPL
 * holds for a printer. A record becomes choices in ChoicesOfRecord, SetPrinterDefaults writes such
 * choices to the printer, and DefaultChoicesOf reads the printer's defaults back as choices. The
 * vendor attribute names tie both directions together, as the keys of the same map.
 */
#include "printer-app/default_record.h"

#include <string>

#include "printer-app/media_table.h"

namespace {

constexpr short kFinishOn = 1;
constexpr short kTable1 = 1;

// A paper code found in no table row leaves the choices untouched. The media name then stays empty
// for ChoicesOfRecord, and SetPrinterDefaults keeps the printer's media.
void MediaOfPaper(int paper, JobChoices& choices) {
    for (const IppMedia& media : IppMediaTable()) {
        if (paper == media.borderlessCode || paper == media.borderedCode) {
            choices.mediaName = media.name;
            choices.hasMargins = paper == media.borderedCode;
            return;
        }
    }
}

IppQuality QualityOfSpeed(int speed) {
    if (speed == 0) return IppQuality::Draft;
    if (speed == 2) return IppQuality::High;
    return IppQuality::Normal;
}

const char* ColorTableOf(const PDDevMode& record) {
    if (record.colorMatching != 0) return "system";
    return record.conversionTable == kTable1 ? "table1" : "none";
}

const char* OutputPlaceOf(int place) {
    if (place == 1) return "upper";
    if (place == 2) return "lower";
    return "auto";
}

ipp_quality_t IppQualityOf(IppQuality quality) {
    switch (quality) {
        case IppQuality::Draft:
            return IPP_QUALITY_DRAFT;
        case IppQuality::High:
            return IPP_QUALITY_HIGH;
        case IppQuality::Normal:
            break;
    }
    return IPP_QUALITY_NORMAL;
}

IppQuality QualityOfIpp(ipp_quality_t quality) {
    if (quality == IPP_QUALITY_DRAFT) return IppQuality::Draft;
    if (quality == IPP_QUALITY_HIGH) return IppQuality::High;
    return IppQuality::Normal;
}

void SetDefaultMedia(const JobChoices& choices, pappl_pr_driver_data_t& data) {
    pwg_media_t* size = pwgMediaForPWG(choices.mediaName.c_str());
    // A name PWG does not know leaves the default and ready media as they were.
    if (!size) return;
    pappl_media_col_t& media = data.media_default;
    std::snprintf(media.size_name, sizeof media.size_name, "%s", choices.mediaName.c_str());
    media.size_width = size->width;
    media.size_length = size->length;
    // PWG sizes and PAPPL margins are both in hundredths of a millimetre, so nothing is converted.
    // Zero on all four sides is how DefaultChoicesOf later recognises borderless.
    media.left_margin = media.right_margin = choices.hasMargins ? data.left_right : 0;
    media.top_margin = media.bottom_margin = choices.hasMargins ? data.bottom_top : 0;
    data.media_ready[0] = media;
}

}  // namespace

std::filesystem::path DefaultRecordPath(const std::filesystem::path& stateFolder, int printerId) {
    return stateFolder / "driver-settings" / ("printer-" + std::to_string(printerId) + ".dm");
}

JobChoices ChoicesOfRecord(const PDDevMode& record) {
    JobChoices choices;
    MediaOfPaper(record.dm.dmPaperSize, choices);
    choices.quality = QualityOfSpeed(record.printSpeed);
    // With correction off the three colour values are given as 0, whatever the record still holds:
    // a red of 5 becomes 0.
    const bool corrected = record.colorCorrection != 0;
    choices.vendor = {
        {kFinishAttr, record.printFinish == kFinishOn ? "matte" : "none"},
        {kSharpnessAttr, std::to_string(record.sharpness)},
        {kCorrectionRedAttr, std::to_string(corrected ? record.correctionRed : 0)},
        {kCorrectionGreenAttr, std::to_string(corrected ? record.correctionGreen : 0)},
        {kCorrectionBlueAttr, std::to_string(corrected ? record.correctionBlue : 0)},
        {kColorTableAttr, ColorTableOf(record)},
        {kOutputPlaceAttr, OutputPlaceOf(record.outputPlace)},
    };
    return choices;
}

JobChoices DefaultChoicesOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    JobChoices choices;
    const pappl_media_col_t& media = data.media_default;
    choices.mediaName = media.size_name;
    choices.hasMargins = media.left_margin > 0 || media.right_margin > 0 || media.top_margin > 0 ||
                         media.bottom_margin > 0;
    choices.quality = QualityOfIpp(data.quality_default);
    ipp_t* attributes = papplPrinterGetDriverAttributes(printer);
    for (int i = 0; i < data.num_vendor; ++i) {
        std::string name = data.vendor[i];
        // A default is stored under the attribute's name plus a suffix, so an attribute named
        // finish would be looked up as finish-default.
        ipp_attribute_t* value =
            ippFindAttribute(attributes, (name + "-default").c_str(), IPP_TAG_ZERO);
        if (!value) continue;
        if (ippGetValueTag(value) == IPP_TAG_INTEGER) {
            choices.vendor[name] = std::to_string(ippGetInteger(value, 0));
        } else if (const char* text = ippGetString(value, 0, nullptr)) {
            choices.vendor[name] = text;
        }
    }
    // The attributes are a copy the caller owns; the strings needed from them are in the map by
    // now.
    ippDelete(attributes);
    return choices;
}

bool SetPrinterDefaults(pappl_printer_t* printer, const JobChoices& choices) {
    pappl_pr_driver_data_t data;
    // Starting from the current data keeps the fields that the choices do not cover.
    papplPrinterGetDriverData(printer, &data);
    if (!choices.mediaName.empty()) SetDefaultMedia(choices, data);
    data.quality_default = IppQualityOf(choices.quality);
    cups_option_t* vendor = nullptr;
    int count = 0;
    for (const auto& [name, value] : choices.vendor) {
        count = cupsAddOption(name.c_str(), value.c_str(), count, &vendor);
    }
    bool set = papplPrinterSetDriverDefaults(printer, &data, count, vendor);
    cupsFreeOptions(count, vendor);
    // Ready media is set only once the defaults were accepted, so false can also mean that the
    // defaults changed and the ready media did not.
    return set && papplPrinterSetReadyMedia(printer, data.num_source, data.media_ready);
}
