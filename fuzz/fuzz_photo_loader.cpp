// The photo loaders of `svr47 print` (JPEG, PNG, TIFF, PPM by their first
// bytes), run under the memory limit the fuzz runs set: a loaded picture's
// size agrees with its pixels; a refused one says why.
#include "fuzz/fuzz_check.h"
#include "printhost/photo_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = fuzz::ScratchFolder() / "photo";
    fuzz::WriteBytes(file, data, size);
    RgbPicture picture;
    std::string error;
    if (!LoadPhoto(file.string(), picture, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(picture.rgb.size() == static_cast<std::size_t>(picture.width) * picture.height * 3);
    return 0;
}
