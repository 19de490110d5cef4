/*
 * Assembles the resource table once, on the first call, and returns the table of that same builder
 * afterwards. The icons and gauge bitmaps are computed in memory, while records, strings, gamma
 * values, dialog templates and strip ramps come from their own modules. The generated pictures sit
 * in function statics built before the builder, so the pointers handed to Add stay valid for as
 * long as the builder exists.
 */
#include "ui/ui_resources.h"

#include <array>
#include <cstdint>
#include <vector>

#include "common/printer_tables.h"
#include "common/resource_builder.h"
#include "common/string_table.h"
#include "platform/window/dialog_template.h"
#include "platform/window/window_paint.h"
#include "ui/strip_pictures.h"
#include "ui/ui_ids.h"
#include "ui/ui_templates.h"

namespace {

constexpr int kGaugeWidth = 256;
constexpr int kGaugeHeight = 20;
constexpr std::uint32_t kOpaque = 0xFF000000;

using IconPixels = std::array<std::uint32_t, kIconSize * kIconSize>;

// A sheet of paper with a picture on it, upright (portrait) or lying
// (landscape); pixels are 0xAABBGGRR.
IconPixels DrawPageIcon(bool landscape) {
    // Pixels outside the sheet keep this zero value, alpha included, so they are transparent.
    IconPixels pixels{};
    int width = landscape ? 28 : 20, height = landscape ? 20 : 28;
    int left = (kIconSize - width) / 2, top = (kIconSize - height) / 2;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            bool edge = x == left || y == top || x == left + width - 1 || y == top + height - 1;
            bool picture =
                x >= left + 3 && x < left + width - 3 && y >= top + 3 && y < top + height - 3;
            // The edge is tested first. White is left only for the two-pixel margin between the
            // black edge and the picture, which starts 3 pixels in.
            std::uint32_t colour = edge ? 0x000000 : picture ? 0xD08040 : 0xFFFFFF;
            pixels[static_cast<std::size_t>(y * kIconSize + x)] = kOpaque | colour;
        }
    }
    return pixels;
}

// Appends the low `bytes` bytes of the value, lowest first: 54 in 4 bytes becomes 36 00 00 00.
// `bytes` must not exceed 4, because shifting this type by 32 or more is undefined.
void PutLe(std::vector<BYTE>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// A complete bitmap file of one colour: file header, 40-byte info header,
// 24-bit rows.
std::vector<BYTE> SolidBitmapFile(BYTE red, BYTE green, BYTE blue) {
    constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40;
    // Bitmap rows are padded to a multiple of 4 bytes. 256 pixels take 768 bytes, which already is
    // one, so the padding loop below adds nothing at this width. The whole file is 54 + 768 * 20 =
    // 15414 bytes.
    constexpr std::uint32_t kStride = (kGaugeWidth * 3 + 3) / 4 * 4;
    constexpr std::uint32_t kPixels = kStride * kGaugeHeight;
    std::vector<BYTE> file;
    file.push_back('B');
    file.push_back('M');
    PutLe(file, kFileHeader + kInfoHeader + kPixels, 4);
    PutLe(file, 0, 4);
    PutLe(file, kFileHeader + kInfoHeader, 4);
    PutLe(file, kInfoHeader, 4);
    PutLe(file, kGaugeWidth, 4);
    // A positive height means that the rows are stored from the bottom up.
    PutLe(file, kGaugeHeight, 4);
    PutLe(file, 1, 2);
    PutLe(file, 24, 2);
    PutLe(file, 0, 4);
    PutLe(file, kPixels, 4);
    for (int i = 0; i < 4; ++i) PutLe(file, 0, 4);
    for (int y = 0; y < kGaugeHeight; ++y) {
        for (int x = 0; x < kGaugeWidth; ++x) {
            // 24-bit bitmap pixels are stored blue first.
            file.push_back(blue);
            file.push_back(green);
            file.push_back(red);
        }
        for (std::uint32_t pad = kGaugeWidth * 3; pad < kStride; ++pad) file.push_back(0);
    }
    return file;
}

}  // namespace

const ResourceTable* UiResourceTable() {
    static const IconPixels landscape = DrawPageIcon(true);
    static const IconPixels portrait = DrawPageIcon(false);
    static const std::vector<BYTE> gaugeOn = SolidBitmapFile(0, 255, 0);
    static const std::vector<BYTE> gaugeOff = SolidBitmapFile(157, 231, 109);
    // The position in this list is the strip's number and must agree with the order of
    // kStripResourceIds.
    static const std::vector<BYTE> ramps[kStripCount] = {StripRampFile(0), StripRampFile(1),
                                                         StripRampFile(2), StripRampFile(3)};
    static ResourceTableBuilder builder = [] {
        ResourceTableBuilder b;
        b.AddPrinterAndPaperRecords();
        b.Add(kGammaResourceType, kUiGammaResourceId, 0, GammaTable(),
              static_cast<DWORD>(kGammaTableSize));
        b.AddStrings(EnglishStrings(), kLangEnglish);
        b.AddStrings(JapaneseStrings(), kLangJapanese);
        for (DWORD id : kUiTemplateIds) {
            for (LANGID language : {kLangEnglish, kLangJapanese}) {
                // The resource is the DialogTemplate structure itself, which points to its items
                // elsewhere, so the size covers the structure alone.
                b.Add(RT_DIALOG, id, language, UiDialogTemplate(id, language),
                      sizeof(DialogTemplate));
            }
        }
        b.Add(RT_ICON, kIconLandscape, 0, landscape.data(), sizeof landscape);
        b.Add(RT_ICON, kIconPortrait, 0, portrait.data(), sizeof portrait);
        b.Add(kPictureResourceType, kPictureGaugeEnabled, 0, gaugeOn.data(),
              static_cast<DWORD>(gaugeOn.size()));
        b.Add(kPictureResourceType, kPictureGaugeDisabled, 0, gaugeOff.data(),
              static_cast<DWORD>(gaugeOff.size()));
        for (int s = 0; s < kStripCount; ++s) {
            b.Add(kStripResourceType, kStripResourceIds[s], 0, ramps[s].data(),
                  static_cast<DWORD>(ramps[s].size()));
        }
        return b;
    }();
    return builder.Table();
}
