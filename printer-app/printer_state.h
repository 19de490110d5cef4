// The printer's state as IPP sees it: the status codes the printer reports
// through its status channel as printer-state-reasons, and the remaining
// prints of "RemainPaper" as supply levels, one per print unit.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <vector>

// The reasons a status code stands for; nothing for the codes that leave
// the state as it was (the printer is busy reporting something transient).
std::optional<pappl_preason_t> ReasonsForStatus(int errorCode);

// Every reason this mapping may set, so that a new status clears the old.
// Paper empty also says a job needs paper; a ribbon and paper that do not
// match need others (the media-needed and media-empty of a fault).
inline constexpr pappl_preason_t kStatusReasons =
    PAPPL_PREASON_OTHER | PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MARKER_SUPPLY_EMPTY |
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_MEDIA_NEEDED |
    PAPPL_PREASON_OFFLINE;

struct PrintUnitLevel {
    const char* name;
    int capacity;  // 0: the unit reports nothing
    int remaining;
};

// Both print units (upper first) with the media the 8-byte value reports;
// a unit of 0xFFFFFFFF or zero capacity, or a value too short, reports
// nothing.
std::vector<PrintUnitLevel> PrintUnitLevels(const std::vector<std::uint8_t>& remainPaper);

// Supplies for the units: the ribbon and paper set of each, its level in
// percent of the capacity, unknown for a unit that reports nothing; the
// description says the prints it has left.
std::vector<pappl_supply_t> SuppliesFor(const std::vector<PrintUnitLevel>& units);

// The reasons a low unit raises: a set of ribbon and paper under
// `lowPercent` (and not empty) is a low marker supply and low media.
inline constexpr pappl_preason_t kLowSupplyReasons =
    PAPPL_PREASON_MARKER_SUPPLY_LOW | PAPPL_PREASON_MEDIA_LOW;
pappl_preason_t LowSupplyReasons(const std::vector<pappl_supply_t>& supplies, int lowPercent);
