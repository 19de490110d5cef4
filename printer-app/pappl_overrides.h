// What the program's overrides of PAPPL's own functions offer the rest of
// the program (pappl_overrides.cpp).
#pragma once

#include "printer-app/job_queue.h"

// PAPPL's own run of a job, which the job queue calls.
JobQueue::JobProcess OriginalJobProcess();
