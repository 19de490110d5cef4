#include "printhost/print_proof.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "common/devmode_holder.h"
#include "platform/module/module.h"
#include "printhost/colour_table_inverse.h"
#include "printhost/data_file_check.h"
#include "printhost/host_job.h"
#include "printhost/job_page.h"
#include "printhost/table_readers.h"
#include "render/band_flow.h"
#include "render/color_conversion.h"
#include "render/device.h"
#include "render/device_core.h"
#include "render/image_effect.h"
#include "render/print_preparation.h"
#include "render/render_resources.h"

namespace {

namespace fs = std::filesystem;

constexpr char kProofMemoryShort[] = "not enough memory for the proof";
constexpr int kLevels = 256;
constexpr int kSampleValues = 65536;

struct ModuleRelease {
    void operator()(Module* module) const { FreeLibraryModule(module); }
};
// The rendering library's tables under the library's own path: the device
// finds its data files beside it.
using TablesModule = std::unique_ptr<Module, ModuleRelease>;

// The record with its derived fields following its paper and orientation:
// merged into itself through the drivers' holder, as the driver takes a
// job's record over the printer's stored one.
bool Rebuilt(const PDDevMode& record, HMODULE tables, PDDevMode& settings) {
    std::lock_guard lock(TableReadersLock());
    PDDevModeHolder holder(tables, static_cast<HANDLE>(nullptr));
    if (!holder.Record()) return false;
    *holder.Record() = record;
    return holder.Merge(&record.dm) && holder.CopyOut(&settings);
}

std::string DataFileProblem(const fs::path& library, const PDDevMode& settings) {
    std::string message;
    for (const std::string& problem : CheckDataFiles(library.parent_path(), settings)) {
        message += (message.empty() ? "" : "; ") + problem;
    }
    return message.empty() ? kProofMemoryShort : message;
}

// The page as the engine hands it to the driver: blue-green-red lines of the
// surface's length, top line first, converted in place by the driver's band
// conversion. `band` is the driver's band image over it.
bool ConvertPage(PDDevice& device, const RgbPicture& page, PictureBytes& bytes, PDImage& band) {
    const LONG lineBytes = SurfaceLineBytes(page.width);
    bytes.assign(static_cast<std::size_t>(lineBytes) * page.height, 0xFF);
    WritePageSurface(page, bytes.data(), lineBytes);
    SURFOBJ surface{};
    surface.dhpdev = &device;
    surface.sizlBitmap = SIZEL{page.width, page.height};
    surface.cjBits = static_cast<ULONG>(bytes.size());
    surface.pvBits = bytes.data();
    surface.lDelta = lineBytes;
    if (!ConvertBand(&device, &surface)) return false;
    band.bits = bytes.data();
    band.stride = -lineBytes;  // top line first
    band.rect = RECTL{0, 0, page.width, page.height};
    return true;
}

// Parameters whose line pipeline adds the sharpness term and nothing else:
// every compensation weight 0, every gain 1.
void KeepOnlySharpness(CEffectParams& p) {
    for (auto& offsets : p.lineOffset) std::fill(std::begin(offsets), std::end(offsets), 0);
    std::fill(std::begin(p.coverageTable), std::end(p.coverageTable), 1.0);
    for (double* table :
         {p.historyWeightPos, p.historyWeightNeg, p.correctionGainPos, p.correctionGainNeg}) {
        std::fill(table, table + 128, 0.0);
    }
    std::fill(std::begin(p.lineWeightPos), std::end(p.lineWeightPos), 0.0);
    std::fill(std::begin(p.lineWeightNeg), std::end(p.lineWeightNeg), 0.0);
    const double steadyLevel[5] = {1.0, 1.0, 0.0, 0.0, 0.0};
    std::copy(steadyLevel, steadyLevel + 5, p.levelFilter);
    std::fill(std::begin(p.endGain), std::end(p.endGain), 1.0);
}

// A tone table read backwards: for each 16-bit print value, the 8-bit level
// (with its fraction) that the table gives it.
class ToneInverse {
  public:
    explicit ToneInverse(const WORD (&table)[kLevels]) : levels_(kSampleValues, -1.0f) {
        for (int j = 0; j + 1 < kLevels; ++j) {
            const int from = table[j], to = table[j + 1];
            for (int v = std::min(from, to); v <= std::max(from, to); ++v) {
                if (levels_[v] >= 0) continue;  // an earlier level gives it already
                levels_[v] = from == to ? float(j) : float(j) + float(v - from) / float(to - from);
            }
        }
        // Beyond the table's ends: the level of the nearer end.
        const auto [low, high] = std::minmax_element(std::begin(table), std::end(table));
        std::fill(levels_.begin(), levels_.begin() + *low, levels_[*low]);
        std::fill(levels_.begin() + *high + 1, levels_.end(), levels_[*high]);
    }
    float operator[](WORD value) const { return levels_[value]; }

