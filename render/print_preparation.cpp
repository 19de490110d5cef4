// The preparation of one print: the parameter file chosen by speed, the
// colour correction, the 16-bit conversion, the density check of a 10x15
// SuperFine print with its fallback, and the line pipeline.
#include "render/print_preparation.h"

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "render/data_files.h"
#include "render/device.h"
#include "render/image_effect.h"
#include "render/tone_conversion.h"

namespace {

// The longest module path the driver accepts, as a full path of the system.
constexpr std::size_t kMaxModulePath = 260;

bool IsTenByFifteen(const PDImage& image) {
    return image.Width() == 1864 && image.Height() == 1228;
}

// Reads the file and converts the print through its tone tables, with the
// device's colour correction applied to them first.
bool LoadAndConvert(const PDDevice& device, const std::filesystem::path& file,
                    CEffectParams& params, const PDImage& image8, PDImage& image16, bool consume) {
    if (!CImageEffect35::LoadParams(file, params)) return false;
    if (device.colorCorrection != 0) {
        const SHORT corrections[3] = {device.correctionBlue, device.correctionGreen,
                                      device.correctionRed};
        CImageEffect35::AdjustTones(params, corrections);
    }
    // A print that could not be converted must not be sent as prepared.
    const BOOL converted = consume ? ConvertTo16Consuming(image8, image16, params)
                                   : CImageEffect35::ConvertTo16(image8, image16, params);
    return converted != kFalse;
}

// Whether `image` is all of `owner`, not a part of it.
bool IsWholeOf(const PDImage& image, const PDImage& owner) {
    return image.bits == owner.bits && image.stride == owner.stride &&
           image.rect.left == owner.rect.left && image.rect.top == owner.rect.top &&
           image.rect.right == owner.rect.right && image.rect.bottom == owner.rect.bottom;
}

}  // namespace

bool DriverDirectory(const PDDevice* device, std::filesystem::path& directory) {
    std::filesystem::path modulePath;
    if (!device || !GetModuleFilePath(device->module, modulePath)) return false;
    const std::string& full = modulePath.native();
    const std::size_t slash = full.rfind('/');
    if (full.size() > kMaxModulePath || slash == std::string::npos) return false;
    directory = full.substr(0, slash + 1);
    return true;
}

BOOL ConvertPrint(PDDevice* device, const PDImage& image8, PDImage& image16, int& speedMode,
                  CEffectParams& params, const char*& file, PDImage* owner8) {
    if (!IsValidDevice(device)) return kFalse;
    params.columnFlags = 2;
    std::filesystem::path directory;
    if (!DriverDirectory(device, directory)) return kFalse;
    file = ParamFileFor(speedMode);
    // By text: the same string constant may lie at another address in each file.
    if (std::string_view(file) == kFineParamFile) device->noFineImage = kFalse;
    const bool densityCheck =
        MayFallBack(speedMode, Is(device->printFinish, PrintFinish::On)) && IsTenByFifteen(image8);

    // The 8-bit print is read again only for the fallback of the density check.
    const bool consume = owner8 != nullptr && !densityCheck;
    // A 16-bit print not given is made in the 8-bit print's own block when
    // that has room for it and holds nothing else, else beside it.
    if (image16.Empty() &&
        !(consume && IsWholeOf(image8, *owner8) && TakeSheetFor16(*owner8, image16)) &&
        !AllocateImageUnfilled(image16, image8.rect, 6, image8.stride)) {
        return kFalse;
    }
    if (!LoadAndConvert(*device, directory / file, params, image8, image16, consume)) {
        return kFalse;
    }
    if (densityCheck && !CImageEffect35::CheckDensity(image16, params.densityLimits)) {
        speedMode = Code(PrintSpeed::UltraFine);
        file = kFallbackParamFile;
        if (!LoadAndConvert(*device, directory / file, params, image8, image16, false)) {
            return kFalse;
        }
    }
    return kTrue;
}

BOOL PrepareImage(PDDevice* device, const PDImage& image8, PDImage& image16, int& speedMode,
                  PDImage* owner8) {
    if (!IsValidDevice(device)) return kFalse;
    // The record is some 40 KiB; it is taken zero-filled from the heap.
    std::unique_ptr<CEffectParams> params(new (std::nothrow) CEffectParams{});
    if (!params) return kFalse;
    const char* file = nullptr;
    if (!ConvertPrint(device, image8, image16, speedMode, *params, file, owner8)) return kFalse;
    if (owner8) owner8->Free();
    CImageEffect35 effect;
    effect.Process(image16, *params, SharpnessRow(device->sharpness));
    return kTrue;
}
