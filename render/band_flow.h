// The document, page and band hooks and the operations behind them: the
// page's colour objects, the band's conversion and quarter turn, white-border
// canvases, two-up sheets and the copies of every print.
#pragma once

#include "platform/engine/engine.h"
#include "render/device.h"

extern "C" {
BOOL DrvStartDoc(SURFOBJ* pso, WCHAR* docName, DWORD jobId);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
}

BOOL StartPageColor(PDDevice* device);
void EndPageColor(PDDevice* device);
BOOL ProcessBand(PDDevice* device, SURFOBJ* surface);
BOOL OutputBand(PDDevice* device, const PDImage& band);
BOOL FlushPendingSheet(PDDevice* device);

// How many prints the band flow has had prepared in this process (a probe for
// tests: copies of a print share one preparation).
long PreparationsMade();
