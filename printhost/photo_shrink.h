// Shrink on load: a photo far larger than the page it goes on need not be
// decoded whole. A decoder that can shrink while it decodes (a JPEG at a DCT
// scale) asks here by how much it may, so that the page's final resampling
// still has at least one photo pixel for every page pixel.
#pragma once

#include "printhost/page_picture.h"

// The page a photo is read for. A width of 0 asks for every pixel.
struct PageNeed {
    int width = 0;
    int height = 0;
    PageFit fit = PageFit::Fill;
    int scalePercent = 100;  // the photo drawn at this size about the page's centre
    // The photo is turned to suit the page (the job's orientation follows its
    // photos): the page is met the way the photo lies.
    bool eitherWay = false;
};

// The largest of 1, 2, 4 and 8 by which a photo of width x height pixels
// (as it is shown, upright) may be shrunk for `need`.
int ShrinkFactor(int width, int height, const PageNeed& need);
