/*
 * Maps IPP settings onto typed edits of a printer's record and reads them back out of one.
 * RecordEditsOf changes nothing in the record itself: it appends labelled edits, each carrying the
 * setting it came from. ChoicesOfRecord goes the other way. SpeedOfQuality and QualityOfSpeed must
 * stay inverses, or a quality written to a record would read back as another.
 */
#include "printer-app/record_choices.h"

#include "common/record_codes.h"
#include "printer-app/media_table.h"
#include "printhost/devmode_fields.h"

namespace {

PrintSpeed SpeedOfQuality(ipp_quality_t quality) {
    switch (quality) {
        case IPP_QUALITY_DRAFT:
            return PrintSpeed::Fine;
        case IPP_QUALITY_HIGH:
            return PrintSpeed::UltraFine;
        default:
            return PrintSpeed::SuperFine;
    }
}

LabelledEdit Edit(const char* field, long long value, std::string origin) {
    return {{FindField(field), value}, std::move(origin)};
}

}  // namespace

bool IsWhiteBorderPaper(int paperCode) {
    for (const IppMedia& media : IppMediaTable()) {
        // A bordered code of 0 marks a medium without a white-border paper; without this test a
        // paper code of 0 would match such a row.
        if (media.borderedCode != 0 && media.borderedCode == paperCode) return true;
    }
    return false;
}

ipp_quality_t QualityOfSpeed(int printSpeed) {
    switch (static_cast<PrintSpeed>(printSpeed)) {
        case PrintSpeed::Fine:
            return IPP_QUALITY_DRAFT;
        case PrintSpeed::UltraFine:
            return IPP_QUALITY_HIGH;
        case PrintSpeed::SuperFine:
            break;
    }
    // SuperFine and any value outside the enumeration both read as normal quality.
    return IPP_QUALITY_NORMAL;
}

bool RecordEditsOf(const RecordChoices& choices, const PDDevMode& record,
                   std::vector<LabelledEdit>& edits, std::string& error) {
    if (choices.media) {
        const MediaChoice& media = *choices.media;
        // Margins the client named win; otherwise the record's present paper decides, so naming
        // just a size on a white-border record asks for the white-border paper of that size.
        const bool margins = media.margins.value_or(IsWhiteBorderPaper(record.dm.dmPaperSize));
        std::optional<int> paper = PaperCodeForMedia(media.sizeName, margins);
        if (!paper) {
            // Media comes first, so a refusal here leaves the caller's edits as they were.
            error = "media \"" + media.sizeName + "\" is not a paper of this printer";
            return false;
        }
        edits.push_back(Edit("dmPaperSize", *paper, "media " + media.sizeName));
    }
    if (choices.quality) {
        edits.push_back(Edit("printSpeed", Code(SpeedOfQuality(*choices.quality)),
                             "print-quality " + std::to_string(*choices.quality)));
    }
    if (choices.copies) {
        edits.push_back(
            Edit("dmCopies", *choices.copies, "copies " + std::to_string(*choices.copies)));
    }
    for (LabelledEdit& edit : VendorEdits(choices.vendor, record)) edits.push_back(std::move(edit));
    return true;
}

RecordChoices ChoicesOfRecord(const PDDevMode& record) {
    RecordChoices choices;
    for (const IppMedia& media : IppMediaTable()) {
        // The first matching row wins; a paper in no row leaves the media choice empty.
        if (record.dm.dmPaperSize == media.borderlessCode ||
            record.dm.dmPaperSize == media.borderedCode) {
            choices.media = MediaChoice{media.name, record.dm.dmPaperSize == media.borderedCode};
            break;
        }
    }
    choices.quality = QualityOfSpeed(record.printSpeed);
    for (const VendorAttribute& attribute : VendorAttributes()) {
        choices.vendor.push_back(VendorValueOfRecord(attribute, record));
    }
    return choices;
}
