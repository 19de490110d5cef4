// The proof: a page as its print will look, made by the rendering driver's
// own colour work and turned back into a picture a screen shows.
//
// The driver's steps that run, each with the driver's own code and data
// files, on a device built from the settings the way the driver builds its
// own:
//   1. the colour conversion of the band: the colour table (chosen, and
//      system colour matching off) and the output tables of Color Adjust
//      and Fine Adjust (the adjustment on);
//   2. the layout of the print: the quarter turn of a paper that lies across
//      the feed, the white-border canvas, the place of a two-up page on its
//      sheet;
//   3. the preparation's tone conversion: the speed's parameter file, its
//      tone tables with the colour correction, and the density check of a
//      10x15 SuperFine print with its fallback file;
//   4. of the line pipeline, the sharpness term only: the head's
//      compensation (history, line offsets, coverage, mean level and end
//      gains) makes up for the head's heat and is not seen on paper.
// A page of a two-up paper is proved as the print it makes alone.
//
// Back to screen colours: each 16-bit sample becomes the 8-bit level that the
// same parameter file's tone table, without the colour correction, gives
// that value (between two levels, in proportion; beyond the table's ends, the
// end level); the three levels then go through the colour table read
// backwards (the screen colour the table turns into them). The tone tables
// and the colour table are the printer's calibration for screen colours, so
// a page printed with the defaults proves as it was drawn, and every change a
// person makes to the colours shows as the print will show it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "printhost/page_picture.h"
#include "printhost/photo_picture.h"
#include "printhost/print_options.h"

// The proof of one page picture (upright, of the page's size, as it is drawn
// into the driver's surface) under the job's settings record, with the
// rendering library at `library` and its data files beside it. The proof is
// upright, in the page's orientation, with the white border of a border
// paper. False with a message naming the data file at fault, or memory.
bool MakeProof(const RgbPicture& page, const PDDevMode& settings,
               const std::filesystem::path& library, RgbPicture& proof, std::string& error);

// The proof of a photo under a settings record as a property sheet or a
// printer's stored settings hold it (its derived fields are rebuilt first):
// the photo placed on the page the way a job places it (turned to suit the
// page when `orientation` is Auto), then MakeProof. `warnings` receives what
// a job would say about the page (too soft, ...).
bool ProofOfPhoto(RgbPicture photo, const PDDevMode& record, const std::filesystem::path& library,
                  OrientationChoice orientation, PageFit fit, RgbPicture& proof,
                  std::vector<std::string>& warnings, std::string& error);
