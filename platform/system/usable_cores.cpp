/*
 * Divides the calling thread's allowed cores by the number of live JobAtWorkScope objects: 8 cores
 * and 3 jobs give 2 each, 2 cores and 5 jobs still give 1.
 */
#include "platform/system/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
// Relaxed order is enough, as the count publishes no other data.
std::atomic<int> jobsAtWork{0};
}  // namespace

int UsableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(CPU_COUNT(&allowed), 1);
    }
    // A mask wider than the set (a machine of more than 1024 processors).
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}

int CoresForEachJob() {
    return std::max(UsableCores() / std::max(jobsAtWork.load(std::memory_order_relaxed), 1), 1);
}

JobAtWorkScope::JobAtWorkScope() {
    jobsAtWork.fetch_add(1, std::memory_order_relaxed);
}

JobAtWorkScope::~JobAtWorkScope() {
    jobsAtWork.fetch_sub(1, std::memory_order_relaxed);
}
