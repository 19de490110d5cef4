// Pairing across jobs: a lone page of a two-up paper (a 4x6 photo, whose
// sheet holds two, or a type-2 strip) waits up to the printer's pairing
// time (svr47-pair-seconds) for the next job of its printer, and when that
// job is one photo with the same settings the two print on one sheet, as
// the driver pairs the pages of one document. The partner is only looked
// at, never started: it stays queued behind the waiting job (the printer is
// busy with it) and completes, when its turn comes, from the mark both get
// once the sheet has left (printed_jobs.h). A job cancelled while it waits
// ends, and the job behind it then waits for a partner of its own.
#pragma once

#include <pappl/pappl.h>

#include "printer-app/job_record.h"

// Whether `settings` print a job of one photo on half a sheet.
bool IsPairable(const JobSettings& settings);

// The job that shares the sheet of `job` (of `settings`): the oldest job
// queued behind it on its printer, once it is there, when it is one photo
// of the same settings. Null when pairing is off for the printer, the job
// is not pairable, the next job asks for something else, the time ran out,
// the job was cancelled or the server stops.
pappl_job_t* AwaitPartner(pappl_job_t* job, const JobSettings& settings);
