// What a job reports of its prints: each print as it leaves for the printer
// is one impression (one side of one sheet: the printer prints one side, and
// a two-up sheet's two photos are one picture on it) and one media sheet, the
// copies included.
#pragma once

#include <pappl/pappl.h>

// Adds `prints` prints to the job's job-impressions-completed and
// job-media-sheets-completed.
void ReportPrints(pappl_job_t* job, int prints);
