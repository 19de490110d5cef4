/*
 * Carries a device through its life as the engine calls the hooks. DrvEnablePDEV creates the
 * record, loads the module, merges the settings and reports the device's numbers; DrvCompletePDEV
 * then stores the engine's handle, which DrvEnableSurface needs to attach the band bitmap.
 * DrvResetPDEV passes a waiting two-up page from an old device to its successor. DrvDisableSurface
 * and DrvDisablePDEV release what was made, the surface before the record that holds its handle.
 */
#include "render/device_hooks.h"

#include <cstring>
#include <memory>

#include "common/devmode_holder.h"
#include "platform/system/last_error.h"
#include "render/alloc_list.h"
#include "render/band_flow.h"
#include "render/color_conversion.h"
#include "render/device_core.h"
#include "render/driver_instance.h"

namespace {

// Longest accepted path of the library, in native path characters; LoadOwnModule gives up on a
// longer one.
constexpr std::size_t kMaxModulePath = 292;

// A bare cast without a check: callers test the result with IsValidDevice before using it.
PDDevice* AsDevice(DHPDEV dhpdev) {
    return static_cast<PDDevice*>(dhpdev);
}

// For hooks that report a bad handle through the last error; DrvDisableSurface and DrvStretchBlt
// test for themselves and stay silent.
PDDevice* ValidDeviceOrError(DHPDEV dhpdev) {
    PDDevice* device = AsDevice(dhpdev);
    if (!IsValidDevice(device)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return device;
}

// Frees a device and everything it holds; the record goes with its list.
void FreeDevice(PDDevice* device) {
    if (device->module) FreeLibraryModule(device->module);
    device->module = nullptr;
    // Takes back the ownership that DrvEnablePDEV released. The list dies at the end of this
    // function, so the device pointer must not be used after the call.
    std::unique_ptr<AllocList> list(static_cast<AllocList*>(device->allocList));
}

// The handle obtained here belongs to the device, and FreeDevice gives it back.
HMODULE LoadOwnModule() {
    std::filesystem::path path;
    if (!DriverInstancePath(path) || path.native().size() > kMaxModulePath) return nullptr;
    return LoadLibraryPath(path);
}

// Compares what decides the place of a print on the sheet. Colour and sharpness are left out, so a
// change in those alone keeps the page waiting.
bool SameLayout(const PDDevice& a, const PDDevice& b) {
    return a.pageWidthPx == b.pageWidthPx && a.pageHeightPx == b.pageHeightPx &&
           a.rotateBand == b.rotateBand && a.outputPlace == b.outputPlace &&
           a.cutCode == b.cutCode && a.twoUpMode == b.twoUpMode &&
           a.borderPlacement == b.borderPlacement;
}

bool CopyImage(const PDImage& from, PDImage& to) {
    LONG lineBytes = from.stride < 0 ? -from.stride : from.stride;
    // Integer division drops any line padding: 11184 bytes over 1864 pixels gives 6 per pixel.
    int bytesPerPixel = from.Width() > 0 ? lineBytes / from.Width() : 3;
    if (!AllocateImage(to, from.rect, bytesPerPixel, from.stride, 0)) return false;
    // Copies the buffer in one run, which works because the target was allocated with the same
    // rectangle and stride.
    std::memcpy(to.bits, from.bits, static_cast<std::size_t>(lineBytes) * from.Height());
    return true;
}

// A page waiting on the old device's two-up sheet moves to the new device
// when both lay out their prints alike; otherwise it is printed at once.
void HandOverPendingSheet(PDDevice& oldDevice, PDDevice& newDevice) {
    if (!Is(oldDevice.twoUpMode, TwoUpMode::Pairs) || oldDevice.pendingPages <= 0) return;
    if (!SameLayout(oldDevice, newDevice)) {
        // Must happen while the old device still holds its printer handle and sheet.
        FlushPendingSheet(&oldDevice);
        return;
    }
    newDevice.pendingSheet.Free();
    newDevice.pendingPages = 0;
    // The count is set after the copy succeeds, so the new device never claims a page it has no
    // image for.
    if (CopyImage(oldDevice.pendingSheet, newDevice.pendingSheet)) {
        newDevice.pendingPages = oldDevice.pendingPages;
    }
    oldDevice.pendingSheet.Free();
    oldDevice.pendingPages = 0;
}

}  // namespace

extern "C" DHPDEV DrvEnablePDEV(DEVMODEW* pdm, WCHAR*, ULONG cPat, HSURF* phsurfPatterns,
                                ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV,
                                WCHAR*, HANDLE hDriver) {
    std::unique_ptr<AllocList> list(new (std::nothrow) AllocList);
    if (!list) return nullptr;
    PDDevice* device = list->New<PDDevice>();
    if (!device) return nullptr;
    // Up to here the unique_ptr cleans up on failure; from here each failing path must call
    // FreeDevice.
    device->allocList = list.release();
    device->printer = hDriver;

    device->module = LoadOwnModule();
    if (!device->module) {
        FreeDevice(device);
        return nullptr;
    }

    {
        // The holder needs the module and printer handles, so both are set first. BuildDevice
        // copies from the record before the holder goes out of scope.
        PDDevModeHolder holder(device->module, device->printer);
        holder.LoadDefaults();
        // The stored record's derived fields are never trusted: the geometry
        // is derived from the paper tables again, as for a merged record.
        if (pdm) {
            holder.Merge(pdm);
        } else {
            holder.DeriveGeometry();
        }
        if (!holder.Record()) {
            FreeDevice(device);
            return nullptr;
        }
        BuildDevice(*device, *holder.Record());
    }

    GDIINFO gdiInfo = FillGdiInfo(*device);
    // The caller's buffer may be smaller than the record, so no more than the size it states is
    // written.
    if (pdevcaps) std::memcpy(pdevcaps, &gdiInfo, std::min<std::size_t>(cjCaps, sizeof gdiInfo));

    if (device->palette) EngDeletePalette(device->palette);
    device->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    if (!device->palette) {
        FreeDevice(device);
        return nullptr;
    }
    DEVINFO devInfo = FillDevInfo(device->palette);
    if (pdi) std::memcpy(pdi, &devInfo, std::min<std::size_t>(cjDevInfo, sizeof devInfo));

    // Null entries mean that the driver supplies no pattern surfaces of its own.
    for (ULONG i = 0; phsurfPatterns && i < cPat; ++i) phsurfPatterns[i] = nullptr;
    return device;
}

extern "C" void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    if (PDDevice* device = ValidDeviceOrError(dhpdev)) device->engineDevice = hdev;
}

