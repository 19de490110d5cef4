// The printer's papers as IPP media: one self-describing media name per
// page size (a standard one where one exists), and which of the driver's
// paper codes a job gets for it. A white-border paper is the same size as
// its borderless paper and is asked for with margins.
#pragma once

#include <optional>
#include <span>
#include <string>

struct IppMedia {
    const char* name;    // PWG self-describing media size name
    int borderlessCode;  // the driver's paper for zero margins
    int borderedCode;    // the white-border paper for margins, or 0 when none
};

std::span<const IppMedia> IppMediaTable();

// The paper code for a media name and the job's margins; nothing for a name
// this printer does not offer.
std::optional<int> PaperCodeForMedia(const std::string& name, bool hasMargins);
