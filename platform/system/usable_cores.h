// The processors this process may run on: the affinity mask it was given
// (taskset, a container's cpuset), not every core of the machine, so that
// the work split across threads follows the cores a job really has.
#pragma once

// At least 1.
int UsableCores();