  private:
    std::vector<float> levels_;
};

// The part `region` of the 16-bit print in screen colours, turned back
// upright when the print was turned.
bool ScreenPicture(const PDImage& print16, const RECTL& region, bool turned,
                   const CEffectParams& calibration, const ColourTableInverse& colours,
                   RgbPicture& proof) {
    const LONG dots = region.right - region.left, lines = region.bottom - region.top;
    if (!AllocatePicture(proof, turned ? lines : dots, turned ? dots : lines)) return false;
    // Sample order is blue, green, red.
    const ToneInverse blue(calibration.toneTable[0]), green(calibration.toneTable[1]),
        red(calibration.toneTable[2]);
    for (LONG line = 0; line < lines; ++line) {
        const auto* samples =
            reinterpret_cast<const WORD*>(print16.Line(region.top + line)) + 3 * region.left;
        for (LONG dot = 0; dot < dots; ++dot, samples += 3) {
            // Turned: the print's dot runs up the page, its line across.
            const int x = turned ? line : dot, y = turned ? dots - 1 - dot : line;
            colours.Map(red[samples[2]], green[samples[1]], blue[samples[0]],
                        proof.Line(y) + 3 * x);
        }
    }
    return true;
}

// The colour table for the way back: the device's own, or the file's when
// the settings leave it out; without one the levels are shown as they are.
ColourTableInverse ColoursBack(PDDevice& device) {
    if (!device.colorTable) LoadColorTable(&device);
    return device.colorTable ? ColourTableInverse(*device.colorTable) : ColourTableInverse();
}

bool Prove(const RgbPicture& page, const PDDevMode& settings, HMODULE tables,
           const fs::path& library, RgbPicture& proof, std::string& error) {
    PDDevice device{};
    BuildDevice(device, settings);
    device.module = tables;
    if (page.width != device.pageWidthPx || page.height != device.pageHeightPx) {
        error = "the page picture is not of the page's size";
        return false;
    }
    PictureBytes surface;
    PDImage band, print8, print16;
    RECTL pageRect{};
    if (!StartPageColor(&device) || !ConvertPage(device, page, surface, band)) {
        error = DataFileProblem(library, settings);
        return false;
    }
    if (!LayOutLonePrint(device, band, print8, pageRect)) {
        error = kProofMemoryShort;
        return false;
    }
    surface = PictureBytes{};
    std::unique_ptr<CEffectParams> params(new (std::nothrow) CEffectParams{});
    int speed = device.printSpeed;
    const char* file = nullptr;
    if (!params || !ConvertPrint(&device, print8, print16, speed, *params, file)) {
        error = DataFileProblem(library, settings);
        return false;
    }
    print8.Free();
    KeepOnlySharpness(*params);
    CImageEffect35().Process(print16, *params, SharpnessRow(device.sharpness));
    // The way back goes through the calibration as it is, without the
    // person's correction.
    if (device.colorCorrection != 0 &&
        !CImageEffect35::LoadParams(library.parent_path() / file, *params)) {
        error = DataFileProblem(library, settings);
        return false;
    }
    const bool border = !Is(device.twoUpMode, TwoUpMode::Pairs) &&
                        Is(device.borderPlacement, BorderPlacement::OnCanvas);
    if (!ScreenPicture(print16, border ? print16.rect : pageRect, device.rotateBand != kFalse,
                       *params, ColoursBack(device), proof)) {
        error = kProofMemoryShort;
        return false;
    }
    return true;
}

}  // namespace

bool MakeProof(const RgbPicture& page, const PDDevMode& record, const fs::path& library,
               RgbPicture& proof, std::string& error) {
    TablesModule tables(CreateHostTableModule(library));
    PDDevMode settings{};
    if (!tables || !Rebuilt(record, tables.get(), settings)) {
        error = "the settings give no page geometry";
        return false;
    }
    try {
        return Prove(page, settings, tables.get(), library, proof, error);
    } catch (const std::bad_alloc&) {
        error = kProofMemoryShort;
        return false;
    }
}

bool ProofOfPhoto(RgbPicture photo, const PDDevMode& record, const fs::path& library,
                  OrientationChoice orientation, PageFit fit, RgbPicture& proof,
                  std::vector<std::string>& warnings, std::string& error) {
    TablesModule tables(CreateHostTableModule(library));
    PDDevMode settings{};
    if (!tables || !Rebuilt(record, tables.get(), settings)) {
        error = "the settings give no page geometry";
        return false;
    }
    if (orientation == OrientationChoice::Auto) {
        ChooseOrientationFor(photo, settings);
        if (!Rebuilt(PDDevMode(settings), tables.get(), settings)) {
            error = "the settings give no page geometry";
            return false;
        }
    }
    RgbPicture page;
    if (!MakeJobPage(photo, settings, settings.pageWidthPx, settings.pageHeightPx, orientation, fit,
                     page, warnings, error)) {
        return false;
    }
    photo = RgbPicture{};
    return MakeProof(page, settings, library, proof, error);
}
