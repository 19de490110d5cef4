// A job's choices from the print options the framework hands the driver:
// media-col (its size name and margins), orientation-requested, copies,
// print-quality, print-scaling and the vendor attributes. Plain values in,
// so that the choices can be checked without a running server.
#pragma once

#include <pappl/pappl.h>

#include "printer-app/job_choices.h"

// Which of the options the job named at all: the framework fills
// `orientation_requested` and `copies` either way.
struct NamedJobOptions {
    bool orientation = false;
    bool copies = false;
};

JobChoices ChoicesOfJobOptions(const pappl_pr_options_t& options, NamedJobOptions named);
