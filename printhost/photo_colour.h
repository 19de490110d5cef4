// Colour management of photos: a photo's pixels are converted to sRGB, the
// space the rest of the print host works in, from the colour space they are
// in: the ICC profile the file carries (for RGB, grey or CMYK pixels), Adobe
// RGB when only the EXIF block says so (as cameras set to Adobe RGB mark
// it), or a profile the person assigns to every photo. Photos without any
// are taken as sRGB already; a person may also have the values printed as
// they are (for profiling targets).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum class RenderingIntent { Perceptual, RelativeColorimetric, Saturation, AbsoluteColorimetric };

// The intent named "perceptual", "relative", "saturation" or "absolute".
bool ParseRenderingIntent(const std::string& name, RenderingIntent& intent);

// How a job takes its photos' colours.
struct ColourChoice {
    RenderingIntent intent = RenderingIntent::Perceptual;
    // The profile every photo's pixels are taken in, in place of whatever
    // they carry (--input-profile); empty: each photo's own.
    std::vector<std::uint8_t> assignedProfile;
    // False: no profile is honoured and the values print as they are
    // (--no-color-management); four-colour pixels are turned into RGB by
    // their inks' plain complement.
    bool managed = true;
};

// Reads an ICC profile file for ColourChoice::assignedProfile; false with a
// message when it cannot be read or is no profile LittleCMS can use.
bool ReadAssignedProfile(const std::string& path, std::vector<std::uint8_t>& profile,
                         std::string& error);

// What a decoder's pixels are, as it hands them over.
enum class PixelKind {
    Rgb,           // red, green, blue
    Grey,          // one grey level, handed over as red = green = blue
    Cmyk,          // cyan, magenta, yellow, black: 0 is no ink
    CmykInverted,  // the same stored inverted (0 is full ink), as Adobe's files are
};

// The conversion of one photo's pixels, set up by its decoder once it knows
// its pixels and their profile, and then applied line by line as lines
// arrive.
class PhotoColour {
  public:
    explicit PhotoColour(RenderingIntent intent = RenderingIntent::Perceptual);
    // `choice` must outlive the object.
    explicit PhotoColour(const ColourChoice& choice);
    ~PhotoColour();
    PhotoColour(const PhotoColour&) = delete;
    PhotoColour& operator=(const PhotoColour&) = delete;

    // Chooses the conversion: `embedded` is the profile the file carries
    // (empty for none), `exifAdobeRgb` whether its EXIF block names Adobe
    // RGB; 16-bit lines are converted in 16 bits. A profile that cannot be
    // used (damaged, for other pixels) leaves the pixels as they are and a
    // warning in Warnings().
    void Prepare(PixelKind kind, bool sixteen, std::span<const std::uint8_t> embedded,
                 bool exifAdobeRgb = false);

    bool Converts() const { return transform_ != nullptr; }
    // Converts packed red-green-blue samples in place.
    void ConvertLine(std::uint8_t* rgb, int width) const;
    void ConvertLine(std::uint16_t* rgb, int width) const;
    // Four-colour pixels (as Prepare named them) to red-green-blue.
    void ConvertCmykLine(const std::uint8_t* cmyk, std::uint8_t* rgb, int width) const;

    const std::vector<std::string>& Warnings() const { return warnings_; }
    // A warning of the decoder's own about the photo's colours.
    void Warn(std::string warning) { warnings_.push_back(std::move(warning)); }

  private:
    void UseProfile(std::span<const std::uint8_t> bytes, const std::string& whose);

    RenderingIntent intent_;
    const ColourChoice* choice_ = nullptr;
    PixelKind kind_ = PixelKind::Rgb;
    bool sixteen_ = false;
    void* transform_ = nullptr;
    std::vector<std::string> warnings_;
};
