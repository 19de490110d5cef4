// Writers of the photo fixtures.
#include "printhost/tests/photo_fixtures.h"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// The JPEG library's header needs <cstdio> first.
#include <jpeglib.h>

// Builds small JPEG, PNG and TIFF files from pictures or raw samples, so that tests can read them
// back from a temporary folder. WriteJpeg and WritePngFile share ExifBlock for their EXIF data;
// the PNG path strips the block's six-byte header. JPEG data is compressed in memory and then
// passed to WriteBytes, while libpng and libtiff write to the file themselves. A single TIFF
// layout goes through WriteTiffPages as a list of one, and WriteTiffPage then lays out its samples
// as planes, tiles or strips.
ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "svr47-photo-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real folder name only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal in its argument instead of throwing from a
    // destructor, which would end the test program.
    std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file of the same name. An empty vector still creates the file, with no bytes in it.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {
// The entry joins its content before it is initialized because libexif looks up the byte order
// through the parent. Initializing also allocates the data that the caller then fills. The
// returned pointer is borrowed and ends with the ExifData.
ExifEntry* AddEntry(ExifData* exif, ExifIfd ifd, ExifTag tag) {
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);  // the content holds it
    return entry;
}

// Text has no fixed length, so the entry's memory is allocated here. "R03" takes 4 components:
// three letters and a NUL, which comes from libexif's zeroed allocation. The data must come from
// the entry's own ExifMem, as the entry later frees it through that.
void AddAscii(ExifData* exif, ExifIfd ifd, ExifTag tag, const std::string& text) {
    ExifMem* memory = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(memory);
    entry->tag = tag;
    entry->format = EXIF_FORMAT_ASCII;
    entry->components = text.size() + 1;
    entry->size = unsigned(text.size() + 1);
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(memory, entry->size));
    std::copy(text.begin(), text.end(), entry->data);
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_unref(entry);
    exif_mem_unref(memory);
}
}  // namespace

std::vector<uint8_t> ExifBlock(const ExifFields& fields) {
    ExifData* exif = exif_data_new();
    ExifByteOrder order = fields.bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
    // Set before any entry is added, and the same order goes to exif_set_short below. Orientation
    // 6 is stored as 00 06 in Motorola order and as 06 00 in Intel order.
    exif_data_set_byte_order(exif, order);
    if (fields.orientation) {
        ExifEntry* entry = AddEntry(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, order, ExifShort(fields.orientation));
    }
    if (fields.colourSpace) {
        ExifEntry* entry = AddEntry(exif, EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE);
        exif_set_short(entry->data, order, ExifShort(fields.colourSpace));
    }
    if (fields.interopIndex) {
        AddAscii(exif, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX,
                 fields.interopIndex);
    }
    unsigned char* data = nullptr;
    unsigned int size = 0;
    // libexif allocates the output, so it is copied into the vector and then freed here.
    exif_data_save_data(exif, &data, &size);
    std::vector<uint8_t> block(data, data + size);
    std::free(data);
    exif_data_unref(exif);
    return block;
}

