// The photo loaders of `svr47 print` (JPEG, PNG, TIFF, PPM by their first
// bytes), run under the memory limit the fuzz runs set: a loaded picture's
// size agrees with its pixels; a refused one says why. Each input is read
// whole and drawn onto a small page as it decodes, which gives the page; read
// again for a small page, a JPEG that shrinks on load is drawn onto it as it
// decodes, every line of it.
#include <memory>

#include "fuzz/fuzz_check.h"
#include "printhost/photo_loader.h"
#include "printhost/photo_page_stream.h"

namespace {
// The page a shrinking JPEG is drawn onto, and the page any photo is.
constexpr int kShrinkPageWidth = 48, kShrinkPageHeight = 32;
constexpr int kPageWidth = 37, kPageHeight = 53;

void LoadOntoPage(const std::string& file) {
    PhotoReading reading;
    reading.need = PageNeed{kShrinkPageWidth, kShrinkPageHeight};
    std::unique_ptr<PageStream> stream;
    reading.pageFor = [&](int width, int height) {
        PageLayout layout;
        layout.photoWidth = width;
        layout.photoHeight = height;
        layout.pageWidth = layout.pictureWidth = kShrinkPageWidth;
        layout.pageHeight = layout.pictureHeight = kShrinkPageHeight;
        stream = std::make_unique<PageStream>(layout);
        return stream.get();
    };
    RgbPicture picture;
    PhotoDetails details;
    std::string error;
    if (!LoadPhotoPage(file, 0, reading, picture, details, error) || !details.drawnOnPage) return;
    FUZZ_CHECK(stream && stream->LinesTaken() == stream->Layout().photoHeight);
    const RgbPicture page = stream->Finish();
    FUZZ_CHECK(page.width == kShrinkPageWidth && page.height == kShrinkPageHeight);
}

void CheckPicture(const RgbPicture& picture) {
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(picture.rgb.size() == static_cast<std::size_t>(picture.width) * picture.height * 3);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto file = fuzz::ScratchFolder() / "photo";
    fuzz::WriteBytes(file, data, size);
    RgbPicture picture;
    std::string error;
    LoadOntoPage(file.string());
    if (!LoadPhoto(file.string(), picture, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    CheckPicture(picture);
    PhotoReading reading;
    reading.onPage = [](int width, int height, PageLayout& layout) {
        layout.photoWidth = width;
        layout.photoHeight = height;
        layout.turn = width > height;
        layout.pageWidth = layout.pictureWidth = kPageWidth;
        layout.pageHeight = layout.pictureHeight = kPageHeight;
        return true;
    };
    RgbPicture page;
    PhotoDetails details;
    FUZZ_CHECK(LoadPhotoPage(file.string(), 0, reading, page, details, error));
    CheckPicture(page);
    if (details.onPage) FUZZ_CHECK(page.width == kPageWidth && page.height == kPageHeight);
    return 0;
}
