// The graphics engine's side of a print job: loads the rendering library the
// way the engine does (DrvEnableDriver and the hooks by index), enables a
// device and its band surface, and drives documents and pages through the
// hooks. Pages arrive as top-down 24-bit blue-green-red pictures of the
// device's page size and are drawn into the surface with the stretch hook.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "platform/engine/gdi_records.h"
#include "render/band_flow.h"
#include "render/device_hooks.h"

struct DriverHooks {
    decltype(&DrvEnablePDEV) enablePdev = nullptr;
    decltype(&DrvCompletePDEV) completePdev = nullptr;
    decltype(&DrvResetPDEV) resetPdev = nullptr;
    decltype(&DrvDisablePDEV) disablePdev = nullptr;
    decltype(&DrvEnableSurface) enableSurface = nullptr;
    decltype(&DrvDisableSurface) disableSurface = nullptr;
    decltype(&DrvStartDoc) startDoc = nullptr;
    decltype(&DrvEndDoc) endDoc = nullptr;
    decltype(&DrvStartPage) startPage = nullptr;
    decltype(&DrvSendPage) sendPage = nullptr;
    decltype(&DrvStartBanding) startBanding = nullptr;
    decltype(&DrvNextBand) nextBand = nullptr;
    decltype(&DrvStretchBlt) stretchBlt = nullptr;
};

class LoadedDriver {
  public:
    // Loads the library and takes its hooks; null with a message on failure.
    static std::unique_ptr<LoadedDriver> Load(const std::filesystem::path& library,
                                              std::string& error);
    ~LoadedDriver();
    const DriverHooks& Hooks() const { return hooks_; }

  private:
    LoadedDriver() = default;
    HMODULE module_ = nullptr;
    void (*disableDriver_)() = nullptr;
    DriverHooks hooks_;
};

// One enabled device with its surface, for one printer handle and record.
class HostDevice {
  public:
    HostDevice(const LoadedDriver& driver, HANDLE printer, const PDDevMode& settings);
    ~HostDevice();
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    bool Ok() const { return device_ && surface_; }
    LONG PageWidth() const { return static_cast<LONG>(gdiInfo_.ulHorzRes); }
    LONG PageHeight() const { return static_cast<LONG>(gdiInfo_.ulVertRes); }
    DHPDEV Device() const { return device_; }
    SURFOBJ* Surface() const { return surface_; }
    const DriverHooks& Hooks() const { return hooks_; }

  private:
    const DriverHooks& hooks_;
    DHPDEV device_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    HSURF surfaceHandle_ = nullptr;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
};

// Draws one page: start page, start banding, the picture stretched into each
// band, next band until the page is done, send page. `picture` holds
// PageHeight() top-down lines of `stride` bytes. False when a hook failed.
bool PrintPage(HostDevice& device, const std::uint8_t* picture, long stride);
