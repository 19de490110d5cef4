#include "printer-app/printer_state.h"

#include <algorithm>
#include <cstdio>

namespace {

// The printer's status codes, as the status channel reports them.
enum StatusCode : int {
    kNoError = 2000,
    kRibbonNotStandard = 2001,
    kRibbonEmpty = 2002,
    kPaperEmpty = 2003,
    kPaperEnd = 2004,
    kRibbonEnd = 2005,
    kRibbonNotInstalled = 2006,
    kRibbonPaperMismatch = 2007,
    kPaperSizeRibbonMismatch = 2008,
    kPaperJam = 2009,
    kUnitOpen = 2010,
    kUnitOpenedWhilePrinting = 2011,
    kMechanicalSetPaper = 2012,
    kMechanicalPowerCycle = 2013,
    kPrinterFaultDetail = 2014,
    kPrinterFault = 2015,
    kNoResponse = 2016,
    kNotConnected = 2017,
    kTurnedOff = 2018,
    kOverHeat = 2019,
    kNoStripBin = 2020,
    kRibbonErrorSetPaper = 2021,
    kRibbonErrorSetBoth = 2022,
    kGeneralFault = 2023,
    kQuietFirst = 2024,  // 2024..2026: states without a message
    kQuietLast = 2026,
    kUnchangedFirst = 2028,  // 2028, 2029: the message stays as it is
    kUnchangedLast = 2029,
};

constexpr std::uint32_t kNoInformation = 0xFFFFFFFFu;
constexpr int kUnknownLevel = -1;

}  // namespace

std::optional<pappl_preason_t> ReasonsForStatus(int code) {
    switch (code) {
        case kNoError:
        case kOverHeat:  // the printer cools down and goes on by itself
            return PAPPL_PREASON_NONE;
        case kPaperEmpty:
        case kPaperEnd:
            return PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED;
        case kRibbonEmpty:
        case kRibbonEnd:
            return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
        case kRibbonPaperMismatch:
        case kPaperSizeRibbonMismatch:
            return PAPPL_PREASON_MEDIA_NEEDED;
        case kPaperJam:
            return PAPPL_PREASON_MEDIA_JAM;
        case kUnitOpen:
        case kUnitOpenedWhilePrinting:
            return PAPPL_PREASON_COVER_OPEN;
        case kNoResponse:
        case kNotConnected:
        case kTurnedOff:
            return PAPPL_PREASON_OFFLINE;
        case kRibbonNotStandard:
        case kRibbonNotInstalled:
        case kMechanicalSetPaper:
        case kMechanicalPowerCycle:
        case kPrinterFaultDetail:
        case kPrinterFault:
        case kNoStripBin:
        case kRibbonErrorSetPaper:
        case kRibbonErrorSetBoth:
        case kGeneralFault:
            return PAPPL_PREASON_OTHER;
        default:
            break;
    }
    if (code >= kQuietFirst && code <= kQuietLast) return PAPPL_PREASON_NONE;
    if (code >= kUnchangedFirst && code <= kUnchangedLast) return std::nullopt;
    return PAPPL_PREASON_OTHER;  // unknown codes count as a printer fault
}

std::vector<PrintUnitLevel> PrintUnitLevels(const std::vector<std::uint8_t>& value) {
    std::vector<PrintUnitLevel> units{{"Upper print unit", 0, 0}, {"Lower print unit", 0, 0}};
    for (std::size_t unit = 0; unit < units.size() && value.size() >= 8; ++unit) {
        const std::uint8_t* p = value.data() + unit * 4;
        std::uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        int capacity = static_cast<int>(word & 0xFFFF);
        int remaining = static_cast<int>(word >> 16);
        if (word == kNoInformation || capacity == 0) continue;
        // Compared as signed 16-bit numbers, as the paper page does.
        if (static_cast<std::int16_t>(remaining) > static_cast<std::int16_t>(capacity)) {
            remaining = 0;
        }
        units[unit].capacity = capacity;
        units[unit].remaining = remaining;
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
        if (supply.level > 0 && supply.level < lowPercent) return kLowSupplyReasons;
    }
    return PAPPL_PREASON_NONE;
}
