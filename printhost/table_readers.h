// The drivers' common library finds its printer and paper tables through one
// module for the whole process, the last one a reader named (as each driver
// library does for itself). The print host reads them with modules of its
// own on more than one thread: it takes this lock around every such read,
// so that no reader finds another thread's module, freed meanwhile.
#pragma once

#include <mutex>

inline std::mutex& TableReadersLock() {
    static std::mutex lock;
    return lock;
}
