// The decoders behind LoadPhoto, one per file format. Each reads an open file
// positioned at its start and returns false with `why` set (without the file
// name) when the file cannot be decoded. Those whose format carries a colour
// profile hand it to `colour` and convert each line as it arrives.
#pragma once

#include <cstdio>
#include <string>

#include "printhost/photo_colour.h"
#include "printhost/photo_lines.h"
#include "printhost/photo_loader.h"
#include "printhost/photo_picture.h"

// A JPEG far larger than `need` is decoded at a DCT scale (ShrinkFactor),
// and drawn straight onto the page `reading.pageFor` gives for it when it is
// upright (`drawnOnPage` is then set and the picture left empty).
bool DecodeJpeg(std::FILE* file, const PhotoReading& reading, RgbPicture& picture,
                PhotoColour& colour, bool& drawnOnPage, std::string& why);
// The others hand their lines to `lines`, which they start once they know
// the picture's size and orientation.
bool DecodePng(std::FILE* file, PhotoLines& lines, PhotoColour& colour, std::string& why);
// `page` counts from 0, among the file's pages (reduced-resolution copies
// are none); `details` gets their number and notes about the file.
bool DecodeTiff(std::FILE* file, int page, PhotoLines& lines, PhotoColour& colour,
                PhotoDetails& details, std::string& why);
bool DecodePpm(std::FILE* file, PhotoLines& lines, std::string& why);