void WriteJpeg(const std::string& path, const RgbPicture& picture, const JpegOptions& options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, the library allocates and enlarges the memory itself. Pointer
    // and size are final only after jpeg_finish_compress, and the buffer stays the caller's to
    // free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    const bool cmyk = !options.cmyk.empty();
    info.input_components = cmyk ? 4 : options.grey ? 1 : 3;
    info.in_color_space = cmyk ? JCS_CMYK : options.grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and overwrite quality and sampling factors, so this
    // call stands between the two groups of settings.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    info.comp_info[0].h_samp_factor = 1;  // no chroma subsampling: colours stay put
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    ExifFields exif = options.exif;
    if (options.exifOrientation) exif.orientation = options.exifOrientation;
    if (options.bigEndianExif) exif.bigEndian = true;
    // Markers must follow jpeg_start_compress and precede the first scanline.
    if (!exif.Empty()) {
        std::vector<uint8_t> block = ExifBlock(exif);
        jpeg_write_marker(&info, JPEG_APP0 + 1, block.data(), unsigned(block.size()));
    }
    if (!options.iccProfile.empty()) {
        jpeg_write_icc_profile(&info, options.iccProfile.data(),
                               unsigned(options.iccProfile.size()));
    }
    std::vector<uint8_t> line(std::size_t(picture.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t* in = picture.Line(int(info.next_scanline));
        for (int x = 0; x < picture.width; ++x) {
            // Grey takes the red sample of each pixel, so the test can predict it from the
            // picture.
            if (options.grey) line[x] = in[3 * x];
        }
        JSAMPROW row = options.grey ? line.data() : const_cast<uint8_t*>(in);
        if (cmyk) {
            row = const_cast<uint8_t*>(options.cmyk.data()) +
                  std::size_t(info.next_scanline) * picture.width * 4;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    WriteBytes(path, std::vector<uint8_t>(buffer, buffer + size));
    std::free(buffer);
}

void WritePngFile(const std::string& path, const PngLayout& layout) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT returns from this function alone; the calling test goes on.
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty()) {
        png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
    }
    if (!layout.paletteAlpha.empty()) {
        png_set_tRNS(png, info, layout.paletteAlpha.data(), int(layout.paletteAlpha.size()),
                     nullptr);
    }
    if (!layout.iccProfile.empty()) {
        png_set_iCCP(png, info, "photo", PNG_COMPRESSION_TYPE_BASE, layout.iccProfile.data(),
                     png_uint_32(layout.iccProfile.size()));
    }
    std::vector<uint8_t> exif;
    if (!layout.exif.Empty()) {
        exif = ExifBlock(layout.exif);
        exif.erase(exif.begin(), exif.begin() + 6);  // the chunk holds no "Exif\0\0"
        png_set_eXIf_1(png, info, png_uint_32(exif.size()), exif.data());
    }
    png_write_info(png, info);
    // Derived from the samples, so it fits any colour type and depth: two 16-bit RGB pixels in one
    // line give 12 bytes. The samples must hold whole lines, and the height must not be zero.
    const std::size_t lineBytes = layout.samples.size() / layout.height;
    int passes = png_set_interlace_handling(png);
    // Adam7 needs 7 passes and a plain file 1. Full lines are handed over in each pass; libpng
    // picks the pixels that belong to it.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < layout.height; ++y)
            png_write_row(png, layout.samples.data() + y * lineBytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

namespace {
// The samples in square tiles, those at the right and bottom edges padded.
void WriteTiles(TIFF* tiff, const TiffLayout& layout) {
    const int side = layout.tileSide, samples = layout.samplesPerPixel;
    // Compressed, as tiled files are: libtiff reads uncompressed tiles only
    // from a memory-mapped file.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(side));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(side));
    std::vector<uint8_t> tile(std::size_t(side) * side * samples);
    for (int top = 0; top < layout.height; top += side) {
        for (int left = 0; left < layout.width; left += side) {
            // The buffer is reused, so without this an edge tile would be padded with pixels of
            // the tile before it.
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = top; y < std::min(top + side, layout.height); ++y) {
                for (int x = left; x < std::min(left + side, layout.width); ++x) {
                    // For a 20-pixel-wide RGB picture and side 16, pixel (17, 3) is read from
                    // sample 231 and lands at 147 in the tile that starts at column 16.
                    std::copy_n(&layout.samples[(std::size_t(y) * layout.width + x) * samples],
                                samples,
                                &tile[(std::size_t(y - top) * side + (x - left)) * samples]);
                }
            }
            TIFFWriteTile(tiff, tile.data(), uint32_t(left), uint32_t(top), 0, 0);
        }
    }
}

void WriteTiffPage(TIFF* tiff, const TiffLayout& layout) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samplesPerPixel));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bitsPerSample));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 layout.cmyk                   ? PHOTOMETRIC_SEPARATED
                 : layout.samplesPerPixel == 1 ? PHOTOMETRIC_MINISBLACK
                                               : PHOTOMETRIC_RGB);
    if (layout.subfileType) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, layout.subfileType);
    if (!layout.inkNames.empty()) {
        // The count covers the NULs between the names, so it is the string's full size.
        TIFFSetField(tiff, TIFFTAG_INKNAMES, int(layout.inkNames.size()), layout.inkNames.data());
    }
    // Short strips make most test pictures span several: 7 lines give strips of 4 and 3.
    if (layout.tileSide == 0) TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(4));
    if (layout.orientation) TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(layout.orientation));
    if (!layout.iccProfile.empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(layout.iccProfile.size()),
                     layout.iccProfile.data());
    }
    // Four samples without `cmyk` mean RGB and alpha; this tag marks the fourth as alpha not yet
    // multiplied into the colours.
    if (layout.samplesPerPixel == 4 && !layout.cmyk) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (layout.separatePlanes) {
        std::vector<uint8_t> line(std::size_t(layout.width));
        // One plane is finished before the next begins. With three samples a pixel, plane 2 of
        // pixel (1, 0) comes from sample 5.
        for (int plane = 0; plane < layout.samplesPerPixel; ++plane) {
            for (int y = 0; y < layout.height; ++y) {
                for (int x = 0; x < layout.width; ++x) {
                    line[x] =
                        layout
                            .samples[(std::size_t(y) * layout.width + x) * layout.samplesPerPixel +
                                     plane];
                }
                TIFFWriteScanline(tiff, line.data(), uint32_t(y), uint16_t(plane));
            }
        }
        return;
    }
    if (layout.tileSide > 0) {
        WriteTiles(tiff, layout);
        return;
    }
    // Nine RGB pixels take 27 bytes at 8 bits and 54 at 16. The division drops a remainder, so
    // lines must fill whole bytes.
    const std::size_t lineBytes =
        std::size_t(layout.width) * layout.samplesPerPixel * layout.bitsPerSample / 8;
    for (int y = 0; y < layout.height; ++y) {
        std::vector<uint8_t> line(layout.samples.begin() + y * lineBytes,
                                  layout.samples.begin() + (y + 1) * lineBytes);
        TIFFWriteScanline(tiff, line.data(), uint32_t(y), 0);
    }
}

}  // namespace

void WriteTiffPages(const std::string& path, const std::vector<TiffLayout>& pages) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (const TiffLayout& page : pages) {
        WriteTiffPage(tiff, page);
        // Ends the page and starts an empty directory, so no tag carries over to the next one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

void WriteTiffFile(const std::string& path, const TiffLayout& layout) {
    WriteTiffPages(path, {layout});
}
