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

// The 8-bit print a converted page makes when it is printed on its own,
// laid out the way ProcessBand and FlushPendingSheet lay it out: turned when
// the paper lies across the feed, on its white-border canvas, and for a
// two-up paper as the waiting page of a sheet flushed at the end of the
// document (alone, or at the first page's place on its sheet). `pageRect`
// receives the part of the print the page covers. False when memory is
// short.
bool LayOutLonePrint(const PDDevice& device, const PDImage& page, PDImage& print, RECTL& pageRect);

// How many prints the band flow has had prepared in this process (a probe for
// tests: copies of a print share one preparation).
long PreparationsMade();
