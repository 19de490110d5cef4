// The IPP settings a printer's record holds, both ways: what a job or a
// client names (media by size and margins, print-quality, copies, the
// vendor attributes) as typed edits of the record, and what a record shows
// as the printer's IPP defaults. Every other IPP setting (scaling, colour
// mode, ...) is the framework's own.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "printer-app/vendor_attributes.h"
#include "printhost/host_job.h"

struct MediaChoice {
    std::string sizeName;  // PWG self-describing media name
    // The white-border paper (margins) or the borderless one; none: the same
    // kind as the record's paper.
    std::optional<bool> margins;
};

struct RecordChoices {
    std::optional<MediaChoice> media;
    std::optional<ipp_quality_t> quality;  // the print speed
    std::optional<int> copies;
    std::vector<VendorValue> vendor;
};

// The record edits that give `record` the choices; false with a message
// naming the attribute when a media is not a paper of this printer. Ranges
// are checked against the model when the edits are applied.
bool RecordEditsOf(const RecordChoices& choices, const PDDevMode& record,
                   std::vector<LabelledEdit>& edits, std::string& error);

// What the record shows: its paper as media, its speed as quality and every
// vendor attribute (copies stay the record's: IPP has no default for them).
RecordChoices ChoicesOfRecord(const PDDevMode& record);

// Whether the paper is a white-border one.
bool IsWhiteBorderPaper(int paperCode);

ipp_quality_t QualityOfSpeed(int printSpeed);
