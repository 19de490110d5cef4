// What the server does when a job ends, whatever ended it: the print record
// counts it (print_record.h) and a completed job's document is kept for a
// reprint (kept_documents.h).
#pragma once

#include <pappl/pappl.h>

#include "common/devmode.h"

// Follows the jobs of `system` (its event callback).
void FollowJobEnds(pappl_system_t* system);

// Notes the print unit the settings `record` of a job that starts printing
// choose, for the job's end.
void NoteJobUnit(pappl_job_t* job, const PDDevMode& record);

// The print unit noted for a job: "upper", "lower", or "auto" (also for a
// job that never started printing).
const char* PrintUnitOf(pappl_job_t* job);
