// What the server does when a job ends, whatever ended it: the print record
// counts it (print_record.h) and a completed job's document is kept for a
// reprint (kept_documents.h).
#pragma once

#include <pappl/pappl.h>

// Follows the jobs of `system` (its event callback).
void FollowJobEnds(pappl_system_t* system);

// The print unit a job's settings choose: "upper", "lower" or "auto".
const char* PrintUnitOf(pappl_job_t* job);
