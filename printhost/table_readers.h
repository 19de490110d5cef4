// The drivers' common library finds its printer and paper tables through one
// module for the whole process, the last one a reader named (as each driver
// library does for itself). The print host reads them with modules of its
// own on more than one thread: it takes this lock around every such read,
// so that no reader finds another thread's module, freed meanwhile.
#pragma once

#include <filesystem>
#include <mutex>

#include "platform/module/module.h"
#include "render/render_resources.h"

inline std::mutex& TableReadersLock() {
    static std::mutex lock;
    return lock;
}

// A module of the drivers' tables for the host's own reads, in the folder of
// `library` (its data files) but named apart from it: a module known by the
// library's path is what loading the library gives, so a job loading the
// driver on another thread meanwhile would be handed these tables in place
// of the driver.
inline HMODULE CreateHostTableModule(const std::filesystem::path& library) {
    return CreateTableModule(RenderResourceTable(),
                             library.parent_path() / (library.filename().string() + ".tables"));
}
