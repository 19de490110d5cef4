#include "platform/system/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int UsableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(CPU_COUNT(&allowed), 1);
    }
    // A mask wider than the set (a machine of more than 1024 processors).
    return std::max(static_cast<int>(std::thread::hardware_concurrency()), 1);
}
