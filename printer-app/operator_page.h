// "Prints and Queue" on each printer's pages of the web interface: what an
// operator of a booth looks at. The prints each unit has left with their
// warnings, the day's prints per unit (the end-of-day summary) and the days
// before it, the print record as CSV (prints.csv beside the page), and the
// printer's jobs with Hold, Release and Reprint, and Cancel All Jobs.
//
// The page and the CSV are the owner's (and the admin group's), as the web
// interface's jobs pages are: a browser signs in, the owner's control
// socket needs nothing; a form needs the page's own session token.
#pragma once

#include <pappl/pappl.h>

// The link on the printer's pages, the page and its CSV.
void AddOperatorPage(pappl_printer_t* printer);
