// The counts from the command line, through the server's control socket:
// `svr47-printer-app status` adds a line per print unit of each printer
// (or of the one -d names) with its prints left and warning, and
// `svr47-printer-app prints [-d PRINTER]` writes a printer's print record
// as CSV.
#pragma once

#include <string>
#include <vector>

// The sub-command "prints".
inline constexpr char kPrintsCommand[] = "prints";

// The printer -d names in `arguments` (the program's, after the
// sub-command), or empty.
std::string NamedPrinter(const std::vector<std::string>& arguments);

// Writes the print units of `printer` (every printer when empty) to
// stdout; false with a message on stderr when the server cannot be asked.
bool ShowPrintUnits(const std::string& printer);

// Writes the print record of `printer` (the only printer when empty) as
// CSV to stdout; false with a message on stderr.
bool ShowPrintRecord(const std::string& printer);
