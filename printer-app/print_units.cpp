/*
 * Settles which of two print units a job goes to when its record leaves that open. ChoosePrintUnit
 * reads the printer's stored levels, has ChooseOutputPlace pick, and writes the result into the
 * record, so it must run before the record is used for printing. The preference is the only shared
 * state, an atomic that may change between jobs.
 */
#include "printer-app/print_units.h"

#include <atomic>

#include "platform/spool/store_spooler.h"
#include "platform/text/utf16.h"

namespace {

constexpr std::size_t kUpper = 0, kLower = 1;

std::atomic<UnitPreference> preference{UnitPreference::MostPrintsLeft};

bool HasPrintsLeft(const PrintUnitLevel& unit) {
    return unit.capacity > 0 && unit.remaining > 0;
}

SHORT PlaceOf(std::size_t unit) {
    return unit == kUpper ? kOutputPlaceUpper : kOutputPlaceLower;
}

}  // namespace

std::optional<UnitPreference> UnitPreferenceNamed(std::string_view name) {
    if (name == "most-left") return UnitPreference::MostPrintsLeft;
    if (name == "upper") return UnitPreference::Upper;
    if (name == "lower") return UnitPreference::Lower;
    return std::nullopt;
}

void SetUnitPreference(UnitPreference value) {
    preference = value;
}

UnitPreference CurrentUnitPreference() {
    return preference;
}

SHORT ChooseOutputPlace(const std::vector<PrintUnitLevel>& units, UnitPreference wanted) {
    // With fewer than two levels units[kLower] would be out of range, so the place stays auto.
    if (units.size() <= kLower) return kOutputPlaceAuto;
    const bool upper = HasPrintsLeft(units[kUpper]), lower = HasPrintsLeft(units[kLower]);
    if (!upper && !lower) return kOutputPlaceAuto;
    // A single usable unit overrules the preference: Upper wanted with 0 prints above and 40 below
    // gives the lower one.
    if (!upper || !lower) return PlaceOf(upper ? kUpper : kLower);
    switch (wanted) {
        case UnitPreference::Upper:
            return kOutputPlaceUpper;
        case UnitPreference::Lower:
            return kOutputPlaceLower;
        case UnitPreference::MostPrintsLeft:
            break;
    }
    // Compares prints left, not the share of capacity. A tie goes to the upper unit: 30 and 30
    // give upper, 30 above and 31 below give lower.
    return PlaceOf(units[kLower].remaining > units[kUpper].remaining ? kLower : kUpper);
}

std::vector<std::uint8_t> ReadRemainPaper(const std::string& name) {
    StoreSpooler store;
    std::vector<BYTE> value;
    if (HANDLE handle = store.Open(Utf8ToUtf16(name))) {
        // A failed read returns empty, whatever it may have left in value.
        if (!store.GetData(handle, u"RemainPaper", value)) value.clear();
        store.Close(handle);
    }
    return value;
}

void ChoosePrintUnit(pappl_job_t* job, PDDevMode& record) {
    if (record.outputPlace != kOutputPlaceAuto) return;
    const std::vector<PrintUnitLevel> units =
        PrintUnitLevels(ReadRemainPaper(papplPrinterGetName(papplJobGetPrinter(job))));
    record.outputPlace = ChooseOutputPlace(units, CurrentUnitPreference());
    if (record.outputPlace == kOutputPlaceAuto) return;
    // Past the return above a unit was chosen, so units holds both entries and the index is in
    // range.
    const PrintUnitLevel& unit = units[record.outputPlace == kOutputPlaceUpper ? kUpper : kLower];
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Prints on the %s (%d of %d prints left).", unit.name,
                unit.remaining, unit.capacity);
}
