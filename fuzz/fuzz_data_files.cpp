// The colour table and the overcoat pattern loaded from the driver folder as
// a page does; the first byte picks the file, the rest is its content.
#include "fuzz/driver_fixture.h"
#include "fuzz/fuzz_check.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto& bench = fuzz::DriverFixture::Get();
    PDDevice device{};
    device.module = bench.Module();
    if (data[0] & 1) {
        fuzz::WriteBytes(bench.Folder() / kColorTableFileName, data + 1, size - 1);
        bool loaded = LoadColorTable(&device);
        FUZZ_CHECK(loaded == (size - 1 >= kColorTableFileBytes));
        if (!loaded) return 0;
        device.conversionTable = 1;
        for (std::size_t i = 1; i + 2 < size; i += 997) {
            BYTE pixel[3] = {data[i], data[i + 1], data[i + 2]};
            ConvertPixel(&device, pixel);
        }
        return 0;
    }
    fuzz::WriteBytes(bench.Folder() / "R47MAT01.raw", data + 1, size - 1);
    PDImage pattern;
    LONG width = 1 + data[0] * 7, height = 1 + (size % kFinishMaxHeight);
    bool loaded = LoadFinishPattern(&device, width, height, pattern);
    FUZZ_CHECK(loaded == (size - 1 >= kPatternBytes));
    return 0;
}
