/*
 * Keeps the latest unit counts for each printer id in one map under a mutex, and the low-prints
 * threshold in an atomic. SetPrintUnitCounts replaces a printer's whole list, and MendSupplyCounts
 * works from a copy of it to rewrite the supply values of a response. UnitOfSupplyValue parses
 * that text form back into numbers. WarningFor holds the rule for low and empty, which
 * LowCountReasons reuses with the percent switched off.
 */
#include "printer-app/supply_counts.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <regex>

#include "printer-app/printer_response.h"

namespace {

constexpr char kLowPrintsAttribute[] = "svr47-low-supply-prints";

std::atomic<int> lowSupplyPrints{0};

std::mutex& CountsLock() {
    static std::mutex lock;
    return lock;
}

std::map<int, std::vector<PrintUnitLevel>>& Counts() {
    static std::map<int, std::vector<PrintUnitLevel>> counts;
    return counts;
}

// One printer-supply value as the Printer MIB's supply table names it: the
// level and the maximum in prints.
std::string CountedSupplyValue(int index, const PrintUnitLevel& unit) {
    return "index=" + std::to_string(index) +
           ";class=supplyThatIsConsumed;type=inkRibbon;unit=impressions;maxcapacity=" +
           std::to_string(unit.capacity) + ";level=" + std::to_string(unit.remaining) +
           ";colorantname=no-color;";
}

// The key must open the value or follow a semicolon, so `level` cannot match the tail of a longer
// key; -1 means it was not found.
int NumberAfter(const std::string& value, const std::string& key) {
    std::smatch found;
    if (!std::regex_search(value, found, std::regex("(^|;)" + key + "=(-?[0-9]+)"))) return -1;
    return std::stoi(found[2]);
}

}  // namespace

void SetLowSupplyPrints(int prints) {
    lowSupplyPrints = std::max(prints, 0);
}

int LowSupplyPrints() {
    return lowSupplyPrints;
}

SupplyWarning WarningFor(const PrintUnitLevel& unit, int lowPercent, int lowPrints) {
    // Capacity is tested first, so a unit with 0 of 0 gives None and not Empty.
    if (unit.capacity <= 0) return SupplyWarning::None;
    if (unit.remaining <= 0) return SupplyWarning::Empty;
    // Widened before multiplying so that the products cannot overflow int. The comparison is
    // strict: at 10 percent of 400, 39 left is low (3900 < 4000) and 40 is not.
    const bool underPercent = static_cast<long long>(unit.remaining) * 100 <
                              static_cast<long long>(lowPercent) * unit.capacity;
    const bool underCount = lowPrints > 0 && unit.remaining < lowPrints;
    return underPercent || underCount ? SupplyWarning::Low : SupplyWarning::None;
}

std::string SupplyLine(const PrintUnitLevel& unit, SupplyWarning warning) {
    std::string line = unit.name ? unit.name : "";
    if (unit.capacity <= 0) return line + ": reports no prints left";
    line += ": " + std::to_string(unit.remaining) + " of " + std::to_string(unit.capacity) +
            " prints left";
    if (warning == SupplyWarning::Low) line += " (low)";
    if (warning == SupplyWarning::Empty) line += " (empty)";
    return line;
}

void SetPrintUnitCounts(int printerId, const std::vector<PrintUnitLevel>& units) {
    std::lock_guard lock(CountsLock());
    Counts()[printerId] = units;
}

std::vector<PrintUnitLevel> PrintUnitCountsOf(int printerId) {
    std::lock_guard lock(CountsLock());
    auto found = Counts().find(printerId);
    return found == Counts().end() ? std::vector<PrintUnitLevel>{} : found->second;
}

pappl_preason_t LowCountReasons(const std::vector<PrintUnitLevel>& units, int lowPrints) {
    for (const PrintUnitLevel& unit : units) {
        // At 0 percent the percent test cannot be true, since a unit with nothing left has already
        // returned Empty.
        if (WarningFor(unit, 0, lowPrints) == SupplyWarning::Low) return kLowSupplyReasons;
    }
    return PAPPL_PREASON_NONE;
}

void MendSupplyCounts(ipp_t* response, int printerId) {
    const std::vector<PrintUnitLevel> units = PrintUnitCountsOf(printerId);
    ipp_attribute_t* supply = ippFindAttribute(response, "printer-supply", IPP_TAG_STRING);
    // Values and units pair up by index; the shorter list ends the loop, and a missing attribute
    // skips it.
    for (int i = 0; supply && i < ippGetCount(supply) && i < static_cast<int>(units.size()); ++i) {
        if (units[static_cast<std::size_t>(i)].capacity <= 0) continue;
        const std::string value = CountedSupplyValue(i, units[static_cast<std::size_t>(i)]);
        ippSetOctetString(response, &supply, i, value.data(), static_cast<int>(value.size()));
    }
    if (!ippFindAttribute(response, kLowPrintsAttribute, IPP_TAG_ZERO)) {
        ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_INTEGER, kLowPrintsAttribute,
                      LowSupplyPrints());
    }
}

PrintUnitLevel UnitOfSupplyValue(const std::string& value) {
    PrintUnitLevel unit{nullptr, 0, 0};
    // A level in another unit, such as percent, must not be read as prints.
    if (value.find("unit=impressions") == std::string::npos) return unit;
    unit.capacity = std::max(NumberAfter(value, "maxcapacity"), 0);
    unit.remaining = std::max(NumberAfter(value, "level"), 0);
    return unit;
}
