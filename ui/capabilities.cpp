// DrvDeviceCapabilities: answers from the record and the model's tables.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/devmode_holder.h"
#include "common/resources.h"
#include "platform/system/last_error.h"
#include "ui/driver_interface.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

// Slot lengths count UTF-16 units, not bytes, and include the closing NUL. Callers size their
// buffers by these fixed slots.
constexpr DWORD kBinNameSlot = 24;
constexpr DWORD kPaperNameSlot = 64;
constexpr DWORD kOrientationAngle = 90;

// Writes `text` into slot `index` of `output`, cut to the slot with its NUL.
void PutName(void* output, DWORD slot, int index, const WCHAR* text) {
    // A null buffer means that the caller wants just the count.
    if (!output) return;
    auto* at = static_cast<WCHAR*>(output) + static_cast<std::size_t>(index) * slot;
    // Leaves room for the NUL: a paper name of 70 units is cut to 63. A null text gives an empty
    // name.
    std::size_t length =
        text ? std::min<std::size_t>(std::char_traits<char16_t>::length(text), slot - 1) : 0;
    std::copy_n(text ? text : u"", length, at);
    at[length] = u'\0';
}

// Width goes into the low word and length into the high one: 2100 by 2970 gives 0x0B9A0834.
DWORD PackExtent(int width, int length) {
    return (static_cast<DWORD>(width) & 0xFFFF) | (static_cast<DWORD>(length) << 16);
}

// Answers six capabilities in one pass over the model's papers. Codes, names and sizes all follow
// the order of `paperCodes`, so entry i of each list describes the same paper.
DWORD PaperList(const PDPrinterInfo& model, WORD capability, void* output) {
    int count = model.paperCount;
    bool wantsExtent = capability == DC_MINEXTENT || capability == DC_MAXEXTENT;
    int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
    PDResString name(UiModule());
    for (int i = 0; i < count; ++i) {
        int code = model.paperCodes[i];
        if (capability == DC_PAPERS) {
            if (output) static_cast<WORD*>(output)[i] = static_cast<WORD>(code);
            continue;
        }
        if (capability == DC_PAPERNAMES || capability == DC_MEDIAREADY) {
            if (output) {
                name.Load(code - kPaperNameBase);
                PutName(output, kPaperNameSlot, i, name.Text());
            }
            continue;
        }
        PDResPaper paper(code, UiModule());
        const PDPaperInfo* info = paper.Info();
        // One paper without a record fails the whole query, even if earlier sizes were already
        // written. Code and name queries do not get this far, as they need no record.
        if (!info) return GDI_ERROR;
        // Sizes are reported in tenths of a millimetre, so 210 mm becomes 2100.
        int width = info->paperWidthMm * 10, length = info->paperLengthMm * 10;
        if (capability == DC_PAPERSIZE && output) {
            static_cast<LONG*>(output)[2 * i] = width;
            static_cast<LONG*>(output)[2 * i + 1] = length;
        }
        if (wantsExtent) {
            // The first paper seeds the minimum, which would otherwise stay at its initial 0.
            // Width and length are compared separately, so the extent returned may combine two
            // different papers.
            minWidth = i == 0 ? width : std::min(minWidth, width);
            minLength = i == 0 ? length : std::min(minLength, length);
            maxWidth = std::max(maxWidth, width);
            maxLength = std::max(maxLength, length);
        }
    }
    if (capability == DC_MINEXTENT) return PackExtent(minWidth, minLength);
    if (capability == DC_MAXEXTENT) return PackExtent(maxWidth, maxLength);
    return static_cast<DWORD>(count);
}

// The first paper's resolutions stand for the whole model. Each takes two LONGs, horizontal then
// vertical, and a null buffer skips the writing but still yields the count.
DWORD Resolutions(const PDPrinterInfo& model, void* output) {
    if (model.paperCount < 1) return GDI_ERROR;
    PDResPaper paper(model.paperCodes[0], UiModule());
    const PDPaperInfo* info = paper.Info();
    if (!info) return GDI_ERROR;
    for (int i = 0; output && i < info->resolutionCount; ++i) {
        static_cast<LONG*>(output)[2 * i] = info->resolutions[i].resX;
        static_cast<LONG*>(output)[2 * i + 1] = info->resolutions[i].resY;
    }
    return static_cast<DWORD>(info->resolutionCount);
}

DWORD Answer(const PDDevMode& record, const PDPrinterInfo& model, WORD capability, void* output) {
    switch (capability) {
        case DC_FIELDS:
            return record.dm.dmFields;
        case DC_PAPERS:
        case DC_PAPERSIZE:
        case DC_MINEXTENT:
        case DC_MAXEXTENT:
        case DC_PAPERNAMES:
        case DC_MEDIAREADY:
            return PaperList(model, capability, output);
        // There is a single bin: its code is the record's own source, and DC_BINNAMES supplies the
        // one matching name.
        case DC_BINS:
            if (output)
                static_cast<WORD*>(output)[0] = static_cast<WORD>(record.dm.dmDefaultSource);
            return 1;
        case DC_SIZE:
            return record.dm.dmSize;
        case DC_EXTRA:
            return record.dm.dmDriverExtra;
        case DC_VERSION:
            return record.dm.dmSpecVersion;
        case DC_DRIVER:
            return record.dm.dmDriverVersion;
        case DC_BINNAMES: {
            PDResString name(UiModule());
            name.Load(kStringStandardBin);
            PutName(output, kBinNameSlot, 0, name.Text());
            return 1;
        }
        case DC_ENUMRESOLUTIONS:
            return Resolutions(model, output);
        // The list is empty: the count is 0 and the buffer, if given, receives just a NUL.
        case DC_FILEDEPENDENCIES:
        case DC_PERSONALITY:
            if (output) static_cast<WCHAR*>(output)[0] = u'\0';
            return 0;
        case DC_TRUETYPE:
        case DC_COLORDEVICE:
            return 1;
        case DC_ORIENTATION:
            return kOrientationAngle;
        case DC_COPIES:
            return static_cast<DWORD>(model.maxCopies);
        case DC_DUPLEX:
        case DC_COLLATE:
        case DC_STAPLE:
        case DC_NUP:
            return 0;
        // GDI_ERROR has all bits set, which keeps an unsupported query apart from a valid answer
        // of 0.
        default:
            return GDI_ERROR;
    }
}

}  // namespace

// Loads the printer's defaults, merges the caller's DEVMODE over them, finds the model by the
// merged record's index and lets Answer do the rest. The order matters, because both the record's
// fields and the model's tables must reflect the merge.
DWORD UiDeviceCapabilities(HANDLE printer, const WCHAR*, WORD capability, void* output,
                           const DEVMODEW* devMode) {
    PDDevModeHolder holder(UiModule(), printer);
    // A printer that cannot be read or identified has no tables to answer from.
    bool loaded = holder.LoadDefaults();
    if (devMode) holder.Merge(devMode);
    const PDDevMode* record = holder.Record();
    // The model is looked up before the checks below, so a missing record is passed on as index
    // -1.
    PDResPrinter model(record ? record->modelIndex : -1, UiModule());
    if (!loaded || !record || !model.Info()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    return Answer(*record, *model.Info(), capability, output);
}