extern "C" BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    PDDevice* oldDevice = ValidDeviceOrError(dhpdevOld);
    // The new handle is checked once the old one has passed; both must be valid before a page can
    // move.
    PDDevice* newDevice = oldDevice ? ValidDeviceOrError(dhpdevNew) : nullptr;
    if (!oldDevice || !newDevice) return kFalse;
    HandOverPendingSheet(*oldDevice, *newDevice);
    return kTrue;
}

extern "C" void DrvDisablePDEV(DHPDEV dhpdev) {
    PDDevice* device = ValidDeviceOrError(dhpdev);
    if (!device) return;
    device->pageImage16.Free();
    device->pendingSheet.Free();
    device->pendingPages = 0;
    // Page colour and palette are released while the record still exists, as FreeDevice destroys
    // it.
    EndPageColor(device);
    if (device->palette) EngDeletePalette(device->palette);
    device->palette = nullptr;
    FreeDevice(device);
}

extern "C" HSURF DrvEnableSurface(DHPDEV dhpdev) {
    PDDevice* device = ValidDeviceOrError(dhpdev);
    if (!device) return nullptr;
    LONG lines = SurfaceBandLines(*device);
    if (lines <= 0) return nullptr;
    SIZEL size{device->pageWidthPx, lines};
    // With a null bits pointer the engine allocates the pixel memory itself.
    HSURF surface =
        EngCreateBitmap(size, SurfaceLineBytes(device->pageWidthPx), BMF_24BPP, 0, nullptr);
    if (!surface) return nullptr;
    // Stretch blits are the one operation hooked; the engine draws everything else straight into
    // the bitmap.
    if (!EngAssociateSurface(surface, device->engineDevice, HOOK_STRETCHBLT)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    EngMarkBandingSurface(surface);
    // Stored after every step has succeeded, so DrvDisableSurface never sees a surface already
    // deleted here.
    device->surface = surface;
    return surface;
}

extern "C" void DrvDisableSurface(DHPDEV dhpdev) {
    PDDevice* device = AsDevice(dhpdev);
    if (!IsValidDevice(device) || !device->surface) return;
    EngDeleteSurface(device->surface);
    // Clearing the handle makes a second call harmless.
    device->surface = nullptr;
}

extern "C" BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                              XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                              RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    // On this driver's surfaces the caller's mode is replaced, so images are scaled without
    // halftoning; other destinations keep the mode they asked for.
    if (psoDest && IsValidDevice(AsDevice(psoDest->dhpdev))) iMode = COLORONCOLOR;
    return EngStretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                         pptlMask, iMode);
}
