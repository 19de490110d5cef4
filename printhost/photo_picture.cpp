// Size checks and allocation of the print command's pictures.
#include "printhost/photo_picture.h"

#include <new>

// Checks picture sizes and provides the memory for packed RGB pixels. A picture is either made
// whole by AllocatePicture, for writing in any order, or reserved by ReservePicture and grown from
// the top by AppendLine. Both report a lack of memory as false and leave the picture empty.
std::string PhotoSizeProblem(std::int64_t width, std::int64_t height, int workingBytesPerPixel) {
    if (width <= 0 || height <= 0) {
        return "invalid picture size " + std::to_string(width) + " x " + std::to_string(height);
    }
    // The sides are tested first, so the product is formed only from bounded numbers.
    if (width > kMaxPanoramaSide || height > kMaxPanoramaSide || width * height > kMaxPhotoPixels) {
        return "picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is too large (at most " + std::to_string(kMaxPhotoPixels / 1'000'000) +
               " megapixels, and " + std::to_string(kMaxPanoramaSide) + " pixels a side)";
    }
    // The finished picture takes 3 bytes a pixel beside the decoder's own: with 8 working bytes,
    // 10 million pixels count as 110 MB.
    std::int64_t bytes = width * height * (3 + workingBytesPerPixel);
    if (bytes > kMaxPhotoBytes) {
        return "picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels in this layout needs " + std::to_string(bytes / 1'000'000) +
               " MB to decode (at most " + std::to_string(kMaxPhotoBytes / 1'000'000) + " MB)";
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

bool ReservePicture(RgbPicture& picture, int width, int height) {
    picture = RgbPicture{};
    try {
        picture.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    picture.width = width;
    picture.height = height;
    return true;
}

uint8_t* AppendLine(RgbPicture& picture) {
    std::size_t start = picture.rgb.size();
    // Within the reserved height this does not move the buffer, so pointers to earlier lines stay
    // valid.
    picture.rgb.resize(start + static_cast<std::size_t>(picture.width) * 3);
    return picture.rgb.data() + start;
}
