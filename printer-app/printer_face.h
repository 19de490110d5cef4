// The printer as its web page shows it: its own icon (a photo printer with a
// print coming out, in the three sizes of printer-icons) and PAPPL's "Print
// Test Page", which prints the project's colour chart on the printer's
// paper.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>
#include <filesystem>

#include "printhost/photo_picture.h"

// The icon of `size` x `size` pixels (empty when memory is short).
RgbPicture MakePrinterIcon(int size);

// Writes the three icons into `folder` and names them in the driver data;
// false when they cannot be written (the framework's own are then shown).
bool SetPrinterIcons(pappl_pr_driver_data_t& data, const std::filesystem::path& folder);

// The test page callback: the colour chart at the size of the printer's page
// as a PNG file in the state folder, whose name goes into `buffer`; null
// when it cannot be made.
const char* PrintTestPage(pappl_printer_t* printer, char* buffer, std::size_t size);
