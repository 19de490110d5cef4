// Colour management of photos: the ICC profile a photo file carries is
// honoured by converting its pixels to sRGB, the space the rest of the print
// host works in. Photos without a profile are taken as sRGB already.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum class RenderingIntent { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

// The intent named "perceptual", "relative", "saturation" or "absolute".
bool ParseRenderingIntent(const std::string& name, RenderingIntent& intent);

// The conversion of one photo's pixels, set up by its decoder once the
// profile (if any) is known, and then applied line by line as lines arrive.
class PhotoColour {
  public:
    explicit PhotoColour(RenderingIntent intent = RenderingIntent::Perceptual);
    ~PhotoColour();
    PhotoColour(const PhotoColour&) = delete;
    PhotoColour& operator=(const PhotoColour&) = delete;

    // Takes the photo's embedded profile for pixels of 8 or 16 bits a
    // sample. A profile that cannot be used (damaged, not an RGB profile)
    // leaves the pixels as they are and a warning in Warnings().
    void UseProfile(std::span<const uint8_t> profile, bool sixteen);

    bool Converts() const { return transform_ != nullptr; }
    // Converts packed red-green-blue samples in place.
    void ConvertLine(uint8_t* rgb, int width) const;
    void ConvertLine(uint16_t* rgb, int width) const;

    const std::vector<std::string>& Warnings() const { return warnings_; }

  private:
    RenderingIntent intent_;
    void* transform_ = nullptr;
    bool sixteen_ = false;
    std::vector<std::string> warnings_;
};
