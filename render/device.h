// The rendering driver's device record: everything a device takes from the
// job's settings when it is enabled, the values it reports to the engine, its
// handles, and the state of the document, the page and a waiting two-up sheet.
#pragma once

#include <memory>

#include "common/color_adjust.h"
#include "common/record_codes.h"
#include "platform/engine/engine.h"
#include "platform/module/module.h"
#include "render/image.h"

class CColorConv3D;

inline constexpr DWORD kDeviceSignature = 0x44455633;
inline constexpr DWORD kFlagInDocument = 0x1;
inline constexpr DWORD kFlagPageOpen = 0x2;

struct PDDevice {
    DWORD signature{};
    // Page metrics reported to the engine.
    LONG horzSizeMm{};
    LONG vertSizeMm{};
    LONG pageWidthPx{};
    LONG pageHeightPx{};
    LONG logPixelsX{};
    LONG logPixelsY{};
    LONG aspectX{};
    LONG aspectY{};
    LONG aspectXY{};
    LONG styleStepX{};
    LONG styleStepY{};
    LONG styleStepDen{};
    POINTL physOffset{};
    SIZEL physSize{};
    BOOL rotateBand{};
    INT copies{};
    SHORT printDots{};
    SHORT printLines{};
    PDFineAdjust fineAdjust{};
    PDColorAdjust colorAdjust{};
    SHORT conversionTable{};
    SHORT sharpness{};
    SHORT systemColor{};
    SHORT colorCorrection{};
    SHORT correctionRed{};
    SHORT correctionGreen{};
    SHORT correctionBlue{};
    SHORT printFinish{};
    SHORT outputPlace{};
    SHORT printSpeed{};
    SHORT cutCode{};
    SHORT twoUpMode{};
    DWORD flags{};
    // Handles.
    HMODULE module{};
    void* allocList;
    HANDLE printer{};
    HDEV engineDevice{};
    HSURF surface{};
    HPALETTE palette{};
    BOOL writeOk{};
    // Band state.
    INT bandX{};
    INT bandY{};
    INT bandWidth{};
    INT bandHeight{};
    // Per-page colour objects.
    std::unique_ptr<BYTE[]> outputTables;  // 768 bytes: red, green, blue
    std::unique_ptr<CColorConv3D> colorTable;
    PDImage pageImage16;
    // Sheet layout.
    INT canvasWidth{};
    INT canvasHeight{};
    INT twoUpGap{};
    BOOL loneLastPageAlone{};
    SHORT pendingPages{};
    PDImage pendingSheet;
    // Border placement.
    SHORT borderPlacement{};
    INT borderOffsetDots{};
    INT borderOffsetLines{};
    DWORD signatureEnd{};
    BOOL noFineImage{};

    PDDevice() = default;
    ~PDDevice();
    PDDevice(const PDDevice&) = delete;
    PDDevice& operator=(const PDDevice&) = delete;
};

bool IsValidDevice(const PDDevice* device);
