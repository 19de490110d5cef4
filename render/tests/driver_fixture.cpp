/*
 * Builds a small driver installation in a temporary directory and reads back what the driver
 * prints. The constructor writes the data files, then sets up module, spooler and printer, which
 * Enable and Defaults rely on; the destructor takes them down again. Enable records each device
 * with its surface, and Surface, Disable and the destructor work from that list. Printed bytes
 * collect in the printer's memory sink, from where Stream hands them to DecodeStream.
 */
#include "render/tests/driver_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/devmode_holder.h"
#include "platform/text/utf16.h"
#include "render/band_flow.h"
#include "render/device_hooks.h"
#include "render/driver_instance.h"
#include "render/render_resources.h"

namespace test {

namespace {

const char16_t kPrinterName[] = u"SVR47D";
const char16_t kDriverName[] = u"TREMONTANE SVR47D";

// Rounds up to whole 512-byte blocks: 0 stays 0, 512 stays 512 and 513 becomes 1024.
std::size_t Padded(std::size_t n) {
    return (n + 511) / 512 * 512;
}

// Big-endian, high byte first. The caller has to make sure that both bytes exist.
int Word(const std::vector<BYTE>& s, std::size_t at) {
    return (s[at] << 8) | s[at + 1];
}

}  // namespace

// Row n holds just the columns whose tables are longer than n. A column that has ended leaves no
// empty field, so later values move left: row 100 is L100,0,0,0,25700,25700,25700,1.0,0,0,0,0,1.0.
// The highest tone, 255 x 257, is 65535, the full 16-bit range.
std::string NeutralParamFile() {
    std::ostringstream out;
    out << "neutral parameters\nfor tests\n";
    for (int n = 0; n < 2730; ++n) {
        out << "L" << n << ",0,0,0";
        if (n < 256) out << "," << n * 257 << "," << n * 257 << "," << n * 257 << ",1.0";
        if (n < 128) out << ",0,0,0,0";
        if (n <= 10) out << ",0,0";
        if (n < 4) out << (n == 0 ? ",0.5" : ",0");
        if (n < 3) out << ",0";
        if (n < 5) out << (n < 2 ? ",1.0" : ",0");
        if (n < 72) out << ",0";
        if (n <= 100) out << ",1.0";
        if (n < 13) out << ",0";
        if (n < 76) out << ",2000000000";
        out << "\n";
    }
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Expects a 512-byte job header, then for each print a 512-byte header and three planes of 16-bit
// samples. Damage adds a test failure and returns the prints completed so far, without the broken
// one.
std::vector<DecodedPrint> DecodeStream(const std::vector<BYTE>& s) {
    std::vector<DecodedPrint> prints;
    EXPECT_GE(s.size(), 512u);
    if (s.size() < 512) return prints;
    EXPECT_EQ(s[0], 0x1B);
    EXPECT_EQ(s[1], 'E');
    std::size_t at = 512;
    while (at < s.size()) {
        if (at + 512 > s.size() || s[at] != 0x1B || s[at + 1] != 'Z') {
            ADD_FAILURE() << "no print header at byte " << at;
            break;
        }
        DecodedPrint p;
        p.fineImage = s[at + 6];
        p.width = Word(s, at + 16);
        p.height = Word(s, at + 18);
        p.speedCode = s[at + 24];
        p.finish = s[at + 41];
        p.cutCode = s[at + 48];
        int finishHeight = Word(s, at + 22);
        at += 512;
        std::size_t samples = static_cast<std::size_t>(p.width) * p.height;
        for (auto& plane : p.planes) {
            // Each plane is padded on its own: 1864 x 1228 samples take 4577984 bytes and fill
            // 4578304. The size is tested before the samples are read, as Word does not check.
            if (at + Padded(samples * 2) > s.size()) {
                ADD_FAILURE() << "short plane at byte " << at;
                return prints;
            }
            plane.resize(samples);
            for (std::size_t i = 0; i < samples; ++i) plane[i] = Word(s, at + 2 * i);
            at += Padded(samples * 2);
        }
        // The finish data follows the planes and has its own height from the header. It is
        // skipped, not decoded, to reach the next print.
        if (p.finish) at += Padded(static_cast<std::size_t>(p.width) * finishHeight * 2);
        prints.push_back(std::move(p));
    }
    return prints;
}

DriverBench::DriverBench() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/svr47-driver-XXXXXX";
    directory_ = mkdtemp(pattern);
    std::string params = NeutralParamFile();
    for (const char* name : {"SVR47N01.CPC", "SVR47S01.CPC", "SVR47U01.CPC", "SVR47E01.CPC"}) {
        WriteFile(directory_ / name, params);
    }
    // 17 x 17 x 17 grid points of 3 bytes, with red running fastest. Each point maps to its own
    // colour: b 16, g 0, r 1 lands at byte 13875 and holds 255, 0, 16, since 16 x 16 would
    // overflow a byte and is held at 255.
    std::vector<BYTE> lut(14739);
    for (int b = 0; b < 17; ++b)
        for (int g = 0; g < 17; ++g)
            for (int r = 0; r < 17; ++r) {
                std::size_t at = 3 * (289 * b + 17 * g + r);
                lut[at] = static_cast<BYTE>(std::min(16 * b, 255));
                lut[at + 1] = static_cast<BYTE>(std::min(16 * g, 255));
                lut[at + 2] = static_cast<BYTE>(std::min(16 * r, 255));
            }
    WriteFile(directory_ / "SVR47L01.LUT", lut);
    WriteFile(directory_ / "R47MAT01.raw", std::vector<BYTE>(10222176, 0x80));

    module_ = CreateTableModule(RenderResourceTable(), directory_ / "libSVR47NK.so");
    SetDriverInstance(module_);
    // Must precede OpenPrinterW, which finds the printer through the installed spooler.
    SetSpooler(&spooler_);
    spooler_.AddPrinter(PrinterRecord{kPrinterName, kDriverName, u"USB001", {}, 0},
                        std::make_unique<MemorySink>());
    OpenPrinterW(kPrinterName, &printer_, nullptr);
}

DriverBench::~DriverBench() {
    // Surfaces that were not disabled go first, while the printer, spooler and module they may use
    // still exist. The directory goes last.
    for (auto& [device, surface] : surfaces_) DrvDisableSurface(device);
    ClosePrinter(printer_);
    SetSpooler(nullptr);
    SetDriverInstance(nullptr);
    FreeLibraryModule(module_);
    std::filesystem::remove_all(directory_);
}

// Returns a fresh copy, so a test can edit it without changing the printer's defaults.
PDDevMode DriverBench::Defaults() const {
    PDDevModeHolder holder(module_, printer_);
    holder.LoadDefaults();
    PDDevMode record{};
    holder.CopyOut(&record);
    return record;
}

// Refers to the sink's own buffer, so it grows as more pages are printed. The cast holds because
// the constructor registered a MemorySink under this name.
const std::vector<BYTE>& DriverBench::Stream() {
    return static_cast<MemorySink*>(spooler_.Sink(kPrinterName))->bytes;
}

DHPDEV DriverBench::Enable(const PDDevMode* settings, GDIINFO* gdi) {
    PDDevMode record{};
    // A copy, so the caller's record stays const. The driver gets a pointer to dm inside the full
    // record, with the private fields in place.
    if (settings) record = *settings;
    GDIINFO info{};
    DEVINFO devInfo{};
    DHPDEV device = DrvEnablePDEV(settings ? &record.dm : nullptr, nullptr, 0, nullptr, sizeof info,
                                  reinterpret_cast<ULONG*>(&info), sizeof devInfo, &devInfo,
                                  nullptr, nullptr, printer_);
    // Filled in even when the enable fails.
    if (gdi) *gdi = info;
    if (!device) return nullptr;
    DrvCompletePDEV(device, reinterpret_cast<HDEV>(0x1));
    HSURF surface = DrvEnableSurface(device);
    // The device is still returned; Surface then gives null for it, and Disable only disables the
    // device.
    if (!surface) return device;
    // Drawing and page calls receive just the SURFOBJ, so this is their way back to the device.
    EngLockSurface(surface)->dhpdev = device;
    surfaces_.emplace_back(device, surface);
    return device;
}

SURFOBJ* DriverBench::Surface(DHPDEV device) {
    for (auto& [d, s] : surfaces_) {
        if (d == device) return EngLockSurface(s);
    }
    return nullptr;
}

// The surface goes before its device. Its entry is erased so that the destructor does not disable
// it twice, and the loop stops there because erasing invalidates the iterator.
void DriverBench::Disable(DHPDEV device) {
    for (auto it = surfaces_.begin(); it != surfaces_.end(); ++it) {
        if (it->first == device) {
            DrvDisableSurface(device);
            surfaces_.erase(it);
            break;
        }
    }
    DrvDisablePDEV(device);
}

}  // namespace test
