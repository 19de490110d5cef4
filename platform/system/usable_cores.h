// The processors this process may run on: the affinity mask it was given
// (taskset, a container's cpuset), not every core of the machine, so that
// the work split across threads follows the cores a job really has; and
// their share for each of the jobs at work in the process at the moment, so
// that several jobs printing at once do not start more threads than there
// are cores (the driver's two-core pipeline waits for its partner, and a
// partner without a core costs more than it saves).
#pragma once

// At least 1.
int UsableCores();

// The usable cores shared among the jobs at work; at least 1.
int CoresForEachJob();

// A job at work in the driver for the life of the scope.
class JobAtWorkScope {
  public:
    JobAtWorkScope();
    ~JobAtWorkScope();
    JobAtWorkScope(const JobAtWorkScope&) = delete;
    JobAtWorkScope& operator=(const JobAtWorkScope&) = delete;
};
