/*
 * Loads a 17 x 17 x 17 colour table from a file beside the driver module and sends pixels through
 * it, then through per-channel output tables. LoadColorTable finds and reads the whole file before
 * it gives the device a filled table, which ConvertPixel later applies to one pixel at a time.
 * ConvertBand hands a whole band on with the default options.
 */
#include "render/color_conversion.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "render/color_band.h"
#include "render/data_files.h"
#include "render/device.h"

void CColorConv3D::Load(const BYTE* bytes) {
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) {
                // Node r = 1, g = 2, b = 3 starts at byte 3 x (867 + 34 + 1) = 2706.
                const BYTE* entry = bytes + 3 * (289 * b + 17 * g + r);
                grid[r][g][b][0] = entry[2];
                grid[r][g][b][1] = entry[1];
                grid[r][g][b][2] = entry[0];
            }
        }
    }
}

void CColorConv3D::Convert(BYTE& r, BYTE& g, BYTE& b) {
    // The high four bits pick the lower node, the low four the way to the next: 24 gives node 1
    // and fraction 8, halfway to node 2. The node is at most 15, so adding 1 stays inside the
    // grid.
    const int ri = r >> 4, fr = r & 15;
    const int gi = g >> 4, fg = g & 15;
    const int bi = b >> 4, fb = b & 15;
    for (int dr = 0; dr < 2; ++dr) {
        for (int dg = 0; dg < 2; ++dg) {
            for (int db = 0; db < 2; ++db) {
                // The corners are a member that each call overwrites, so two threads must not
                // convert through one object at once.
                std::memcpy(corners[4 * dr + 2 * dg + db], grid[ri + dr][gi + dg][bi + db], 3);
            }
        }
    }
    int output[3];
    for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dr = 0; dr < 2; ++dr) {
            for (int dg = 0; dg < 2; ++dg) {
                for (int db = 0; db < 2; ++db) {
                    const int weight =
                        (dr ? fr : 16 - fr) * (dg ? fg : 16 - fg) * (db ? fb : 16 - fb);
                    sum += weight * corners[4 * dr + 2 * dg + db][c];
                }
            }
        }
        // The eight weights add up to 16 x 16 x 16 = 4096, so adding 2048 rounds to nearest. Eight
        // corners of 255 give 1046528 >> 12 = 255, so no clamp is needed.
        output[c] = (sum + 2048) >> 12;
    }
    r = static_cast<BYTE>(output[0]);
    g = static_cast<BYTE>(output[1]);
    b = static_cast<BYTE>(output[2]);
}

bool UsesColorTable(const PDDevice& device) {
    return ReadsColorTable(device.systemColor != 0, device.conversionTable);
}

bool UsesOutputTables(const PDDevice& device) {
    return device.colorAdjust.adjustOn != 0;
}

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The table lies beside the driver's module file.
bool ColorTablePath(HMODULE module, std::string& path) {
    std::filesystem::path modulePath;
    if (!GetModuleFilePath(module, modulePath)) return false;
    const std::string& text = modulePath.native();
    if (text.size() >= kColorTablePathLimit) return false;
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return false;
    path = text.substr(0, slash + 1) + kColorTableFileName;
    return path.size() < kColorTablePathLimit;
}

bool ReadColorTableFile(const std::string& path, BYTE (&bytes)[kColorTableFileBytes]) {
    File file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long length = std::ftell(file.get());
    if (length < 0 || static_cast<unsigned long>(length) < kColorTableFileBytes) return false;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    return std::fread(bytes, 1, kColorTableFileBytes, file.get()) == kColorTableFileBytes;
}

}  // namespace

BOOL LoadColorTable(PDDevice* device) {
    if (!device) return kFalse;
    std::string path;
    if (!ColorTablePath(device->module, path)) return kFalse;
    BYTE bytes[kColorTableFileBytes];
    if (!ReadColorTableFile(path, bytes)) return kFalse;
    std::unique_ptr<CColorConv3D> table(new (std::nothrow) CColorConv3D);
    if (!table) return kFalse;
    table->Load(bytes);
    // A failure before this point leaves the device's earlier table in place.
    device->colorTable = std::move(table);
    return kTrue;
}

void ConvertPixel(PDDevice* device, BYTE* pixel) {
    if (!device || !pixel) return;
    BYTE b = pixel[0], g = pixel[1], r = pixel[2];
    if (UsesColorTable(*device) && device->colorTable) device->colorTable->Convert(r, g, b);
    // The output tables are indexed by the levels the colour table produced, so the two steps
    // cannot be swapped. A step whose table is absent is skipped silently.
    if (UsesOutputTables(*device) && device->outputTables) {
        const BYTE* tables = device->outputTables.get();
        r = tables[r];
        g = tables[256 + g];
        b = tables[512 + b];
    }
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}

BOOL ConvertBand(PDDevice* device, SURFOBJ* surface) {
    return ConvertBandWith(device, surface, ColorBandOptions{});
}
