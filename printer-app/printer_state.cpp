/*
 * Turns what a printer reports into IPP terms, along two separate paths. A status code goes
 * through ReasonsForStatus and becomes state reasons. The remaining-prints bytes go through
 * PrintUnitLevels and SuppliesFor, whose levels LowSupplyReasons then weighs against a limit. A
 * unit that reports nothing keeps capacity 0 on the way, becomes level -1 and so raises no
 * low-supply reason.
 */
#include "printer-app/printer_state.h"

#include <algorithm>
#include <cstdio>

#include "common/remain_paper.h"
#include "monitor/status_codes.h"

namespace {

constexpr int kUnknownLevel = -1;

}  // namespace

std::optional<pappl_preason_t> ReasonsForStatus(int code) {
    // Asked first, since the two early returns differ: nothing leaves the reasons as they were,
    // PAPPL_PREASON_NONE says there are none.
    if (KeepsState(code)) return std::nullopt;
    // No error, a printer cooling down by itself, a state without a message.
    if (HidesPopup(code)) return PAPPL_PREASON_NONE;
    switch (static_cast<StatusCode>(code)) {
        case StatusCode::PaperEmpty:
        case StatusCode::PaperEnd:
            return PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED;
        case StatusCode::RibbonEmpty:
        case StatusCode::RibbonEnd:
            return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
        case StatusCode::RibbonPaperMismatch:
        case StatusCode::PaperSizeRibbonMismatch:
            return PAPPL_PREASON_MEDIA_NEEDED;
        case StatusCode::PaperJam:
            return PAPPL_PREASON_MEDIA_JAM;
        case StatusCode::UnitOpen:
        case StatusCode::UnitOpenedWhilePrinting:
            return PAPPL_PREASON_COVER_OPEN;
        case StatusCode::NoResponse:
        case StatusCode::NotConnected:
        case StatusCode::TurnedOff:
            return PAPPL_PREASON_OFFLINE;
        default:
            return PAPPL_PREASON_OTHER;  // the other faults, and unknown codes
    }
}

std::vector<PrintUnitLevel> PrintUnitLevels(const std::vector<std::uint8_t>& value) {
    // Both units start at capacity 0, so the result has two entries even when the value could not
    // be read.
    std::vector<PrintUnitLevel> units{{"Upper print unit", 0, 0}, {"Lower print unit", 0, 0}};
    const RemainPaper media = ParseRemainPaper(value.data(), value.size());
    const std::optional<UnitMedia>* found[] = {&media.upper, &media.lower};
    for (std::size_t unit = 0; unit < units.size(); ++unit) {
        if (!*found[unit]) continue;
        units[unit].capacity = (*found[unit])->capacity;
        units[unit].remaining = (*found[unit])->remaining;
    }
    return units;
}

std::vector<pappl_supply_t> SuppliesFor(const std::vector<PrintUnitLevel>& units) {
    std::vector<pappl_supply_t> supplies;
    for (const PrintUnitLevel& unit : units) {
        pappl_supply_t supply{};
        supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
        if (unit.capacity == 0) {
            std::snprintf(supply.description, sizeof supply.description, "%s", unit.name);
        } else {
            std::snprintf(supply.description, sizeof supply.description, "%s: %d of %d prints left",
                          unit.name, unit.remaining, unit.capacity);
        }
        supply.is_consumed = true;
        // Whole division rounds down: 45 of 400 prints gives 4500 / 400 = 11 percent. Capacity 0
        // is caught first, as it would divide by zero, and the clamp holds a count above the
        // capacity at 100.
        supply.level = unit.capacity == 0
                           ? kUnknownLevel
                           : std::clamp(unit.remaining * 100 / unit.capacity, 0, 100);
        supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
        supplies.push_back(supply);
    }
    return supplies;
}

pappl_preason_t LowSupplyReasons(const std::vector<pappl_supply_t>& supplies, int lowPercent) {
    for (const pappl_supply_t& supply : supplies) {
        // One unit is enough. With a limit of 10, levels 1 to 9 count; 0 (empty) and -1 (unknown)
        // do not.
        if (supply.level > 0 && supply.level < lowPercent) return kLowSupplyReasons;
    }
    return PAPPL_PREASON_NONE;
}
