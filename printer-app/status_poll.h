// Follows each printer's state: once a second the status channel of the
// printer of the same name in the spool store is asked for the status of
// the job that prints (or of none), and its "RemainPaper" value is read; the
// answers become the printer's state reasons and supply levels.
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "monitor/bidi_ctrl.h"

// A timer callback of the system; `context` is unused.
bool PollPrinterStatus(pappl_system_t* system, void* context);

// Asks the status channel of the store's printer `name` for the status of
// job `jobId` (0: of none); false without an answer.
bool ReadPrinterStatus(const std::u16string& name, int jobId, BidiStatus& status);
