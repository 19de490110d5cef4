// Loading a photo file (JPEG, PNG, TIFF or binary PPM, told apart by their
// first bytes) into an 8-bit RGB picture the way it is meant to be seen: the
// JPEG orientation tag applied, transparency composed onto white.
#pragma once

#include <string>

#include "printhost/photo_picture.h"

// True with the picture filled; false with `error` set to one line naming the
// file and what is wrong with it (unreadable, unknown format, too large,
// damaged or truncated).
bool LoadPhoto(const std::string& path, RgbPicture& picture, std::string& error);
