// The JPEG files the photo benchmarks read: written line by line from a
// generator, so that nothing large is kept in the tree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The JPEG library's header needs <cstdio> first.
#include <jpeglib.h>

// Writes a width x height RGB JPEG whose line y `fill` writes into the
// buffer it is given (width x 3 bytes).
inline void WriteBenchJpeg(const std::string& path, int width, int height, int quality,
                           const std::function<void(int y, std::uint8_t* line)>& fill) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&info, out);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> line(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        fill(int(info.next_scanline), line.data());
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}
