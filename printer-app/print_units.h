// The print unit a job goes to when its output place is auto: the
// application chooses by the prints each unit has left ("RemainPaper"),
// or the unit the owner prefers while it has prints left. A unit that
// reports nothing or has no prints left is never chosen; when no unit can
// be chosen the output place stays auto and the printer decides.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/devmode.h"
#include "printer-app/printer_state.h"

// The record's outputPlace values.
inline constexpr SHORT kOutputPlaceAuto = 0;
inline constexpr SHORT kOutputPlaceUpper = 1;
inline constexpr SHORT kOutputPlaceLower = 2;

enum class UnitPreference { MostPrintsLeft, Upper, Lower };

// "most-left", "upper", "lower"; nothing for another word.
std::optional<UnitPreference> UnitPreferenceNamed(std::string_view name);

// The server's preference (the server option preferred-unit).
void SetUnitPreference(UnitPreference preference);
UnitPreference CurrentUnitPreference();

// The output place for a job whose record says auto, from both units'
// levels (upper first, as PrintUnitLevels gives them).
SHORT ChooseOutputPlace(const std::vector<PrintUnitLevel>& units, UnitPreference preference);

// The "RemainPaper" value of the spool store's printer `name`; empty when
// there is none.
std::vector<std::uint8_t> ReadRemainPaper(const std::string& name);

// For a job about to print with `record`: an auto output place becomes the
// chosen unit, which the job's log names.
void ChoosePrintUnit(pappl_job_t* job, PDDevMode& record);
