/*
 * Introduces the driver to the engine. DrvEnableDriver checks the engine's version and hands over
 * a table of indexed hooks, through which the engine makes its later calls. DrvQueryDriverInfo
 * answers separately whether the driver runs in user mode. The table is static, so its address
 * stays good while the library is loaded.
 */
#include "render/driver_entry.h"

#include <cstring>

#include "platform/system/last_error.h"
#include "render/band_flow.h"
#include "render/device_hooks.h"

namespace {

// Drops the function's type, so the compiler cannot notice an index paired with the wrong hook;
// the two must be matched by hand.
template <typename F>
PFN Hook(F* function) {
    return reinterpret_cast<PFN>(function);
}

// The engine takes the hooks in this order.
DRVFN hookTable[] = {
    {INDEX_DrvEnablePDEV, Hook(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Hook(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Hook(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Hook(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Hook(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Hook(&DrvDisableSurface)},
    {INDEX_DrvSendPage, Hook(&DrvSendPage)},
    {INDEX_DrvStartPage, Hook(&DrvStartPage)},
    {INDEX_DrvStartDoc, Hook(&DrvStartDoc)},
    {INDEX_DrvEndDoc, Hook(&DrvEndDoc)},
    {INDEX_DrvNextBand, Hook(&DrvNextBand)},
    {INDEX_DrvStartBanding, Hook(&DrvStartBanding)},
    {INDEX_DrvStretchBlt, Hook(&DrvStretchBlt)},
};

constexpr ULONG kMinimumEngineVersion = DDI_DRIVER_VERSION_NT5_01;
constexpr ULONG kEnableDataMinimum = 16;

}  // namespace

extern "C" BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    if (iEngineVersion < kMinimumEngineVersion || cj < kEnableDataMinimum || !pded) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return kFalse;
    }
    // Echoes the engine's version, so newer engines than the minimum are accepted too.
    pded->iDriverVersion = iEngineVersion;
    pded->c = sizeof hookTable / sizeof hookTable[0];
    pded->pdrvfn = hookTable;
    return kTrue;
}

extern "C" BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded) {
    if (dwMode != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFalse;
    }
    // Set before the buffer test, so a caller can pass no buffer, read the size and call again.
    if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
    if (!pBuffer || cbBuf < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return kFalse;
    }
    DWORD userMode = 1;
    std::memcpy(pBuffer, &userMode, sizeof userMode);
    return kTrue;
}

extern "C" void DrvDisableDriver() {}
