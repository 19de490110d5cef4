#include "ui/preview_strips.h"

#include <cstring>
#include <vector>

namespace {

// A bitmap file image: the 14-byte file header, then the information header
// and the pixels, which is what a device-independent bitmap is.
constexpr std::size_t kFileHeaderSize = 14;

// A copy of the bitmap the resource holds; empty when it is not there.
std::vector<BYTE> CopyOfRamp(HMODULE module, DWORD id) {
    DWORD size = 0;
    const void* data = FindModuleResource(module, kStripResourceType, id, 0, &size);
    if (!data || size <= kFileHeaderSize + sizeof(BITMAPINFOHEADER)) return {};
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes + kFileHeaderSize, bytes + size);
}

}  // namespace

void DrawPreviewStrips(HDC dc, HMODULE module, const RECT (&places)[kStripCount],
                       PDToneCurves& curves, StripCurves which) {
    for (int s = 0; s < kStripCount; ++s) {
        std::vector<BYTE> dib = CopyOfRamp(module, kStripResourceIds[s]);
        if (dib.empty()) continue;
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
        if (which == StripCurves::Basic) {
            curves.ApplyBasicToDib(header, nullptr, dib.size(), kFalse);
        } else {
            curves.ApplyFineToDib(header, nullptr, dib.size());
        }
        if (header->biSize > dib.size()) continue;
        const RECT& place = places[s];
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, place.left, place.top, place.right - place.left, place.bottom - place.top,
                      0, 0, header->biWidth,
                      header->biHeight < 0 ? -header->biHeight : header->biHeight,
                      dib.data() + header->biSize, reinterpret_cast<const BITMAPINFO*>(header),
                      DIB_RGB_COLORS, SRCCOPY);
    }
}

RECT StripsRectangle(const RECT (&places)[kStripCount]) {
    return RECT{places[0].left, places[0].top, places[kStripCount - 1].right,
                places[kStripCount - 1].bottom};
}
