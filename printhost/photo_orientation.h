// Orientation of photos: the turn or mirror a camera's orientation tag asks
// for, and the page orientation that suits a picture.
#pragma once

#include <utility>

#include "printhost/photo_picture.h"

// Turns or mirrors the picture as the orientation tag (1..8) of a photo file
// says: 1 leaves it, 2 mirrors left-right, 3 turns it half round, 4 mirrors
// top-bottom, 5 transposes, 6 turns it a quarter clockwise, 7 transverses,
// 8 turns it a quarter anticlockwise. Other values leave it as it is. False
// when the memory for the turned picture cannot be had.
bool ApplyExifOrientation(RgbPicture& picture, int orientation);

// Where the stored pixel (x, y) of a picture of width x height shows once
// the orientation tag has turned it.
std::pair<int, int> ShownPixel(int orientation, int x, int y, int width, int height);

// The orientation tag that turns a picture as `first` and then `then` do.
int ComposeOrientations(int first, int then);

enum class PageOrientation { Portrait, Landscape };

// The orientation whose page has the picture's aspect: landscape when the
// picture is wider than tall and the portrait page taller than wide (or the
// other way round), portrait otherwise, and always for square pictures or pages.
PageOrientation ChoosePageOrientation(int pictureWidth, int pictureHeight, int portraitPageWidth,
                                      int portraitPageHeight);
