// A raster document (PWG or Apple raster) through the printer application's
// own document path: its reader, then each page drawn onto a 4x6 page
// picture as its lines come, once as it lies and once turned onto strips. The
// run's memory limits (no block beyond a few page pictures) hold whatever a header
// claims; a refused or cut document says why in one line.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "printer-app/raster_stream.h"
#include "printhost/photo_page_stream.h"

namespace {

// A 4x6 page at 300 dots per inch, with its bleed.
constexpr int kPageWidth = 1232, kPageHeight = 1852;
// Lines are costly for a wide page; enough of them show the path.
constexpr long long kPixelBudget = 4'000'000;

PageLayout LayoutFor(const RasterPage& page, bool turned) {
    PageLayout layout;
    layout.photoWidth = page.width;
    layout.photoHeight = page.height;
    layout.turn = turned;
    layout.pageWidth = layout.pictureWidth = kPageWidth;
    layout.pageHeight = layout.pictureHeight = kPageHeight;
    if (turned) {
        layout.twoStrips = true;
        layout.pictureWidth = kPageWidth / 2;
        layout.fit = PageFit::Fit;
        layout.scalePercent = 130;
    }
    return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    // The bytes arrive in small and uneven pieces, as from a network.
    RasterStream stream([&](uint8_t* buffer, std::size_t room, std::string&) -> long {
        std::size_t piece = std::min({room, size - at, 1 + at % 997});
        std::memcpy(buffer, data + at, piece);
        at += piece;
        return static_cast<long>(piece);
    });
    RasterPage page;
    long long pixels = 0;
    int pageIndex = 0;
    while (pixels < kPixelBudget && stream.NextPage(page)) {
        FUZZ_CHECK(page.width > 0 && page.height > 0);
        FUZZ_CHECK(page.bitsPerColour == 8 || page.bitsPerColour == 16);
        PageStream picture(LayoutFor(page, pageIndex++ % 2 == 1));
        std::vector<uint8_t> line(std::size_t(page.width) * 3);
        while (picture.LinesTaken() < page.height && pixels < kPixelBudget &&
               stream.ReadLine(line.data())) {
            picture.AddLine(line.data());
            pixels += page.width;
        }
        if (picture.LinesTaken() < page.height) break;
        RgbPicture printed = picture.Finish();
        FUZZ_CHECK(printed.width == kPageWidth && printed.height == kPageHeight);
    }
    const std::string& error = stream.Error();
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    if (pixels < kPixelBudget && stream.PageNumber() == 0) FUZZ_CHECK(!error.empty());
    return 0;
}
