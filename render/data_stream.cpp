// The document header, the print header and the order of one print's parts,
// and the single path by which bytes reach the spooler.
#include "render/data_stream.h"

#include <algorithm>
#include <limits>

#include "platform/spool/spool.h"
#include "render/device.h"
#include "render/finish_pattern.h"
#include "render/plane_writer.h"

namespace {

// Stores the high byte first and drops bits above 16, so callers must keep the value in 0 to
// 65535: 1864 (0x0748) is stored as 07 48.
void PutBigEndian16(BYTE* at, LONG value) {
    at[0] = static_cast<BYTE>((value >> 8) & 0xFF);
    at[1] = static_cast<BYTE>(value & 0xFF);
}

BYTE SpeedCode(int speedMode) {
    switch (static_cast<PrintSpeed>(speedMode)) {
        case PrintSpeed::SuperFine:
            return kSpeedCodeSuperFine;
        case PrintSpeed::UltraFine:
            return kSpeedCodeUltraFine;
        default:
            return kSpeedCodeFine;
    }
}

BYTE OutputPlaceCode(SHORT outputPlace) {
    switch (static_cast<OutputPlace>(outputPlace)) {
        case OutputPlace::Upper:
            return kOutputPlaceUpper;
        case OutputPlace::Lower:
            return kOutputPlaceLower;
        default:
            return kOutputPlaceAuto;
    }
}

// Only 0, 1 and 5 pass through; other values become 0, so a stray setting never reaches the
// header.
BYTE CutCode(SHORT cutCode) {
    return (cutCode == 0 || cutCode == 1 || cutCode == 5) ? static_cast<BYTE>(cutCode) : 0;
}

// The header carries the size in 16 bits; a print that does not fit them
// would go out with a header that lies about its planes.
bool FitsPrintHeader(const PDImage& image) {
    constexpr LONG kMax = std::numeric_limits<WORD>::max();
    return !image.Empty() && image.Width() > 0 && image.Height() > 0 && image.Width() <= kMax &&
           FinishHeightFor(image.Height()) <= kMax;
}

}  // namespace

void WriteBlock(PDDevice* device, const void* bytes, std::size_t count) {
    if (!device->writeOk) return;
    // WritePrinter takes a 32-bit count; without this test the cast below would cut a larger one
    // and a partial write would look complete.
    if (count > std::numeric_limits<DWORD>::max()) {
        device->writeOk = kFalse;
        return;
    }
    DWORD written = 0;
    BOOL ok = WritePrinter(device->printer, bytes, static_cast<DWORD>(count), &written);
    // A successful call may still have taken fewer bytes than asked. The remainder is not retried;
    // the short write counts as a failure and blocks later blocks.
    device->writeOk = (ok && written >= count) ? kTrue : kFalse;
}

BOOL WriteDocumentHeader(PDDevice* device) {
    std::array<BYTE, kHeaderBytes> header{};
    std::copy(std::begin(kDocumentTag), std::end(kDocumentTag), header.begin());
    WriteBlock(device, header.data(), header.size());
    // Also false when an earlier write had failed, in which case nothing was sent here.
    return device->writeOk;
}

std::array<BYTE, kHeaderBytes> BuildPrintHeader(const PDDevice& device, LONG width, LONG height,
                                                int speedMode) {
    namespace at = print_header;
    const bool finish = Is(device.printFinish, PrintFinish::On);
    std::array<BYTE, kHeaderBytes> header{};
    std::copy(std::begin(kPrintTag), std::end(kPrintTag), header.begin());
    header[at::kFineImage] = device.noFineImage ? 0 : 1;
    PutBigEndian16(&header[at::kWidth], width);
    PutBigEndian16(&header[at::kHeight], height);
    PutBigEndian16(&header[at::kFinishWidth], finish ? width : 0);
    PutBigEndian16(&header[at::kFinishHeight], finish ? FinishHeightFor(height) : 0);
    header[at::kSpeed] = SpeedCode(speedMode);
    header[at::kOutputPlace] = OutputPlaceCode(device.outputPlace);
    header[at::kFinish] = finish ? kFinishOn : 0;
    header[at::kCutCode] = CutCode(device.cutCode);
    return header;
}

BOOL SendImage(PDDevice* device, const PDImage& image16, int speedMode) {
    if (!device || !FitsPrintHeader(image16)) return kFalse;
    const LONG width = image16.Width();
    const LONG height = image16.Height();
    const bool finish = Is(device->printFinish, PrintFinish::On);
    // Opened before anything is sent, so that a missing pattern sends nothing.
    FinishPatternFile pattern;
    if (finish && !pattern.Open(device, width, height)) return kFalse;

    const auto header = BuildPrintHeader(*device, width, height, speedMode);
    WriteBlock(device, header.data(), header.size());
    if (!device->writeOk) return kFalse;
    if (!WriteColorPlanes(device, image16) || !device->writeOk) return kFalse;
    if (finish && !WriteFinishPlane(device, pattern)) return kFalse;
    // Whoever prints through the spooler learns from it how many prints went out.
    EndPagePrinter(device->printer);
    return kTrue;
}
