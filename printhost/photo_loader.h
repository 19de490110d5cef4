// Loading a photo file (JPEG, PNG, TIFF or binary PPM, told apart by their
// first bytes) into an 8-bit sRGB picture the way it is meant to be seen: the
// orientation tag applied (EXIF, PNG eXIf, TIFF), its colour space honoured
// (an embedded profile, or Adobe RGB named by EXIF), transparency composed
// onto white.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "printhost/photo_colour.h"
#include "printhost/photo_page_stream.h"
#include "printhost/photo_picture.h"
#include "printhost/photo_shrink.h"

// The name that stands for standard input. Its bytes are kept once read, so
// that every page of it can be loaded.
inline constexpr char kStandardInput[] = "-";

struct PhotoDetails {
    int pages = 1;                      // a multi-page TIFF has more than one
    int pagesLeftOut = 0;               // pages beyond the limit of a file
    std::vector<std::string> warnings;  // one line each, without the file name
    // The picture is the page picture of this layout (its photo the file's,
    // upright): the photo was drawn onto the page as its lines came.
    bool onPage = false;
    PageLayout layout;
    // The photo went onto the stream `PhotoReading::pageFor` gave, every line of
    // it, and the picture is left empty.
    bool drawnOnPage = false;
};

// Where a photo of width x height (upright, as it is meant to be seen) goes
// on its page; false to have the photo whole.
using PageShaper = std::function<bool(int width, int height, PageLayout& layout)>;

// How a job reads its photos.
struct PhotoReading {
    ColourChoice colour;
    PageNeed need;  // the page they go on, for shrinking on load
    // Set: a photo whose decoder gives its lines in order is drawn straight
    // onto the page this says, never held whole (PNG, TIFF, PPM).
    PageShaper onPage;
    // Asked, once a photo that shrinks on load is known to need no turn for
    // its orientation tag, for the page its lines are drawn onto as they are
    // decoded: a stream the caller keeps, for a photo of width x height.
    // Null: the photo is decoded whole.
    std::function<PageStream*(int width, int height)> pageFor;
};

// True with the picture filled; false with `error` set to one line naming the
// file and what is wrong with it (unreadable, unknown format, too large,
// damaged or truncated).
bool LoadPhoto(const std::string& path, RgbPicture& picture, std::string& error);
// The same for page `page` (from 0) of the file, converted to sRGB with the
// given intent; `details` tells how many pages the file has.
bool LoadPhotoPage(const std::string& path, int page, RenderingIntent intent, RgbPicture& picture,
                   PhotoDetails& details, std::string& error);
// The same, read the way `reading` says.
bool LoadPhotoPage(const std::string& path, int page, const PhotoReading& reading,
                   RgbPicture& picture, PhotoDetails& details, std::string& error);
