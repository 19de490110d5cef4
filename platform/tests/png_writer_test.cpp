// The PNG encoder: a file and the bytes in memory are one encoding, the
// sRGB mark is the only difference the view's pictures have, and pictures
// that cannot be written leave the old file as it was.
#include "platform/png/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Encodes small generated pictures twice, to memory with EncodePng and to disk with WritePng, and
// compares the bytes. Ramp supplies the pixels and PackedPngImage joins them to a size and a pixel
// format. The second test pairs one buffer with sizes that do not fit it and checks that both
// routes refuse, then with two that do. Folder gives each test its own directory and removes it at
// the end.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "svr47-png-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() { fs::remove_all(path); }
};

std::vector<uint8_t> Ramp(std::size_t bytes) {
    std::vector<uint8_t> ramp(bytes);
    // The sum is cut to its low 8 bits, so index 7 gives 259 + 1 = 260, stored as 4. The i / 7
    // term keeps the pattern from simply repeating every 256 bytes.
    for (std::size_t i = 0; i < bytes; ++i) ramp[i] = static_cast<uint8_t>(i * 37 + i / 7);
    return ramp;
}

TEST(PngWriter, FileAndMemoryHoldTheSameBytesAndOnlyTheMarkDiffers) {
    Folder folder;
    const std::vector<uint8_t> rgb = Ramp(17 * 9 * 3);
    const PngImage image = PackedPngImage(17, 9, PngPixels::Rgb, rgb);
    std::string tagged, error;
    ASSERT_TRUE(EncodePng(image, tagged, error)) << error;
    const std::string path = (folder.path / "ramp.png").string();
    ASSERT_TRUE(WritePng(path, image, error)) << error;
    EXPECT_EQ(Content(path), tagged);
    EXPECT_EQ(tagged.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);

    PngImage untagged = image;
    untagged.srgb = false;
    std::string plain;
    ASSERT_TRUE(EncodePng(untagged, plain, error)) << error;
    EXPECT_NE(tagged.find("sRGB"), std::string::npos);
    EXPECT_EQ(plain.find("sRGB"), std::string::npos);
    // The sRGB chunk: length, name, intent and its check value.
    EXPECT_EQ(tagged.size(), plain.size() + 13);
}

TEST(PngWriter, PicturesOfNoPixelsOrTheWrongSizeAreRefusedAndTheOldFileKept) {
    Folder folder;
    const std::string path = (folder.path / "kept.png").string();
    std::ofstream(path) << "old";
    const std::vector<uint8_t> bytes = Ramp(12);
    // Each case is held against the same 12 bytes. Too many is as wrong as too few: 2 x 2 grey
    // needs 4 and 5 x 2 needs 10, while 4 x 4 in RGB needs 48.
    const struct {
        std::size_t width, height;
        PngPixels pixels;
    } cases[] = {
        {0, 4, PngPixels::Grey}, {4, 0, PngPixels::Grey}, {4, 4, PngPixels::Rgb},
        {2, 2, PngPixels::Grey}, {5, 2, PngPixels::Grey}, {std::size_t(1) << 40, 0, PngPixels::Rgb},
        {3, 4, PngPixels::Rgb},  // 36 bytes wanted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const PngImage image = PackedPngImage(c.width, c.height, c.pixels, bytes);
        std::string png, error;
        EXPECT_FALSE(EncodePng(image, png, error));
        EXPECT_FALSE(WritePng(path, image, error));
        // A buffer of the wrong size gets the same message as a picture without pixels.
        EXPECT_EQ(error, path + ": cannot write an empty picture");
        EXPECT_EQ(Content(path), "old");
    }
    // Only kept.png may be there, so a refused write leaves no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);
    std::string png, error;
    // Both fit exactly: 4 * 3 * 1 and 2 * 2 * 3 are 12 bytes.
    EXPECT_TRUE(EncodePng(PackedPngImage(4, 3, PngPixels::Grey, bytes), png, error)) << error;
    EXPECT_TRUE(EncodePng(PackedPngImage(2, 2, PngPixels::Rgb, bytes), png, error)) << error;
}

}  // namespace
