// What a job reports of its prints as they leave for the printer, copies
// included: each photo printed is an impression (job-impressions-completed),
// each sheet a media sheet (job-media-sheets-completed). They differ on the
// two-up papers, whose sheets hold two photos.
#pragma once

#include <pappl/pappl.h>

// Adds to the job's counts.
void ReportPrints(pappl_job_t* job, int photos, int sheets);
// Sets the job's counts back to none: for a job that prints again from the
// start.
void ForgetPrints(pappl_job_t* job);
