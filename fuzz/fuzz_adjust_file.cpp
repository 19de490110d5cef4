// A colour adjust file as the Color Adjust page loads it: read from a file,
// its values taken as they are into the page's curves and into the Fine
// Adjust dialog's curve editor, saved and read back, and applied to a
// settings record as the page's controls hold them.
#include <cstring>
#include <span>
#include <string>

#include "common/tone_curves.h"
#include "fuzz/fuzz_check.h"
#include "ui/adjust_file.h"
#include "ui/fine_adjust_curve_editor.h"
#include "ui/ui_module.h"
#include "ui/ui_resources.h"

namespace {

constexpr BYTE kUntouched = 0xA5;

HMODULE InterfaceModule() {
    static const HMODULE module = [] {
        HMODULE m = CreateTableModule(UiResourceTable(), fuzz::ScratchFolder() / "libSVR47NU.so");
        FUZZ_CHECK(m != nullptr);
        UiDllMain(m, DLL_PROCESS_ATTACH, nullptr);
        return m;
    }();
    return module;
}

bool SameBytes(const void* a, const void* b, std::size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// Loaded exactly when the file is long enough and signed; a refused file
// leaves the image as it was.
bool Read(const std::uint8_t* data, std::size_t size, PDAdjustFileImage& image) {
    const std::string path = (fuzz::ScratchFolder() / "loaded.svr").string();
    fuzz::WriteBytes(path, data, size);
    std::memset(&image, kUntouched, sizeof image);
    const AdjustFileRead read = ReadAdjustFile(path, image);
    if (size < kAdjustFileSize) {
        FUZZ_CHECK(read == AdjustFileRead::TooShort);
    } else if (!SameBytes(data, kAdjustFileSignature, sizeof kAdjustFileSignature)) {
        FUZZ_CHECK(read == AdjustFileRead::OtherSignature);
    } else {
        FUZZ_CHECK(read == AdjustFileRead::Loaded);
        FUZZ_CHECK(SameBytes(&image, data, kAdjustFileSize));
        return true;
    }
    for (std::size_t i = 0; i < sizeof image; ++i)
        FUZZ_CHECK(reinterpret_cast<const BYTE*>(&image)[i] == kUntouched);
    return false;
}

// The dialog opened on the loaded curves and closed with OK, each colour
// shown once: the record comes back as it went in.
void EditFine(const PDFineAdjust& fine, HMODULE module) {
    PDToneCurves curves(kInterfaceGamma);
    FUZZ_CHECK(curves.Valid());
    PDCurveEditor editor(curves);
    editor.Load(fine);
    for (int channel = 0; channel < 3; ++channel) editor.ChooseChannel(channel);
    PDFineAdjust stored = fine;
    editor.Store(stored);
    FUZZ_CHECK(SameBytes(stored.channels, fine.channels, sizeof fine.channels));
    BYTE strips[kOutputTablesSize];
    curves.BuildOutputTables(PDColorAdjust{}, stored, std::span<BYTE, kOutputTablesSize>(strips),
                             module);
}

// Save writes what the page holds; loading the saved file gives it back.
void SaveAndReload(const PDColorAdjust& adjust, const PDFineAdjust& fine, PDToneCurves& curves,
                   HMODULE module) {
    PDAdjustFileImage saved{};
    BuildAdjustFileImage(adjust, fine, curves, module, saved);
    const std::string path = (fuzz::ScratchFolder() / "saved.svr").string();
    std::string error;
    FUZZ_CHECK(WriteAdjustFile(path, saved, error));
    PDAdjustFileImage reloaded{};
    FUZZ_CHECK(ReadAdjustFile(path, reloaded) == AdjustFileRead::Loaded);
    FUZZ_CHECK(SameBytes(&reloaded, &saved, sizeof saved));
    PDColorAdjust adjustAgain{};
    PDFineAdjust fineAgain{};
    TakeAdjustFileImage(reloaded, adjustAgain, fineAgain);
    FUZZ_CHECK(SameBytes(&adjustAgain, &adjust, sizeof adjust));
    FUZZ_CHECK(SameBytes(&fineAgain, &fine, sizeof fine));
}

// Apply stores what the controls hold: check states and values in range;
// the driver's tone tables are built from that record.
void Apply(PDColorAdjust adjust, const PDFineAdjust& fine, HMODULE module) {
    SettleLoadedAdjust(adjust);
    for (BYTE flag :
         {adjust.adjustOn, adjust.sameGamma, adjust.sameBrightness, adjust.sameContrast}) {
        FUZZ_CHECK(flag <= 1);
    }
    for (int c = 0; c < 3; ++c) {
        FUZZ_CHECK(adjust.gamma[c] >= kGammaMin && adjust.gamma[c] <= kGammaMax);
        FUZZ_CHECK(adjust.brightness[c] >= kLevelShiftMin &&
                   adjust.brightness[c] <= kLevelShiftMax);
        FUZZ_CHECK(adjust.contrast[c] >= kLevelShiftMin && adjust.contrast[c] <= kLevelShiftMax);
    }
    PDToneCurves curves(kInterfaceGamma);
    BYTE tables[kOutputTablesSize];
    FUZZ_CHECK(
        curves.BuildOutputTables(adjust, fine, std::span<BYTE, kOutputTablesSize>(tables), module));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const HMODULE module = InterfaceModule();
    PDAdjustFileImage image;
    if (!Read(data, size, image)) return 0;
    PDColorAdjust adjust{};
    PDFineAdjust fine{};
    TakeAdjustFileImage(image, adjust, fine);
    // The page takes the values unchecked, draws its strips with them and
    // hands the fine record to the dialog.
    PDToneCurves curves(kInterfaceGamma);
    FUZZ_CHECK(curves.Valid());
    curves.SetAdjust(adjust, module);
    curves.BuildBasicTables(module);
    EditFine(fine, module);
    SaveAndReload(adjust, fine, curves, module);
    Apply(adjust, fine, module);
    return 0;
}
