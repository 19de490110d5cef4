// The job a thread is printing, for the code the framework calls without
// naming the job (the device callbacks). Set for the whole of a job's run by
// the code that runs it.
#pragma once

#include <pappl/pappl.h>

// The job this thread prints, or null.
pappl_job_t* CurrentJob();

class CurrentJobScope {
  public:
    explicit CurrentJobScope(pappl_job_t* job);
    ~CurrentJobScope();
    CurrentJobScope(const CurrentJobScope&) = delete;
    CurrentJobScope& operator=(const CurrentJobScope&) = delete;

  private:
    pappl_job_t* outer_;
};
