// One print job of `svr47 print`: the settings built from the options, the
// rendering driver loaded the way the engine loads it, every image drawn as
// one page, the bytes sent through the spooler to the output, and a preview
// of what the printer receives.
#pragma once

#include "printhost/print_options.h"

// Runs the job; the exit status is 0 only when every page printed.
int RunPrintJob(const PrintOptions& options);
