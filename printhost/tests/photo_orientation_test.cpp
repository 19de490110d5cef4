// The page orientation chosen for a picture.
#include "printhost/photo_orientation.h"

#include <gtest/gtest.h>

namespace {
TEST(PhotoOrientation, PageTakesThePicturesAspect) {
    constexpr auto P = PageOrientation::Portrait;
    constexpr auto L = PageOrientation::Landscape;
    struct Case {
        int pictureWidth, pictureHeight, pageWidth, pageHeight;
        PageOrientation expected;
    };
    const Case cases[] = {
        {6000, 4000, 1228, 1864, L},  // wide photo, tall page
        {4000, 6000, 1228, 1864, P},  // tall photo, tall page
        {3000, 3000, 1228, 1864, P},  // square photo
        {1865, 1864, 1228, 1864, L},  // barely wider still counts
        {6000, 4000, 1864, 1228, P},  // a page whose portrait form is wide
        {4000, 6000, 1864, 1228, L}, {6000, 4000, 1500, 1500, P},  // square page
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChoosePageOrientation(c.pictureWidth, c.pictureHeight, c.pageWidth, c.pageHeight),
                  c.expected)
            << c.pictureWidth << "x" << c.pictureHeight << " on " << c.pageWidth << "x"
            << c.pageHeight;
    }
}
}  // namespace
