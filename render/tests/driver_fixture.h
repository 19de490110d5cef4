// A rendering driver on the test bench: the core linked into the test, its
// module a resource table at a path in a temporary driver directory holding
// neutral data files, an in-memory spooler with one printer of the model, and
// a parser of the stream it writes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/devmode.h"
#include "platform/engine/gdi_records.h"
#include "platform/spool/spool.h"
#include "render/band_flow.h"
#include "render/color_conversion.h"
#include "render/device.h"

namespace test {

// Neutral parameters: tone value = level x 257, no line offset, no weights,
// coverage and end gains 1, so the line pipeline keeps every sample.
std::string NeutralParamFile();
void WriteFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes);
void WriteFile(const std::filesystem::path& path, const std::string& text);

struct DecodedPrint {
    int width = 0;
    int height = 0;
    BYTE speedCode = 0;
    BYTE cutCode = 0;
    BYTE finish = 0;
    BYTE fineImage = 0;
    std::vector<WORD> planes[3];  // samples, top line first
    // The 8-bit level of a pixel in plane order blue, green, red.
    BYTE Level(int plane, int x, int y) const {
        return static_cast<BYTE>(planes[plane][static_cast<std::size_t>(y) * width + x] >> 8);
    }
};

// Splits a whole stream into its prints; fails the test on a damaged stream.
std::vector<DecodedPrint> DecodeStream(const std::vector<BYTE>& stream);

class DriverBench {
  public:
    DriverBench();
    ~DriverBench();

    std::filesystem::path Directory() const { return directory_; }
    // The stored record of the printer's defaults, edited by `edit`.
    PDDevMode Defaults() const;
    MemorySpooler& Spooler() { return spooler_; }
    HANDLE Printer() const { return printer_; }
    const std::vector<BYTE>& Stream();

    // An enabled device with its surface for `settings` (null record: defaults).
    DHPDEV Enable(const PDDevMode* settings, GDIINFO* gdi = nullptr);
    SURFOBJ* Surface(DHPDEV device);
    void Disable(DHPDEV device);

    // Draws a page whose every pixel is fill(x, y) (blue, green, red) and runs
    // it through start page, banding, next band and send page.
    template <typename Fill>
    bool PrintPage(DHPDEV device, Fill fill);

  private:
    std::filesystem::path directory_;
    MemorySpooler spooler_;
    HANDLE printer_ = nullptr;
    HMODULE module_ = nullptr;
    std::vector<std::pair<DHPDEV, HSURF>> surfaces_;
};

template <typename Fill>
bool DriverBench::PrintPage(DHPDEV device, Fill fill) {
    SURFOBJ* surface = Surface(device);
    auto* pd = static_cast<PDDevice*>(device);
    POINTL origin{};
    bool ok = DrvStartPage(surface) && DrvStartBanding(surface, &origin);
    while (ok && origin.x != -1) {
        for (LONG y = 0; y < surface->sizlBitmap.cy; ++y) {
            BYTE* line = static_cast<BYTE*>(surface->pvScan0) + y * surface->lDelta;
            for (LONG x = 0; x < pd->pageWidthPx; ++x)
                fill(x + origin.x, y + origin.y, line + 3 * x);
        }
        ok = DrvNextBand(surface, &origin);
    }
    return DrvSendPage(surface) && ok;
}

}  // namespace test
