// A photo made into the picture of a job's page: turned to the page's
// orientation when the job lets the photos choose it, placed (filled or
// fitted), drawn at the record's scale about the page's centre, twice on
// the strip paper when it has a strip's shape, with warnings about how it
// will print (too soft, ...).
#pragma once

#include <string>
#include <vector>

#include "common/devmode.h"
#include "printhost/page_picture.h"
#include "printhost/photo_page_stream.h"
#include "printhost/photo_picture.h"
#include "printhost/print_options.h"

// Where a photo of photoWidth x photoHeight goes on a page of width x height:
// turned to lie as the page does when the orientation is chosen
// automatically, at the record's scale, and on strip paper twice, once a
// strip.
PageLayout LayoutPage(const PDDevMode& settings, OrientationChoice orientation, PageFit fit,
                      int width, int height, int photoWidth, int photoHeight);

// The page picture of width x height pixels. A photo that is the page
// picture as it is gives up its memory to it; otherwise the photo is left as
// it was or turned. False with a message when memory is short.
bool MakeJobPage(RgbPicture& photo, const PDDevMode& settings, int width, int height,
                 OrientationChoice orientation, PageFit fit, RgbPicture& page,
                 std::vector<std::string>& warnings, std::string& error);

// The warnings MakeJobPage gives about the photo a page of `layout` is made
// of (too soft, ...).
std::vector<std::string> PageWarnings(const PageLayout& layout, const PDDevMode& settings);
