// The exported entry points of the rendering library and its hooks.
#pragma once

#include "platform/devmodew.h"
#include "platform/engine/gdi_records.h"

extern "C" {
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, DWORD* pcbNeeded);
void DrvDisableDriver();
}
