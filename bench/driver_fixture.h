// The rendering driver as the job benchmarks drive it: the driver module
// loaded, an in-memory spooler whose printer writes to a sink that keeps
// nothing, the 4x6 SuperFine settings with the finish and sharpness Normal,
// and the two-page job run through the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/devmode_holder.h"
#include "platform/engine/engine.h"
#include "platform/spool/spool.h"

struct PDDevice;

namespace bench {

// One page of the two-up 4x6 sheet, as the print host draws it.
constexpr LONG kPageWidth = 1228, kPageHeight = 1864;
constexpr int kPages = 2;

// A photo-like page of kPageWidth x kPageHeight RGB pixels: ramps with noise,
// so that a PNG of it compresses like a photo.
std::vector<std::uint8_t> PhotoPixels(unsigned seed);

// Loaded once per benchmark program: loading the module and opening the
// printer are not part of a job.
class DriverFixture {
  public:
    DriverFixture();
    ~DriverFixture();
    DriverFixture(const DriverFixture&) = delete;
    DriverFixture& operator=(const DriverFixture&) = delete;

    HANDLE Printer() const { return printer_; }
    const PDDevMode& Settings() const { return settings_; }
    // The bytes the printer was sent since the last call.
    std::size_t TakeBytesSent();

  private:
    HMODULE module_ = nullptr;
    MemorySpooler spooler_;
    NullSink* sink_ = nullptr;
    HANDLE printer_ = nullptr;
    PDDevMode settings_{};
};

// The driver's device and band surface of one job, released at its end.
class Device {
  public:
    explicit Device(const DriverFixture& bench);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    PDDevice* Pd() const;
    SURFOBJ* Surface() const { return surface_; }

  private:
    DHPDEV handle_;
    SURFOBJ* surface_;
};

// Draws page 0 or 1 into the device's band surface.
using DrawPage = std::function<void(const Device& device, int page)>;

// The job as the print host runs it: every page drawn into its band through
// the hooks, from the start of the document to its end.
void JobThroughTheHooks(const DriverFixture& bench, const DrawPage& draw);

}  // namespace bench
