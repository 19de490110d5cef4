// The rendering driver as the fuzz targets drive it: its core linked in, its
// module a resource table in a scratch driver folder, an in-memory spooler
// with one printer of the model. One per process.
#pragma once

#include <filesystem>

#include "common/devmode.h"
#include "platform/module/module.h"
#include "platform/spool/spool.h"

namespace fuzz {

class DriverFixture {
  public:
    static DriverFixture& Get();

    const std::filesystem::path& Folder() const { return folder_; }
    HMODULE Module() const { return module_; }
    HANDLE Printer() const { return printer_; }
    MemorySpooler& Spooler() { return spooler_; }
    // The printer's defaults as the driver derives them.
    const PDDevMode& Defaults() const { return defaults_; }

  private:
    DriverFixture();

    std::filesystem::path folder_;
    MemorySpooler spooler_;
    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    PDDevMode defaults_{};
};

}  // namespace fuzz
