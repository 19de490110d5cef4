// The printer's papers as IPP media: one self-describing media name per
// page size (a standard one where one exists), and which of the driver's
// paper codes a job gets for it. A white-border paper is the same size as
// its borderless paper and is asked for with margins.
//
// Print dialogs and CUPS name a paper by its size alone (a CUPS queue turns
// every size into a name of its own, "custom_6x6in_6x6in" for 6x6), so a
// media is found by its name or else by its size. Two papers of one size
// could not be told apart that way: the 4x6 page cut into two 2x6 strips is
// therefore offered at its paper's own size, 105 x 158 mm, under a name of
// its own.
#pragma once

#include <optional>
#include <span>
#include <string>

// The white border of the white-border papers as IPP margins, in hundredths
// of millimetres.
inline constexpr int kWhiteBorderLeftRight = 700;
inline constexpr int kWhiteBorderBottomTop = 800;

struct IppMedia {
    const char* name;    // PWG self-describing media size name
    const char* label;   // the paper's name where the standard name says less
    int borderlessCode;  // the driver's paper for zero margins
    int borderedCode;    // the white-border paper for margins, or 0 when none
};

std::span<const IppMedia> IppMediaTable();

// The printer's media of a name: one of the table, a name an earlier version
// offered, or any name whose size (PWG self-describing, legacy or PPD name)
// is one of the table's within the rounding of inches to millimetres.
const IppMedia* FindMedia(const std::string& name);
// The printer's media of a size in hundredths of millimetres, either way
// round; null when none.
const IppMedia* MediaOfSize(int width, int length);

// The paper code for a media name and the job's margins; nothing for a name
// this printer does not offer.
std::optional<int> PaperCodeForMedia(const std::string& name, bool hasMargins);

// The web interface's labels of the media, in the framework's strings format.
std::string MediaStrings();
