// The prints each print unit has left, as counts: kept per printer as the
// status poll reads them, put into printer-supply (the count of prints as
// the level, the unit's capacity as its maximum), and told as a line with
// its warning on the printer's page and by `svr47-printer-app status`.
//
// A unit is low under either threshold the owner sets when the server
// starts: a percent of its capacity (low-supply-percent), or a number of
// prints (low-supply-prints, off by default), which is what a booth counts
// in. A unit with no prints left is empty.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printer-app/printer_state.h"

enum class SupplyWarning { None, Low, Empty };

// The number of prints under which a unit is low; 0 turns the count off.
void SetLowSupplyPrints(int prints);
int LowSupplyPrints();

// The warning for `unit` under `lowPercent` and `lowPrints` (0: none);
// none for a unit that reports nothing.
SupplyWarning WarningFor(const PrintUnitLevel& unit, int lowPercent, int lowPrints);

// "Upper print unit: 37 of 400 prints left (low)"; a unit that reports
// nothing says so.
std::string SupplyLine(const PrintUnitLevel& unit, SupplyWarning warning);

// The units of the printer `printerId` as last read (none before the first
// poll).
void SetPrintUnitCounts(int printerId, const std::vector<PrintUnitLevel>& units);
std::vector<PrintUnitLevel> PrintUnitCountsOf(int printerId);

// The reasons the count threshold raises (the percent's are
// LowSupplyReasons'): a unit with prints left under `lowPrints`.
pappl_preason_t LowCountReasons(const std::vector<PrintUnitLevel>& units, int lowPrints);

// Mends a Get-Printer-Attributes response of `printerId`: each known unit's
// printer-supply value counts prints ("unit=impressions"), and
// svr47-low-supply-prints says the count threshold.
void MendSupplyCounts(ipp_t* response, int printerId);

// A unit's count as a client reads it back from one printer-supply value
// (no name); capacity 0 when the value holds no count.
PrintUnitLevel UnitOfSupplyValue(const std::string& value);
