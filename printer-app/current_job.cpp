/*
 * Keeps the job in a thread-local pointer that nested scopes set and, ending innermost first, put
 * back.
 */
#include "printer-app/current_job.h"

namespace {

thread_local pappl_job_t* currentJob = nullptr;

}  // namespace

pappl_job_t* CurrentJob() {
    return currentJob;
}

CurrentJobScope::CurrentJobScope(pappl_job_t* job) : outer_(currentJob) {
    currentJob = job;
}

CurrentJobScope::~CurrentJobScope() {
    currentJob = outer_;
}
