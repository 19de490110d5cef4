/*
 * Runs print jobs through the driver's hooks inside the benchmark process, with no spooler service
 * or real printer. The fixture sets up what outlives a job: the module, the in-memory spooler, the
 * open printer and the settings. Each job then builds its own Device from that printer and a copy
 * of those settings, and sends its pages through the hooks. The output ends in a sink whose byte
 * count the fixture reads and resets.
 */
#include "bench/driver_fixture.h"

#include <memory>
#include <random>

#include "platform/module/module.h"
#include "render/band_flow.h"
#include "render/device_hooks.h"
#include "render/driver_instance.h"
#include "render/render_resources.h"

namespace bench {

namespace {
constexpr SHORT kFinishOn = 1;
constexpr SHORT kSpeedSuperFine = 1;  // 0 Fine, 1 SuperFine, 2 UltraFine
constexpr SHORT kSharpnessNormal = 4;
}  // namespace

std::vector<std::uint8_t> PhotoPixels(unsigned seed) {
    std::vector<std::uint8_t> rgb(std::size_t(kPageWidth) * kPageHeight * 3);
    std::mt19937 random(seed);
    for (int y = 0; y < kPageHeight; ++y) {
        std::uint8_t* line = rgb.data() + std::size_t(y) * kPageWidth * 3;
        for (int x = 0; x < kPageWidth; ++x) {
            // One noise value serves all three channels, so the grain is grey. The seed also
            // shifts blue by 40 per step, and the casts keep the low eight bits of each sum.
            const int noise = static_cast<int>(random() % 24);
            line[3 * x] = static_cast<std::uint8_t>(x * 255 / kPageWidth + noise);
            line[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kPageHeight + noise);
            line[3 * x + 2] = static_cast<std::uint8_t>((x + y) * 255 / (kPageWidth + kPageHeight) +
                                                        40 * static_cast<int>(seed));
        }
    }
    return rgb;
}

DriverFixture::DriverFixture() {
    module_ = CreateTableModule(RenderResourceTable(), SVR47_DRIVER_DIR "/libSVR47NK.so");
    SetDriverInstance(module_);
    auto sink = std::make_unique<NullSink>();
    // The spooler takes ownership of the sink below, so the plain pointer is taken first, for
    // TakeBytesSent.
    sink_ = sink.get();
    spooler_.AddPrinter(PrinterRecord{u"SVR47D", u"TREMONTANE SVR47D", u"NUL:", {}, 0},
                        std::move(sink));
    // The spooler has to be in place before OpenPrinterW, and the printer open before the holder
    // loads its defaults.
    SetSpooler(&spooler_);
    OpenPrinterW(u"SVR47D", &printer_, nullptr);
    PDDevModeHolder holder(module_, printer_);
    holder.LoadDefaults();
    settings_ = *holder.Record();
    settings_.printFinish = kFinishOn;
    settings_.printSpeed = kSpeedSuperFine;
    settings_.sharpness = kSharpnessNormal;
}

DriverFixture::~DriverFixture() {
    ClosePrinter(printer_);
    SetSpooler(nullptr);
    SetDriverInstance(nullptr);
    FreeLibraryModule(module_);
}

std::size_t DriverFixture::TakeBytesSent() {
    const std::size_t sent = sink_->total;
    sink_->total = 0;
    return sent;
}

Device::Device(const DriverFixture& bench) {
    // A copy, because the hook takes a non-const record and the fixture's settings serve every
    // job.
    PDDevMode record = bench.Settings();
    handle_ = DrvEnablePDEV(&record.dm, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                            nullptr, bench.Printer());
    DrvCompletePDEV(handle_, reinterpret_cast<HDEV>(1));
    surface_ = EngLockSurface(DrvEnableSurface(handle_));
    // The later hooks are handed only the surface, so it has to carry the driver's device handle.
    surface_->dhpdev = handle_;
}

Device::~Device() {
    DrvDisableSurface(handle_);
    DrvDisablePDEV(handle_);
}

PDDevice* Device::Pd() const {
    return static_cast<PDDevice*>(handle_);
}

// Each page is one band: DrvNextBand is called once, after the drawing, and then the page is sent.
// The device outlives DrvEndDoc and is released on return.
void JobThroughTheHooks(const DriverFixture& bench, const DrawPage& draw) {
    Device device(bench);
    DrvStartDoc(device.Surface(), nullptr, 1);
    for (int page = 0; page < kPages; ++page) {
        POINTL origin{};
        DrvStartPage(device.Surface());
        DrvStartBanding(device.Surface(), &origin);
        draw(device, page);
        DrvNextBand(device.Surface(), &origin);
        DrvSendPage(device.Surface());
    }
    DrvEndDoc(device.Surface(), 0);
}

}  // namespace bench
