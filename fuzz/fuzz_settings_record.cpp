// A settings record from outside, both ways the driver meets one: passed in
// and merged onto the printer's defaults (then the device built from it and
// its tone tables), and stored as the printer's record and taken by the
// device with none passed in. Either way the page the device reports comes
// from the paper tables, so its band surface stays small.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "common/devmode_holder.h"
#include "common/tone_curves.h"
#include "fuzz/driver_fixture.h"
#include "fuzz/fuzz_check.h"
#include "render/color_conversion.h"
#include "render/device.h"
#include "render/device_core.h"
#include "render/device_hooks.h"

namespace {

// The largest page of the paper tables, with room to spare.
constexpr LONG kMaxPageSide = 4000;

void CheckPage(LONG width, LONG height) {
    FUZZ_CHECK(width >= 0 && width <= kMaxPageSide);
    FUZZ_CHECK(height >= 0 && height <= kMaxPageSide);
}

// The engine hands over a record whose announced sizes it holds.
std::vector<BYTE> IncomingRecord(const std::uint8_t* data, std::size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    bytes.resize(std::max(bytes.size(), sizeof(DEVMODEW)));
    DEVMODEW header;
    std::memcpy(&header, bytes.data(), sizeof header);
    bytes.resize(std::max<std::size_t>(bytes.size(), header.dmSize + header.dmDriverExtra));
    return bytes;
}

void MergeIncoming(fuzz::DriverFixture& bench, const std::uint8_t* data, std::size_t size) {
    std::vector<BYTE> incoming = IncomingRecord(data, size);
    PDDevModeHolder holder(bench.Module(), bench.Printer());
    holder.LoadDefaults();
    holder.Merge(reinterpret_cast<const DEVMODEW*>(incoming.data()));
    FUZZ_CHECK(holder.Record() != nullptr);
    const PDDevMode& record = *holder.Record();
    PDDevice device{};
    device.module = bench.Module();
    BuildDevice(device, record);
    CheckPage(device.pageWidthPx, device.pageHeightPx);
    FillGdiInfo(device);
    SurfaceBandLines(device);
    BYTE tables[kOutputTablesSize];
    PDToneCurves curves;
    curves.BuildOutputTables(record.colorAdjust, record.fineAdjust,
                             std::span<BYTE, kOutputTablesSize>(tables), bench.Module());
}

void EnableStored(fuzz::DriverFixture& bench, const std::uint8_t* data, std::size_t size) {
    PDDevMode stored = bench.Defaults();
    std::memcpy(&stored, data, std::min(size, sizeof stored));
    std::vector<BYTE> bytes(sizeof stored);
    std::memcpy(bytes.data(), &stored, sizeof stored);
    bench.Spooler().DeletePrinter(u"Stored");
    bench.Spooler().AddPrinter(PrinterRecord{u"Stored", u"TREMONTANE SVR47D", u"USB002", bytes, 0},
                               std::make_unique<MemorySink>());
    HANDLE printer = nullptr;
    FUZZ_CHECK(OpenPrinterW(u"Stored", &printer, nullptr));
    GDIINFO gdi{};
    DHPDEV device =
        DrvEnablePDEV(nullptr, nullptr, 0, nullptr, sizeof gdi, reinterpret_cast<ULONG*>(&gdi), 0,
                      nullptr, nullptr, nullptr, printer);
    if (device) {
        CheckPage(static_cast<LONG>(gdi.ulHorzRes), static_cast<LONG>(gdi.ulVertRes));
        DrvDisablePDEV(device);
    }
    ClosePrinter(printer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& bench = fuzz::DriverFixture::Get();
    MergeIncoming(bench, data, size);
    EnableStored(bench, data, size);
    return 0;
}
