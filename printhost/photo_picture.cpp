// Size checks and allocation of the print command's pictures.
#include "printhost/photo_picture.h"

#include <new>

std::string PhotoSizeProblem(std::int64_t width, std::int64_t height) {
    if (width <= 0 || height <= 0) {
        return "invalid picture size " + std::to_string(width) + " x " + std::to_string(height);
    }
    if (width > kMaxPhotoSide || height > kMaxPhotoSide || width * height > kMaxPhotoPixels) {
        return "picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large (at most " + std::to_string(kMaxPhotoSide) +
               " pixels a side and " + std::to_string(kMaxPhotoPixels / 1'000'000) + " megapixels)";
    }
    return {};
}

bool AllocatePicture(RgbPicture& picture, int width, int height) {
    try {
        picture.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    } catch (const std::bad_alloc&) {
        picture = RgbPicture{};
        return false;
    }
    picture.width = width;
    picture.height = height;
    return true;
}
