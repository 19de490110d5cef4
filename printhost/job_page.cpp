#include "printhost/job_page.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/record_codes.h"
#include "printhost/photo_orientation.h"

namespace {

// Below this many photo pixels per inch of paper a print looks soft: the
// photo is enlarged more than twice for the printer's 300 dots per inch.
constexpr double kLeastSharpPixelsPerInch = 150;
constexpr int kStripCut = 5;
constexpr int kTurnQuarterClockwise = 6;  // the orientation tag that does it

// A warning when the photo is enlarged so much that the print looks soft.
std::string SoftnessWarning(int photoWidth, int photoHeight, int width, int height, PageFit fit,
                            int scale, int dpi) {
    PagePlacement placement = ScalePlacement(
        PlacePhoto(photoWidth, photoHeight, width, height, fit), width, height, scale);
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
bool StripShaped(int photoWidth, int photoHeight, const PDDevMode& settings, int width,
                 int height) {
    if (settings.cutCode != kStripCut || PrintsTwoUp(settings.twoUpMode)) return false;
    double pageRatio = double(std::max(width, height)) / std::max(1, std::min(width, height));
    double stripRatio = 2 * pageRatio;
    double photoRatio =
        double(std::max(photoWidth, photoHeight)) / std::max(1, std::min(photoWidth, photoHeight));
    // Nearer, in proportion, to the strip's shape than to the page's.
    return photoRatio * photoRatio > pageRatio * stripRatio;
}

int PrintDpi(const PDDevMode& settings) {
    return settings.dm.dmPrintQuality > 0 ? settings.dm.dmPrintQuality : 300;
}

// The page picture of one (already turned) photo as the layout places it. A
// photo that is the page picture as it is gives up its memory to it.
RgbPicture PagePicture(RgbPicture& photo, const PageLayout& layout) {
    if (layout.twoStrips) {
        return TwoStrips(MakePagePicture(photo, layout.pictureWidth, layout.pictureHeight,
                                         layout.fit, layout.scalePercent),
                         layout.pageWidth, layout.pageHeight);
    }
    return MakePagePicture(std::move(photo), layout.pictureWidth, layout.pictureHeight, layout.fit,
                           layout.scalePercent);
}

}  // namespace

PageLayout LayoutPage(const PDDevMode& settings, OrientationChoice orientation, PageFit fit,
                      int width, int height, int photoWidth, int photoHeight) {
    PageLayout layout;
    layout.photoWidth = photoWidth;
    layout.photoHeight = photoHeight;
    layout.pageWidth = width;
    layout.pageHeight = height;
    const bool pageIsLandscape = width > height;
    const bool photoIsLandscape = photoWidth > photoHeight;
    layout.turn = orientation == OrientationChoice::Auto && photoWidth != photoHeight &&
                  photoIsLandscape != pageIsLandscape;
    const int shownWidth = layout.turn ? photoHeight : photoWidth;
    const int shownHeight = layout.turn ? photoWidth : photoHeight;
    layout.twoStrips = StripShaped(shownWidth, shownHeight, settings, width, height);
    layout.pictureWidth = layout.twoStrips && width <= height ? width / 2 : width;
    layout.pictureHeight = layout.twoStrips && width > height ? height / 2 : height;
    layout.fit = fit;
    layout.scalePercent = ClampScale(settings.dm.dmScale);
    return layout;
}

bool MakeJobPage(RgbPicture& photo, const PDDevMode& settings, int width, int height,
                 OrientationChoice orientation, PageFit fit, RgbPicture& page,
                 std::vector<std::string>& warnings, std::string& error) {
    const PageLayout layout =
        LayoutPage(settings, orientation, fit, width, height, photo.width, photo.height);
    if (layout.turn && !ApplyExifOrientation(photo, kTurnQuarterClockwise)) {
        error = "not enough memory to turn the picture";
        return false;
    }
    try {
        std::string soft =
            SoftnessWarning(photo.width, photo.height, layout.pictureWidth, layout.pictureHeight,
                            layout.fit, layout.scalePercent, PrintDpi(settings));
        if (!soft.empty()) warnings.push_back(soft);
        page = PagePicture(photo, layout);
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the page picture";
        return false;
    }
    return true;
}

std::vector<std::string> PageWarnings(const PageLayout& layout, const PDDevMode& settings) {
    const int width = layout.turn ? layout.photoHeight : layout.photoWidth;
    const int height = layout.turn ? layout.photoWidth : layout.photoHeight;
    std::string soft = SoftnessWarning(width, height, layout.pictureWidth, layout.pictureHeight,
                                       layout.fit, layout.scalePercent, PrintDpi(settings));
    if (soft.empty()) return {};
    return {soft};
}
