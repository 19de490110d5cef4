// The jobs a printer keeps once they have ended: the newest ones.
//
// PAPPL 1.3.1 keeps a printer's ended jobs newest first and, when there are
// more than the printer's limit (100 unless set), drops from the front: it
// kept the oldest 100 and dropped each job after them. Here the newest
// `limit` stay and the older ones go at once. The documents kept beyond the
// printer's limit of preserved jobs go as before.
//
// This reaches into PAPPL's printer record (the layout of PAPPL 1.3.1); on
// another PAPPL the framework's own clean-up runs.
#pragma once

#include <pappl/pappl.h>

// PAPPL's clean-up of `printer`'s ended jobs, called with the printer's lock
// held. `original` is PAPPL's own, for another version of PAPPL.
void TrimJobHistory(pappl_printer_t* printer, void (*original)(pappl_printer_t*));
