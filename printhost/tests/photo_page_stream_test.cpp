// The page picture drawn from a photo's lines as they come is the one the
// whole photo gives: placed, turned, scaled and put on strips alike.
#include "printhost/photo_page_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "printhost/photo_orientation.h"
#include "printhost/tests/photo_fixtures.h"

namespace {

// The values wrap at 256, which gives hard edges: in row 0 red falls from 252 at x = 36 to 3 at x
// = 37. A tap taken one pixel off therefore shows in the result.
RgbPicture Photo(int width, int height) {
    return MakePicture(width, height, [](int x, int y) {
        return std::tuple{(x * 7 + y * 3) & 0xFF, (x * y) & 0xFF, (x ^ (y * 5)) & 0xFF};
    });
}

// The page picture of the whole photo, as the print host makes it.
RgbPicture WholePhotoPage(RgbPicture photo, const PageLayout& layout) {
    // The order matters: the picture's sides are meant for the turned photo, and the strips are
    // made from the picture already scaled. The photo is a copy, so the caller can still stream
    // the unturned one.
    if (layout.turn) ApplyExifOrientation(photo, 6);
    RgbPicture picture = MakePagePicture(photo, layout.pictureWidth, layout.pictureHeight,
                                         layout.fit, layout.scalePercent);
    return layout.twoStrips ? TwoStrips(picture, layout.pageWidth, layout.pageHeight) : picture;
}

RgbPicture StreamedPage(const RgbPicture& photo, const PageLayout& layout) {
    PageStream stream(layout);
    for (int y = 0; y < photo.height; ++y) stream.AddLine(photo.Line(y));
    // Every line counts as taken, also those that fall in a margin and are cut off: the document
    // page below hands over all its 360 lines.
    EXPECT_EQ(stream.LinesTaken(), photo.height);
    return stream.Finish();
}

// Walks the bytes of the first picture and reads the second at the same places, so callers must
// assert equal sides first.
int LargestDifference(const RgbPicture& a, const RgbPicture& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        largest = std::max(largest, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    }
    return largest;
}

// The picture covers the whole page; a test with two strips has to narrow pictureWidth itself.
PageLayout Layout(int photoWidth, int photoHeight, int pageWidth, int pageHeight) {
    PageLayout layout;
    layout.photoWidth = photoWidth;
    layout.photoHeight = photoHeight;
    layout.pageWidth = layout.pictureWidth = pageWidth;
    layout.pageHeight = layout.pictureHeight = pageHeight;
    return layout;
}

TEST(PageStream, GivesThePageOfTheWholePhoto) {
    // Takes the layout by value and returns the changed copy, so a table entry can adjust a few
    // fields in place.
    auto with = [](PageLayout layout, auto change) {
        change(layout);
        return layout;
    };
    struct Case {
        const char* name;
        PageLayout layout;
        // 0 asks for the same bytes. The last case is turned but also gets 0: 170 x 250 turned is
        // 250 x 170, exactly the page, so there is nothing to scale.
        int largestDifference;  // the turned ones sum their taps in another order
    } cases[] = {
        {"shrunk to fill", Layout(640, 480, 200, 180), 0},
        {"enlarged to fit",
         with(Layout(90, 140, 300, 200), [](PageLayout& l) { l.fit = PageFit::Fit; }), 0},
        {"at 150 percent",
         with(Layout(400, 300, 250, 250), [](PageLayout& l) { l.scalePercent = 150; }), 0},
        {"at 40 percent",
         with(Layout(400, 300, 250, 250), [](PageLayout& l) { l.scalePercent = 40; }), 0},
        {"of the page's size", Layout(250, 170, 250, 170), 0},
        {"on two strips",
         with(Layout(100, 600, 240, 360),
              [](PageLayout& l) {
                  l.twoStrips = true;
                  // Each strip takes half of the page's 240, while pageWidth stays whole for
                  // TwoStrips.
                  l.pictureWidth = 120;
              }),
         0},
        {"turned and shrunk",
         with(Layout(600, 400, 150, 220), [](PageLayout& l) { l.turn = true; }), 1},
        {"turned and fitted at 120 percent",
         with(Layout(300, 130, 160, 240),
              [](PageLayout& l) {
                  // Turn, fit and percentage together: the 300 x 130 photo stands as 130 x 300
                  // before it is fitted to 160 x 240.
                  l.turn = true;
                  l.fit = PageFit::Fit;
                  l.scalePercent = 120;
              }),
         1},
        {"turned to the page's size",
         with(Layout(170, 250, 250, 170), [](PageLayout& l) { l.turn = true; }), 0},
    };
    for (const Case& c : cases) {
        RgbPicture photo = Photo(c.layout.photoWidth, c.layout.photoHeight);
        RgbPicture expected = WholePhotoPage(photo, c.layout);
        RgbPicture streamed = StreamedPage(photo, c.layout);
        ASSERT_EQ(streamed.width, expected.width) << c.name;
        ASSERT_EQ(streamed.height, expected.height) << c.name;
        EXPECT_LE(LargestDifference(streamed, expected), c.largestDifference) << c.name;
    }
}

// A photo's lines as its file stores them give, whatever its orientation tag,
// the very bytes of the page of the whole photo once turned.
TEST(PageStream, GivesTheWholePhotosPageForEveryOrientationTag) {
    struct Case {
        const char* name;
        int photoWidth, photoHeight;  // as the tag turns it
        int pageWidth, pageHeight;
        bool turn;
        PageFit fit;
        int scalePercent;
        bool twoStrips;
    } cases[] = {
        {"shrunk to fill", 301, 203, 97, 61, false, PageFit::Fill, 100, false},
        {"shrunk and turned", 301, 203, 61, 97, true, PageFit::Fill, 100, false},
        // Large enough that summing the taps in another order shows.
        {"shrunk a lot and turned", 613, 409, 151, 223, true, PageFit::Fill, 100, false},
        {"enlarged to fit", 37, 23, 120, 77, false, PageFit::Fit, 100, false},
        {"fitted, turned, at 130 percent", 91, 45, 53, 88, true, PageFit::Fit, 130, false},
        {"at 40 percent", 150, 111, 71, 71, false, PageFit::Fill, 40, false},
        {"of the page's size", 41, 29, 41, 29, false, PageFit::Fill, 100, false},
        {"turned to the page's size", 41, 29, 29, 41, true, PageFit::Fill, 100, false},
        {"on two strips", 33, 180, 90, 120, false, PageFit::Fill, 100, true},
        {"one line high", 57, 1, 13, 5, false, PageFit::Fit, 100, false},
    };
    for (const Case& c : cases) {
        PageLayout layout = Layout(c.photoWidth, c.photoHeight, c.pageWidth, c.pageHeight);
        layout.turn = c.turn;
        layout.fit = c.fit;
        layout.scalePercent = c.scalePercent;
        layout.twoStrips = c.twoStrips;
        // The picture is one strip wide: 45 of the page's 90.
        if (c.twoStrips) layout.pictureWidth = c.pageWidth / 2;
        for (int tag = 1; tag <= 8; ++tag) {
            // Tags 5 to 8 swap width and height, so the stored photo is made with its sides
            // swapped: for 301 x 203 under tag 6 it is 203 x 301, and the tag turns it back to
            // what the layout expects.
            const bool swaps = tag >= 5;
            RgbPicture stored =
                Photo(swaps ? c.photoHeight : c.photoWidth, swaps ? c.photoWidth : c.photoHeight);
            RgbPicture turned = stored;
            // Turns a copy, because the stream must get the lines as they are stored.
            ApplyExifOrientation(turned, tag);
            RgbPicture expected = WholePhotoPage(turned, layout);
            // The layout speaks of the photo as its tag turns it, while the lines come in stored
            // order; the tag passed here is what links the two.
            PageStream stream(layout, tag);
            for (int y = 0; y < stored.height; ++y) stream.AddLine(stored.Line(y));
            RgbPicture streamed = stream.Finish();
            ASSERT_EQ(streamed.width, expected.width) << c.name << ", tag " << tag;
            ASSERT_EQ(streamed.height, expected.height) << c.name << ", tag " << tag;
            // No tolerance, even for the layouts with a turn, where the test above allows a
            // difference of 1.
            EXPECT_TRUE(streamed.rgb == expected.rgb) << c.name << ", tag " << tag;
        }
    }
}

// A document page's margins are cut off before the rest covers the page:
// the page is the one of the photo without them, its edge taps aside.
TEST(PageStream, CutsADocumentPagesMarginsOffBeforeItCoversThePage) {
    // Neighbouring pixels differ by at most 1 in each channel, except where a value wraps at 256.
    // Taps near a cut edge thus change the result only a little, unlike with the busy pattern of
    // Photo.
    auto smooth = [](int width, int height) {
        return MakePicture(width, height, [](int x, int y) {
            return std::tuple{x % 256, y % 256, (x + y) / 2 % 256};
        });
    };
    struct Case {
        const char* name;
        bool turn;
        PageMargins margins;
    } cases[] = {
        {"upright", false, {.left = 20, .top = 30, .right = 10, .bottom = 40}},
        {"turned", true, {.left = 20, .top = 30, .right = 10, .bottom = 40}},
    };
    for (const Case& c : cases) {
        PageLayout layout = Layout(240, 360, c.turn ? 330 : 210, c.turn ? 210 : 330);
        layout.turn = c.turn;
        // Margins are measured on the photo before the page's turn, so the same four numbers serve
        // both cases.
        layout.margins = c.margins;
        RgbPicture page = smooth(layout.photoWidth, layout.photoHeight);
        const PageMargins& m = c.margins;
        RgbPicture kept;
        // 240 - 20 - 10 = 210 wide and 360 - 30 - 40 = 290 high.
        AllocatePicture(kept, page.width - m.left - m.right, page.height - m.top - m.bottom);
        for (int y = 0; y < kept.height; ++y) {
            std::copy_n(page.Line(y + m.top) + 3 * m.left, 3 * kept.width, kept.Line(y));
        }
        PageLayout keptLayout = layout;
        keptLayout.photoWidth = kept.width;
        keptLayout.photoHeight = kept.height;
        // The margins are already gone from this picture; leaving them set would describe a second
        // cut.
        keptLayout.margins = {};
        RgbPicture expected = WholePhotoPage(kept, keptLayout);
        RgbPicture streamed = StreamedPage(page, layout);
        ASSERT_EQ(streamed.width, expected.width) << c.name;
        ASSERT_EQ(streamed.height, expected.height) << c.name;
        // The room is for pixels along the cut edges, where the two ways may weigh different
        // neighbours.
        EXPECT_LE(LargestDifference(streamed, expected), 4) << c.name;
    }
    // Margins that leave nothing of the page are refused.
    PageLayout none = Layout(100, 100, 50, 50);
    // 60 + 40 takes exactly the full width of 100, the smallest margins that leave no column.
    none.margins = {.left = 60, .right = 40};
    // The constructor itself must throw, before any line is added. The braces matter: with
    // parentheses the statement would declare a new variable called none.
    EXPECT_THROW(PageStream{none}, std::invalid_argument);
}

}  // namespace
