// What a CUPS queue sends in place of the standard job attributes.
//
// CUPS 2.4's ipp backend sends an IPP Everywhere printer only what the
// queue's PPD maps (media-col, print-quality, print-color-mode, ...): it drops
// print-scaling, orientation-requested and every option of the printer's own,
// and for a document it passes through as it is (JPEG, PNG) it makes no
// copies while it asks the printer for one. To a printer that reports a
// cups-version it sends every option of the job as given, and the PPD's
// choices by their PPD names; the printer therefore reports one
// (svr47_driver.cpp) and reads those names here.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string_view>

#include "printer-app/job_record.h"
#include "printer-app/record_choices.h"

// A size as the queue's PPD names it ("6x6.Borderless", "105x158mm", "4x6"):
// the media, with margins unless it is the borderless size.
MediaChoice MediaOfPageSize(std::string_view pageSize);
// The queue's print quality choice (Draft, Normal, High).
std::optional<ipp_quality_t> QualityOfQueueChoice(std::string_view choice);
// Whether the job asks for the coat (finishings, the finishing-template of
// finishings-col, or the queue's cupsFinishingTemplate). A queue sends
// finishings none with every job, so none asks for nothing.
bool AsksForCoat(const JobAttributeLookup& lookup);
// Whether the job's copies are already in its document: a raster document
// from a CUPS queue (which sends its PPD's choices, such as
// cupsPrintQuality) was made by the queue's filters, which make the copies
// themselves (its PPD says cupsManualCopies) and still ask for them.
bool DocumentHoldsCopies(const JobAttributeLookup& lookup, std::string_view format);
