#include "printer-app/job_counts.h"

#include <pthread.h>

#include <cstddef>

namespace {

constexpr char kMediaSheetsCompleted[] = "job-media-sheets-completed";

#if defined(SVR47_PAPPL_1_3_LAYOUT)
// PAPPL 1.3.1 keeps no count of a job's media sheets and reports none, and it
// hands out no way to add an attribute to a job. What it reports of a job
// starts with the job's own attributes (job->attrs), which it reads under the
// job's lock, the first member of its job record; so the count is kept there,
// at the record's layout of the 1.3 releases, once the record is seen to hold
// the attributes papplJobGetAttribute finds.
constexpr std::size_t kJobAttributesOffset = 0xb0;

pthread_rwlock_t* JobLock(pappl_job_t* job) {
    return reinterpret_cast<pthread_rwlock_t*>(job);
}

ipp_t* JobAttributes(pappl_job_t* job) {
    ipp_attribute_t* name = papplJobGetAttribute(job, "job-name");
    ipp_t* attributes =
        *reinterpret_cast<ipp_t**>(reinterpret_cast<char*>(job) + kJobAttributesOffset);
    if (!name || !attributes) return nullptr;
    return ippFindAttribute(attributes, "job-name", IPP_TAG_ZERO) == name ? attributes : nullptr;
}

void AddMediaSheets(pappl_job_t* job, int sheets) {
    ipp_t* attributes = JobAttributes(job);
    if (!attributes) return;
    pthread_rwlock_wrlock(JobLock(job));
    ipp_attribute_t* count = ippFindAttribute(attributes, kMediaSheetsCompleted, IPP_TAG_INTEGER);
    if (count) {
        ippSetInteger(attributes, &count, 0, ippGetInteger(count, 0) + sheets);
    } else {
        ippAddInteger(attributes, IPP_TAG_JOB, IPP_TAG_INTEGER, kMediaSheetsCompleted, sheets);
    }
    pthread_rwlock_unlock(JobLock(job));
}

void ForgetMediaSheets(pappl_job_t* job) {
    ipp_t* attributes = JobAttributes(job);
    if (!attributes) return;
    pthread_rwlock_wrlock(JobLock(job));
    ipp_attribute_t* count = ippFindAttribute(attributes, kMediaSheetsCompleted, IPP_TAG_INTEGER);
    if (count) ippSetInteger(attributes, &count, 0, 0);
    pthread_rwlock_unlock(JobLock(job));
}
#else
void AddMediaSheets(pappl_job_t*, int) {}
void ForgetMediaSheets(pappl_job_t*) {}
#endif

}  // namespace

void ReportPrints(pappl_job_t* job, int photos, int sheets) {
    if (photos > 0) papplJobSetImpressionsCompleted(job, photos);
    if (sheets > 0) AddMediaSheets(job, sheets);
}

void ForgetPrints(pappl_job_t* job) {
    // The framework only adds to the count: it takes back what it has.
    papplJobSetImpressionsCompleted(job, -papplJobGetImpressionsCompleted(job));
    ForgetMediaSheets(job);
}
