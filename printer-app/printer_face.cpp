/*
 * Draws the printer's icon from filled rectangles and a disc, and writes the PNG files that PAPPL
 * serves or prints. Shapes are placed in hundredths of the side, so one drawing serves each icon
 * size. Icon setup renders and saves the sizes in turn, then puts their paths into the driver
 * data. The test page callback instead reads the printer's stored record for the page size,
 * renders the colour chart and hands its path back through the caller's buffer.
 */
#include "printer-app/printer_face.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/png/png_writer.h"
#include "printer-app/printer_store.h"
#include "printer-app/svr47_driver.h"
#include "printhost/chart_picture.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<int, 3> kIconSizes = {48, 128, 512};

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBody{72, 78, 90};
constexpr Rgb kSlot{28, 30, 36};
constexpr Rgb kPaper{250, 250, 246};
constexpr Rgb kLight{90, 200, 120};
// The print: a small landscape in the chart's colours.
constexpr Rgb kSky{80, 150, 225};
constexpr Rgb kSun{250, 190, 40};
constexpr Rgb kHill{60, 150, 70};

// A rectangle in hundredths of the icon's side.
void Fill(RgbPicture& icon, int left, int top, int right, int bottom, Rgb colour) {
    const int s = icon.width;
    // Edges round down and the far one is excluded, so rectangles sharing an edge neither overlap
    // nor leave a gap. At side 48, 78 to 86 covers columns 37 to 40.
    for (int y = top * s / 100; y < bottom * s / 100; ++y) {
        for (int x = left * s / 100; x < right * s / 100; ++x) {
            uint8_t* p = icon.Line(y) + 3 * x;
            p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
        }
    }
}

void Sun(RgbPicture& icon, int cx, int cy, int radius) {
    const int s = icon.width;
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            // Both sides of the test are scaled by 100 to stay in integers. At side 128, centre 62
            // becomes 7936 and radius 6 becomes 768, so the widest row spans columns 72 to 87.
            const long long dx = x * 100LL - cx * s, dy = y * 100LL - cy * s;
            if (dx * dx + dy * dy <= 1LL * radius * radius * s * s) {
                uint8_t* p = icon.Line(y) + 3 * x;
                p[0] = kSun.r, p[1] = kSun.g, p[2] = kSun.b;
            }
        }
    }
}

}  // namespace

RgbPicture MakePrinterIcon(int size) {
    RgbPicture icon;
    if (!AllocatePicture(icon, size, size)) return icon;
    Fill(icon, 0, 0, 100, 100, kWhite);
    Fill(icon, 8, 38, 92, 78, kBody);   // the printer
    Fill(icon, 18, 46, 82, 50, kSlot);  // its paper slot
    Fill(icon, 78, 68, 86, 72, kLight);
    // Later shapes overpaint earlier ones: the paper ends at 48, hiding the slot's upper half so
    // that it seems to come out of it.
    Fill(icon, 22, 8, 78, 48, kPaper);  // the print coming out
    Fill(icon, 26, 12, 74, 44, kSky);
    Sun(icon, 62, 20, 6);
    Fill(icon, 26, 32, 74, 44, kHill);
    return icon;
}

bool SetPrinterIcons(pappl_pr_driver_data_t& data, const fs::path& folder) {
    static std::array<std::string, kIconSizes.size()> files;
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        const RgbPicture icon = MakePrinterIcon(kIconSizes[i]);
        if (icon.width == 0) return false;
        files[i] = (folder / ("printer-icon-" + std::to_string(kIconSizes[i]) + ".png")).string();
        std::string error;
        if (!WritePng(files[i],
                      {icon.width, icon.height, PngPixels::Rgb, icon.Line(0), 3L * icon.width},
                      error)) {
            return false;
        }
    }
    // Names are set only after every file is written, so a failure leaves the driver data's icon
    // names untouched.
    for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
        std::snprintf(data.icons[i].filename, sizeof data.icons[i].filename, "%s",
                      files[i].c_str());
    }
    return true;
}

const char* PrintTestPage(pappl_printer_t* printer, char* buffer, std::size_t size) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    const auto* context = static_cast<const DriverContext*>(data.extension);
    PDDevMode record{};
    std::string error;
    if (!context || !LoadPrinterRecord(printer, record, error)) return nullptr;
    // The chart at the paper's page size, upright.
    const int width =
        std::max<int>(std::min(record.pageWidthPx, record.pageHeightPx), kChartMinSide);
    // The shorter side is always the width: a 1800 x 1200 record gives 1200 x 1800, unless
    // kChartMinSide is larger.
    const int height =
        std::max<int>(std::max(record.pageWidthPx, record.pageHeightPx), kChartMinSide);
    // The printer's ID keeps printers sharing a state folder from overwriting each other's page.
    const fs::path file =
        context->stateFolder / ("test-page-" + std::to_string(papplPrinterGetID(printer)) + ".png");
    // Exceptions must end here, since the caller is PAPPL's C code.
    try {
        const RgbPicture chart = MakeColourChart(width, height);
        if (!WritePng(file.string(),
                      {chart.width, chart.height, PngPixels::Rgb, chart.Line(0), 3L * chart.width},
                      error)) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
            return nullptr;
        }
    } catch (const std::exception& fault) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "the test page: %s", fault.what());
        return nullptr;
    }
    std::snprintf(buffer, size, "%s", file.c_str());
    return buffer;
}
