// Orientation of photos: the turn or mirror a camera's orientation tag asks
// for, and the page orientation that suits a picture.
#pragma once

#include "printhost/photo_picture.h"

// Turns or mirrors the picture as the orientation tag (1..8) of a photo file
// says: 1 leaves it, 2 mirrors left-right, 3 turns it half round, 4 mirrors
// top-bottom, 5 transposes, 6 turns it a quarter clockwise, 7 transverses,
// 8 turns it a quarter anticlockwise. Other values leave it as it is. False
// when the memory for the turned picture cannot be had.
bool ApplyExifOrientation(RgbPicture& picture, int orientation);

enum class PageOrientation { Portrait, Landscape };

// The orientation whose page has the picture's aspect: landscape when the
// picture is wider than tall and the portrait page taller than wide (or the
// other way round), portrait otherwise, and always for square pictures or pages.
PageOrientation ChoosePageOrientation(int pictureWidth, int pictureHeight, int portraitPageWidth,
                                      int portraitPageHeight);
