// The printer's Hot Folder page of the web interface, for its owner: the
// hot folder and the pairing time (evening_attributes.h), and what the
// folder is doing.
#pragma once

#include <pappl/pappl.h>

void AddHotFolderPage(pappl_printer_t* printer);
