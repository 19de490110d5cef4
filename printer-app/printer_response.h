// What the printer reports of itself beyond the framework's own attributes,
// mended into each Get-Printer-Attributes response just before it goes out
// (pappl_hooks.cpp):
// - printer-state-message: the printer's own message for its current status
//   code (Part of the status monitor's table), in the request's language
//   (Japanese or English), instead of the framework's "Idle." while the
//   printer reports a fault;
// - marker-low-levels: the level under which a print unit counts as low;
// - printer-supply in prints left (supply_counts.h);
// - an attribute the response holds twice keeps its last value: PAPPL 1.3.1
//   adds another printer-strings-languages-supported to its printer with
//   every request for it, and puts the driver's attributes (finishings-
//   supported with the coat) after its own of the same name.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <string>

// The status a printer's status channel last reported.
struct ReportedStatus {
    int code = 0;
    std::uint32_t detail = 0;
};

// The printers' last reported status, by printer id (set by the status poll,
// read by every client thread).
void SetReportedStatus(int printerId, std::optional<ReportedStatus> status);
std::optional<ReportedStatus> ReportedStatusOf(int printerId);

// The level in percent under which a print unit's supply is low (default
// 10, the server's low-supply-percent option).
void SetLowSupplyPercent(int percent);
int LowSupplyPercent();

// The printer's message for `status` in `language` (an IPP natural language
// such as "ja" or "en-US"), UTF-8; empty when the status has none.
std::string StatusMessageFor(const ReportedStatus& status, const std::string& language);

// Mends a Get-Printer-Attributes response of the printer `printerId` to a
// request in `language` (see above).
void MendPrinterAttributes(ipp_t* response, int printerId, const std::string& language);

// Mends a response that holds one job's attributes: PAPPL 1.3.1 leaves out
// job-state-reasons (which every job has) of a job held until released.
void MendJobAttributes(ipp_t* response);

// Keeps one printer-strings-languages-supported among the printer's own
// attributes (see above), adding it when there is none: called for a new or
// restored printer and once a response to a request for it is made.
void TrimStringsLanguages(pappl_printer_t* printer);
