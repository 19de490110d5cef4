// A print as the driver sends it: a settings record from outside merged onto
// the printer's defaults, the device built from the result, and a small
// picture sent through SendImage (once per copy) into the spooler. What
// SendImage reports as sent must be a stream the reader takes whole, holding
// the picture's prints with the device's settings in their headers; a print
// that cannot be sent must leave nothing behind.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "common/devmode_holder.h"
#include "common/record_codes.h"
#include "fuzz/driver_fixture.h"
#include "fuzz/fuzz_check.h"
#include "printhost/stream_reader.h"
#include "render/color_conversion.h"
#include "render/data_stream.h"
#include "render/device.h"
#include "render/device_core.h"

namespace {

constexpr LONG kMaxSide = 48;
constexpr int kMaxCopies = 3;
constexpr std::size_t kMaxRecordEdit = 64;

// The sink the prints are written to, and the overcoat pattern beside the
// driver, which a run may hide to see a print without one refused.
struct SendBench {
    MemorySink* sink = nullptr;
    HANDLE printer = nullptr;
    std::filesystem::path pattern, hiddenPattern;
};

SendBench& Get() {
    static SendBench bench = [] {
        auto& driver = fuzz::DriverFixture::Get();
        SendBench b;
        auto sink = std::make_unique<MemorySink>();
        b.sink = sink.get();
        driver.Spooler().AddPrinter(PrinterRecord{u"Sink", u"TREMONTANE SVR47D", u"USB002", {}, 0},
                                    std::move(sink));
        b.printer = driver.Spooler().Open(u"Sink");
        FUZZ_CHECK(b.printer != nullptr);
        b.pattern = driver.Folder() / kPatternFileName;
        b.hiddenPattern = driver.Folder() / "hidden-pattern";
        std::vector<BYTE> content(kPatternBytes);
        std::mt19937 random(47);
        for (BYTE& byte : content) byte = static_cast<BYTE>(random());
        fuzz::WriteBytes(b.pattern, content.data(), content.size());
        return b;
    }();
    return bench;
}

void ShowPattern(SendBench& bench, bool shown) {
    std::error_code ec;
    if (shown && std::filesystem::exists(bench.hiddenPattern, ec)) {
        std::filesystem::rename(bench.hiddenPattern, bench.pattern);
    } else if (!shown && std::filesystem::exists(bench.pattern, ec)) {
        std::filesystem::rename(bench.pattern, bench.hiddenPattern);
    }
}

// The printer's defaults with a few stretches of bytes from outside, merged
// as the driver merges the record a job brings.
bool MergedRecord(FuzzedDataProvider& in, PDDevMode& record) {
    auto& driver = fuzz::DriverFixture::Get();
    PDDevMode incoming = driver.Defaults();
    for (int edits = in.ConsumeIntegralInRange(0, 3); edits > 0; --edits) {
        const auto at = in.ConsumeIntegralInRange<std::size_t>(0, kDevModeSize - 1);
        const std::vector<BYTE> bytes =
            in.ConsumeBytes<BYTE>(std::min(kMaxRecordEdit, kDevModeSize - at));
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<BYTE*>(&incoming) + at);
    }
    PDDevModeHolder holder(driver.Module(), driver.Printer());
    if (!holder.LoadDefaults() || !holder.Merge(&incoming.dm)) return false;
    return holder.CopyOut(&record);
}

PDImage Picture(FuzzedDataProvider& in) {
    const LONG width = in.ConsumeIntegralInRange<LONG>(1, kMaxSide);
    const LONG height = in.ConsumeIntegralInRange<LONG>(1, kMaxSide);
    const LONG strideSign = in.ConsumeBool() ? 1 : -1;
    PDImage image;
    FUZZ_CHECK(AllocateImage(image, RECTL{0, 0, width, height}, 6, strideSign, 0));
    const std::size_t lineBytes = static_cast<std::size_t>(width) * 6;
    for (LONG y = 0; y < height; ++y) {
        const std::vector<BYTE> line = in.ConsumeBytes<BYTE>(lineBytes);
        if (!line.empty()) std::memcpy(image.Line(y), line.data(), line.size());
    }
    return image;
}

WORD BigEndianAt(std::span<const BYTE> samples, std::size_t i) {
    return static_cast<WORD>(samples[2 * i] << 8 | samples[2 * i + 1]);
}

// The header carries the device's settings; the planes carry the picture's
// samples, channel by channel, lines top first.
void CheckPrint(const StreamPrint& print, const PDDevice& device, const PDImage& image) {
    const bool finish = Is(device.printFinish, PrintFinish::On);
    FUZZ_CHECK(print.width == image.Width() && print.height == image.Height());
    FUZZ_CHECK(print.finish == finish);
    FUZZ_CHECK(print.fineImage == !device.noFineImage);
    FUZZ_CHECK(
        OutputPlaceSetting(print.outputPlaceCode) ==
        (Is(device.outputPlace, OutputPlace::Upper) || Is(device.outputPlace, OutputPlace::Lower)
             ? device.outputPlace
             : 0));
    const char* speed = Is(device.printSpeed, PrintSpeed::SuperFine)   ? "SuperFine"
                        : Is(device.printSpeed, PrintSpeed::UltraFine) ? "UltraFine"
                                                                       : "Fine";
    FUZZ_CHECK(std::strcmp(SpeedName(print.speedCode), speed) == 0);
    const SHORT cut = device.cutCode;
    FUZZ_CHECK(print.cutCode == (cut == 0 || cut == 1 || cut == 5 ? cut : 0));
    if (finish) {
        FUZZ_CHECK(print.finishWidth == print.width);
        FUZZ_CHECK(print.finishHeight == print.height + kFinishExtraLines);
    }
    for (int channel = 0; channel < 3; ++channel) {
        std::span<const BYTE> samples = print.planes[channel].samples;
        std::size_t i = 0;
        for (LONG y = 0; y < image.Height(); ++y) {
            for (LONG x = 0; x < image.Width(); ++x, ++i) {
                WORD sample;
                std::memcpy(&sample, image.Line(y) + (3 * x + channel) * 2, 2);
                FUZZ_CHECK(BigEndianAt(samples, i) == sample);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SendBench& bench = Get();
    FuzzedDataProvider in(data, size);
    PDDevMode record{};
    if (!MergedRecord(in, record)) return 0;
    PDDevice device;
    BuildDevice(device, record);
    device.module = fuzz::DriverFixture::Get().Module();
    device.printer = bench.printer;
    const int copies = in.ConsumeIntegralInRange(1, kMaxCopies);
    const bool patternShown = in.ConsumeBool();
    ShowPattern(bench, patternShown);
    const PDImage image = Picture(in);

    bench.sink->bytes.clear();
    FUZZ_CHECK(WriteDocumentHeader(&device));
    const std::size_t headerBytes = bench.sink->bytes.size();
    int sent = 0;
    while (sent < copies && SendImage(&device, image, device.printSpeed)) ++sent;
    // Only a print that needs the hidden pattern is refused, and before a
    // byte of it is written.
    FUZZ_CHECK(sent == copies ||
               (sent == 0 && Is(device.printFinish, PrintFinish::On) && !patternShown));
    if (sent == 0) FUZZ_CHECK(bench.sink->bytes.size() == headerBytes);

    StreamContents contents;
    StreamError error;
    FUZZ_CHECK(ReadStream(bench.sink->bytes, contents, error));
    FUZZ_CHECK(contents.prints.size() == static_cast<std::size_t>(sent));
    for (const StreamPrint& print : contents.prints) CheckPrint(print, device, image);
    return 0;
}
