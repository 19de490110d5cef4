// Turning decoded prints into 8-bit pictures and PNG files.
#include "printhost/stream_images.h"

#include <cstdio>

#include "platform/png/png_writer.h"

std::vector<BYTE> PrintToRgb8(const StreamPrint& print) {
    const std::size_t pixels = std::size_t{print.width} * print.height;
    std::vector<BYTE> rgb(pixels * 3);
    // The planes lie in the stream as blue, green, red, so red is taken from index 2 and blue from
    // index 0. Each plane must hold 2 * pixels bytes, since the loop below doesn't look at the
    // spans' sizes.
    const BYTE* red = print.planes[2].samples.data();
    const BYTE* green = print.planes[1].samples.data();
    const BYTE* blue = print.planes[0].samples.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        // Pixel 5 reads byte 10 of each plane and fills bytes 15, 16 and 17 of the picture.
        rgb[3 * i] = red[2 * i];  // samples are big-endian: the high byte comes first
        rgb[3 * i + 1] = green[2 * i];
        rgb[3 * i + 2] = blue[2 * i];
    }
    return rgb;
}

std::vector<BYTE> FinishToGray8(const StreamPrint& print) {
    if (!print.finish) return {};
    const std::size_t pixels = std::size_t{print.finishWidth} * print.finishHeight;
    std::vector<BYTE> gray(pixels);
    const BYTE* samples = print.finishPlane.samples.data();
    // A sample stored as 12 34 (hex) becomes 12; the low byte is dropped, not rounded in.
    for (std::size_t i = 0; i < pixels; ++i) gray[i] = samples[2 * i];
    return gray;
}

bool WritePrintPngs(const StreamPrint& print, int number, const std::filesystem::path& directory,
                    std::vector<std::filesystem::path>& written, std::string& error) {
    char stem[32];
    // The width of 3 is a minimum: 7 gives print-007 and 1000 gives print-1000.
    std::snprintf(stem, sizeof stem, "print-%03d", number);
    const auto colour = directory / (std::string(stem) + ".png");
    const std::vector<BYTE> rgb = PrintToRgb8(print);
    if (!WritePng(colour.string(), PackedPngImage(print.width, print.height, PngPixels::Rgb, rgb),
                  error)) {
        return false;
    }
    // Listed before the finish is tried, so if the finish file fails the caller still learns of
    // the colour file already on disk.
    written.push_back(colour);
    if (!print.finish) return true;
    const auto finish = directory / (std::string(stem) + "-finish.png");
    const std::vector<BYTE> grey = FinishToGray8(print);
    if (!WritePng(finish.string(),
                  PackedPngImage(print.finishWidth, print.finishHeight, PngPixels::Grey, grey),
                  error)) {
        return false;
    }
    written.push_back(finish);
    return true;
}
