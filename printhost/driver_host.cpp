/*
 * Binds a rendering library's hooks by index, enables a device with them and pushes a page picture
 * through it band by band. LoadedDriver takes the hook table once and refuses a library with gaps
 * in it, so HostDevice and PrintPage call hooks without null checks. HostDevice holds only a
 * reference to that table, so the LoadedDriver must outlive it. PrintPage needs a device whose
 * Ok() is true, since it uses the surface directly.
 */
#include "printhost/driver_host.h"

#include <cstring>

namespace {

constexpr ULONG kEngineVersion = DDI_DRIVER_VERSION_NT5_01;
constexpr ULONG kHostDeviceHandle = 0x5356;  // any non-null engine device handle

// Leaves `hook` as it was when the table has no entry for `index`; AllHooks later finds such gaps
// as nulls. If an index occurs twice, the later entry wins.
template <typename F>
void TakeHook(const DRVENABLEDATA& data, ULONG index, F& hook) {
    for (ULONG i = 0; i < data.c; ++i) {
        if (data.pdrvfn[i].iFunc == index) hook = reinterpret_cast<F>(data.pdrvfn[i].pfn);
    }
}

bool AllHooks(const DriverHooks& h) {
    return h.enablePdev && h.completePdev && h.resetPdev && h.disablePdev && h.enableSurface &&
           h.disableSurface && h.startDoc && h.endDoc && h.startPage && h.sendPage &&
           h.startBanding && h.nextBand && h.stretchBlt;
}

}  // namespace

std::unique_ptr<LoadedDriver> LoadedDriver::Load(const std::filesystem::path& library,
                                                 std::string& error) {
    // Owned from the start, so each early return below runs the destructor, which unloads a
    // library that was already loaded.
    std::unique_ptr<LoadedDriver> driver(new LoadedDriver);
    driver->module_ = LoadLibraryPath(library);
    if (!driver->module_) {
        error = "cannot load the rendering driver " + library.string();
        return nullptr;
    }
    using EnableDriver = BOOL (*)(ULONG, ULONG, DRVENABLEDATA*);
    auto enable =
        reinterpret_cast<EnableDriver>(GetModuleSymbol(driver->module_, "DrvEnableDriver"));
    // Optional: a library without this symbol still loads, and the destructor then skips the call.
    driver->disableDriver_ =
        reinterpret_cast<void (*)()>(GetModuleSymbol(driver->module_, "DrvDisableDriver"));
    DRVENABLEDATA data{};
    if (!enable || !enable(kEngineVersion, sizeof data, &data)) {
        error = library.string() + " is not a rendering driver this engine can enable";
        return nullptr;
    }
    DriverHooks& h = driver->hooks_;
    TakeHook(data, INDEX_DrvEnablePDEV, h.enablePdev);
    TakeHook(data, INDEX_DrvCompletePDEV, h.completePdev);
    TakeHook(data, INDEX_DrvResetPDEV, h.resetPdev);
    TakeHook(data, INDEX_DrvDisablePDEV, h.disablePdev);
    TakeHook(data, INDEX_DrvEnableSurface, h.enableSurface);
    TakeHook(data, INDEX_DrvDisableSurface, h.disableSurface);
    TakeHook(data, INDEX_DrvStartDoc, h.startDoc);
    TakeHook(data, INDEX_DrvEndDoc, h.endDoc);
    TakeHook(data, INDEX_DrvStartPage, h.startPage);
    TakeHook(data, INDEX_DrvSendPage, h.sendPage);
    TakeHook(data, INDEX_DrvStartBanding, h.startBanding);
    TakeHook(data, INDEX_DrvNextBand, h.nextBand);
    TakeHook(data, INDEX_DrvStretchBlt, h.stretchBlt);
    if (!AllHooks(h)) {
        error = library.string() + " does not hook every call a print job needs";
        return nullptr;
    }
    return driver;
}

LoadedDriver::~LoadedDriver() {
    // Must come before the unload, because the function's code lies in the library.
    if (disableDriver_) disableDriver_();
    if (module_) FreeLibraryModule(module_);
}

HostDevice::HostDevice(const LoadedDriver& driver, HANDLE printer, const PDDevMode& settings)
    : hooks_(driver.Hooks()) {
    // The hook takes a writable record, so it gets a copy and the caller's settings stay
    // unchanged.
    PDDevMode record = settings;
    auto* hdev = reinterpret_cast<HDEV>(static_cast<std::uintptr_t>(kHostDeviceHandle));
    device_ = hooks_.enablePdev(&record.dm, nullptr, 0, nullptr, sizeof gdiInfo_,
                                reinterpret_cast<ULONG*>(&gdiInfo_), sizeof devInfo_, &devInfo_,
                                hdev, nullptr, printer);
    // The surface stays null too, so Ok() reports the failure and the destructor has nothing to
    // undo.
    if (!device_) return;
    hooks_.completePdev(device_, hdev);
    surfaceHandle_ = hooks_.enableSurface(device_);
    surface_ = EngLockSurface(surfaceHandle_);
    // The engine ties the surface to the driver's device.
    if (surface_) surface_->dhpdev = device_;
}

HostDevice::~HostDevice() {
    if (device_) {
        // Tests the handle rather than the locked surface, so a surface that was enabled but could
        // not be locked is still disabled, and before its device.
        if (surfaceHandle_) hooks_.disableSurface(device_);
        hooks_.disablePdev(device_);
    }
}

bool PrintPage(HostDevice& device, const std::uint8_t* picture, long stride) {
    const DriverHooks& hooks = device.Hooks();
    SURFOBJ* surface = device.Surface();
    LONG width = device.PageWidth(), height = device.PageHeight();
    HSURF source = EngCreateBitmap(SIZEL{width, height}, stride, BMF_24BPP, BMF_TOPDOWN,
                                   const_cast<std::uint8_t*>(picture));
    if (!source) return false;
    SURFOBJ* sourceObj = EngLockSurface(source);
    bool ok = hooks.startPage(surface) != kFalse;
    POINTL origin{};
    ok = ok && hooks.startBanding(surface, &origin);
    // An x of -1 from the driver marks the end of the bands; a failed start skips the loop.
    while (ok && origin.x != -1) {
        // Shifts the whole page so that the band's origin falls on the surface's corner. With a
        // height of 2400 and an origin of (0, 800), dest runs from -800 to 1600, and page row 800
        // lands on surface row 0. Both rectangles have the same size, so nothing is scaled.
        RECTL dest{-origin.x, -origin.y, width - origin.x, height - origin.y};
        RECTL src{0, 0, width, height};
        hooks.stretchBlt(surface, sourceObj, nullptr, nullptr, nullptr, nullptr, nullptr, &dest,
                         &src, nullptr, HALFTONE);
        ok = hooks.nextBand(surface, &origin) != kFalse;
    }
    // The call stands left of `&&` so that it runs even after an earlier failure, which still
    // makes the result false.
    ok = hooks.sendPage(surface) != kFalse && ok;
    EngDeleteSurface(source);
    return ok;
}
