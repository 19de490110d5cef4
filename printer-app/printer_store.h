// A printer's settings in one store: its stored settings record (one file
// per printer in the state folder) is the printer's truth, and the IPP
// defaults the framework shows are derived from it in the same step that
// stores it, whoever stores: Set-Printer-Attributes and the web
// interface's defaults page (through the framework's setter of the
// defaults, see pappl_hooks.cpp), and the Driver Settings sheet's OK. A
// printer without a stored record has the model's defaults. A store that
// fails changes nothing and says why.
#pragma once

#include <pappl/pappl.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/devmode.h"

std::filesystem::path PrinterRecordPath(const std::filesystem::path& stateFolder, int printerId);

// The model's default record, built once per process (the first call waits
// for a job that is printing).
bool ModelDefaultRecord(const std::filesystem::path& library, PDDevMode& record,
                        std::string& error);

// Whether the printer has a stored record; one that is there but cannot be
// read counts, so that it is reported rather than replaced.
bool HasStoredRecord(pappl_printer_t* printer);
// The printer's record: the stored one as it is, or the model's defaults.
// False with a message when the stored file is not a record of this driver.
bool LoadPrinterRecord(pappl_printer_t* printer, PDDevMode& record, std::string& error);

// Makes `record` the printer's stored record and its IPP defaults follow.
// False with a message when it could not be written; then nothing changed.
bool StorePrinterRecord(pappl_printer_t* printer, const PDDevMode& record, std::string& error);

// When the server starts and when a printer is added: the IPP defaults
// follow the stored record. A printer kept by an earlier version, without a
// record but with IPP defaults of its own, gets the record they describe.
void AdoptPrinterRecord(pappl_printer_t* printer);

// The framework setting the printer's defaults to `data` and the vendor
// defaults (Set-Printer-Attributes, the defaults page): what changed of the
// values the record shows is edited into the record and stored, and the
// defaults are then derived from the stored record. False when the values
// do not fit the record or the record could not be stored; the defaults
// stay as they were and TakeStoreFailure says why. Printers of other
// drivers are left to the framework.
bool ChangePrinterDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int numVendor,
                           cups_option_t* vendor);
// Why the last ChangePrinterDefaults of this thread failed; taken once.
std::optional<std::string> TakeStoreFailure();

// The framework's own setter of the defaults, past the program's hook.
bool SetFrameworkDefaults(pappl_printer_t* printer, pappl_pr_driver_data_t* data, int numVendor,
                          cups_option_t* vendor);
