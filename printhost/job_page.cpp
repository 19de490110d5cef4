#include "printhost/job_page.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "printhost/photo_orientation.h"

namespace {

// Below this many photo pixels per inch of paper a print looks soft: the
// photo is enlarged more than twice for the printer's 300 dots per inch.
constexpr double kLeastSharpPixelsPerInch = 150;
constexpr int kStripCut = 5;
constexpr int kTurnQuarterClockwise = 6;  // the orientation tag that does it

// A warning when the photo is enlarged so much that the print looks soft.
std::string SoftnessWarning(const RgbPicture& photo, int width, int height, PageFit fit, int scale,
                            int dpi) {
    PagePlacement placement = ScalePlacement(
        PlacePhoto(photo.width, photo.height, width, height, fit), width, height, scale);
    double ppi = dpi * placement.window.width / placement.target.width;
    if (ppi >= kLeastSharpPixelsPerInch) return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.0f pixels per inch on the paper (enlarged %.1f times): the print will "
                  "look soft",
                  ppi, dpi / ppi);
    return text;
}

// The strip paper's page is cut lengthwise in two: a photo of a strip's
// shape goes whole onto each strip rather than across the cut.
bool StripShaped(const RgbPicture& photo, const PDDevMode& settings, int width, int height) {
    if (settings.cutCode != kStripCut || settings.twoUpMode != 0) return false;
    double pageRatio = double(std::max(width, height)) / std::max(1, std::min(width, height));
    double stripRatio = 2 * pageRatio;
    double photoRatio = double(std::max(photo.width, photo.height)) /
                        std::max(1, std::min(photo.width, photo.height));
    // Nearer, in proportion, to the strip's shape than to the page's.
    return photoRatio * photoRatio > pageRatio * stripRatio;
}

RgbPicture TwoStrips(const RgbPicture& strip, int width, int height) {
    RgbPicture page;
    page.width = width;
    page.height = height;
    page.rgb.assign(std::size_t(width) * height * 3, 0xFF);
    const bool sideBySide = strip.height == height;
    for (int copy = 0; copy < 2; ++copy) {
        int left = sideBySide ? copy * (width - strip.width) : 0;
        int top = sideBySide ? 0 : copy * (height - strip.height);
        for (int y = 0; y < strip.height; ++y) {
            std::copy_n(strip.Line(y), std::size_t(strip.width) * 3,
                        page.Line(top + y) + std::size_t(left) * 3);
        }
    }
    return page;
}

// The page picture of one photo: placed, scaled about the page's centre,
// and on strip paper twice, once a strip.
RgbPicture PagePicture(RgbPicture& photo, const PDDevMode& settings, int width, int height,
                       PageFit fit, std::vector<std::string>& warnings) {
    const int scale = std::clamp<int>(settings.dm.dmScale, 25, 400);
    const int dpi = settings.dm.dmPrintQuality > 0 ? settings.dm.dmPrintQuality : 300;
    const bool strips = StripShaped(photo, settings, width, height);
    const int pictureWidth = strips && width <= height ? width / 2 : width;
    const int pictureHeight = strips && width > height ? height / 2 : height;
    std::string soft = SoftnessWarning(photo, pictureWidth, pictureHeight, fit, scale, dpi);
    if (!soft.empty()) warnings.push_back(soft);
    if (strips) {
        return TwoStrips(MakePagePicture(photo, pictureWidth, pictureHeight, fit, scale), width,
                         height);
    }
    return MakePagePicture(std::move(photo), pictureWidth, pictureHeight, fit, scale);
}

}  // namespace

bool MakeJobPage(RgbPicture& photo, const PDDevMode& settings, int width, int height,
                 OrientationChoice orientation, PageFit fit, RgbPicture& page,
                 std::vector<std::string>& warnings, std::string& error) {
    const bool pageIsLandscape = width > height;
    const bool photoIsLandscape = photo.width > photo.height;
    if (orientation == OrientationChoice::Auto && photo.width != photo.height &&
        photoIsLandscape != pageIsLandscape &&
        !ApplyExifOrientation(photo, kTurnQuarterClockwise)) {
        error = "not enough memory to turn the picture";
        return false;
    }
    try {
        page = PagePicture(photo, settings, width, height, fit, warnings);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the page picture";
        return false;
    }
    return true;
}
