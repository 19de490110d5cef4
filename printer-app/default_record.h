// The settings record a printer's jobs start from: chosen in the driver's
// own document property sheet ("Driver settings" in the web interface) and
// kept in the state folder, one file per printer. The printer's IPP defaults
// follow the record, so a job that names nothing prints it as chosen, and a
// job's own attributes still change what they name.
#pragma once

#include <pappl/pappl.h>

#include <filesystem>

#include "common/devmode.h"
#include "printer-app/job_choices.h"

std::filesystem::path DefaultRecordPath(const std::filesystem::path& stateFolder, int printerId);

// The IPP defaults that keep the record as it is. The orientation stays
// open (a job naming none turns its photos to suit the paper) and so does
// the number of copies (the record's, unless a job names its own).
JobChoices ChoicesOfRecord(const PDDevMode& record);

// The printer's defaults as the choices of a job that names nothing.
JobChoices DefaultChoicesOf(pappl_printer_t* printer);

// Makes `choices` the printer's defaults: media (also the media ready),
// print quality and the vendor attributes.
bool SetPrinterDefaults(pappl_printer_t* printer, const JobChoices& choices);
