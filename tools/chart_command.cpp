// svr47 chart: writes the colour test chart as a PNG file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "platform/png/png_writer.h"
#include "printhost/chart_picture.h"
#include "tools/command.h"
#include "tools/usage_error.h"

namespace {
// Both ways to fail end in status 1 with one line on stderr: WritePng returning false with its
// reason in error, or an exception thrown while the picture is made or written.
int RunChart(int argc, char** argv) {
    CLI::App app(
        "Writes the colour test chart (ramps, grey steps, saturated and skin-like "
        "patches, a hue field, fine lines) as an 8-bit RGB PNG file.",
        argv[0]);
    std::string output;
    int width = kChartDefaultWidth;
    int height = kChartDefaultHeight;
    app.add_option("-o,--output", output, "the PNG file to write")->required();
    // The range is checked while parsing, so a given side outside kChartMinSide..kMaxPhotoSide
    // does not reach MakeColourChart. Without the option the variable keeps its default.
    app.add_option("--width", width, "width in pixels (default: the portrait 4x6 page at 300 dpi)")
        ->check(CLI::Range(kChartMinSide, kMaxPhotoSide));
    app.add_option("--height", height, "height in pixels")
        ->check(CLI::Range(kChartMinSide, kMaxPhotoSide));
    SVR47_PARSE(app, argc, argv)
    try {
        RgbPicture chart = MakeColourChart(width, height);
        std::string error;
        if (!WritePng(output, PackedPngImage(chart.width, chart.height, PngPixels::Rgb, chart.rgb),
                      error)) {
            std::fprintf(stderr, "svr47 chart: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "svr47 chart: %s\n", e.what());
        return 1;
    }
    return 0;
}
}  // namespace

// Registration happens during static initialisation. No other code names RunChart, so this object
// file must be linked in for the command to exist.
SVR47_COMMAND("chart", "write the colour test chart as a PNG file", RunChart);
