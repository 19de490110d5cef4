// The holder of one print settings record: defaults, merging and the derived
// paper geometry.
#include "common/devmode_holder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "common/record_codes.h"
#include "common/resources.h"
#include "platform/spool/spool.h"
#include "platform/system/last_error.h"
#include "platform/text/utf16.h"

namespace {

// Level-2 printer information read in the two-call form; the buffer is
// released with this object on every path.
class PrinterInfo {
  public:
    // A null handle, a failed query or a failed allocation all end the same way: buffer_ stays
    // empty and Info() returns null, which is the one failure signal callers test.
    explicit PrinterInfo(HANDLE printer) {
        if (!printer) return;
        DWORD needed = 0;
        // The sizing call has no buffer, so it must fail with ERROR_INSUFFICIENT_BUFFER. Requiring
        // at least the fixed structure's size keeps the cast in Info() inside the allocation.
        if (GetPrinterW(printer, 2, nullptr, 0, &needed) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(PRINTER_INFO_2W)) {
            return;
        }
        buffer_.reset(new (std::nothrow) BYTE[needed]);
        if (!buffer_ || !GetPrinterW(printer, 2, buffer_.get(), needed, &needed)) {
            buffer_.reset();
            return;
        }
        // Set only after the second call succeeded; StoredRecord() uses it as the limit for its
        // bounds check.
        size_ = needed;
    }

    const PRINTER_INFO_2W* Info() const {
        return reinterpret_cast<const PRINTER_INFO_2W*>(buffer_.get());
    }

    // The stored record when it carries the signature and all of its bytes
    // lie inside the information that was read.
    const PDDevMode* StoredRecord() const {
        if (!Info() || !Info()->pDevMode) return nullptr;
        auto begin = reinterpret_cast<std::uintptr_t>(buffer_.get());
        auto start = reinterpret_cast<std::uintptr_t>(Info()->pDevMode);
        // The order of the tests matters: once start is known not to lie before begin, the
        // subtraction cannot wrap, and once the offset is within size_, the remainder cannot
        // either. With size_ 3000 and a record at offset 2500, 500 bytes remain, fewer than the
        // fine adjustment part alone takes, so the record is refused.
        if (start < begin || start - begin > size_ || begin + size_ - start < kDevModeSize) {
            return nullptr;
        }
        auto* record = reinterpret_cast<const PDDevMode*>(Info()->pDevMode);
        // The signature is read only after the bounds check has passed. The returned pointer
        // points into buffer_, so it must not outlive this object.
        return HasRecordSignature(record->dm) ? record : nullptr;
    }

  private:
    std::unique_ptr<BYTE[]> buffer_;
    DWORD size_ = 0;
};

// A zero-filled copy of the input holding only the bytes the input says it
// has: the public part up to its dmSize, and the private part only when the
// public part has our size (a private part behind another public size is not
// ours to read). Only the header words that give the sizes are read first.
PDDevMode ReadIncoming(const DEVMODEW* input) {
    auto* bytes = reinterpret_cast<const BYTE*>(input);
    WORD size = 0, extra = 0;
    // Copied bytewise at fixed offsets, because the input may be shorter than a DEVMODEW and need
    // not be aligned for one.
    std::memcpy(&size, bytes + offsetof(DEVMODEW, dmSize), sizeof size);
    std::memcpy(&extra, bytes + offsetof(DEVMODEW, dmDriverExtra), sizeof extra);
    // Whatever is not copied stays zero in the result. A dmSize of 72, for example, ends just
    // before dmFields, so no field counts as set and Merge takes nothing by flag.
    std::size_t count = std::min<std::size_t>(size, sizeof(DEVMODEW));
    if (size == kPublicSize) {
        // The sum is formed in size_t, so a dmDriverExtra of 65535 cannot wrap it, and the cap
        // keeps the copy inside the local record.
        count = std::min<std::size_t>(std::size_t{kPublicSize} + extra, kDevModeSize);
    }
    PDDevMode copy{};
    std::memcpy(&copy, bytes, count);
    return copy;
}

// Both resolutions must match exactly; unlike MergeResolution there is no fallback to a horizontal
// match.
const PDResolutionEntry* FindResolution(const PDPaperInfo& paper, SHORT resX, SHORT resY) {
    for (int i = 0; i < paper.resolutionCount; ++i) {
        const PDResolutionEntry& entry = paper.resolutions[i];
        if (entry.resX == resX && entry.resY == resY) return &entry;
    }
    return nullptr;
}

}  // namespace

// The allocation does not throw, so record_ may be null afterwards; the public methods that use
// the record test for that. ownsPrinter_ stays false, which keeps the destructor from closing the
// caller's handle.
PDDevModeHolder::PDDevModeHolder(HMODULE module, HANDLE printer)
    : record_(new (std::nothrow) PDDevMode()), printer_(printer), module_(module) {}

PDDevModeHolder::PDDevModeHolder(HMODULE module, const WCHAR* printerName)
    : record_(new (std::nothrow) PDDevMode()), module_(module) {
    if (printerName && OpenPrinterW(printerName, &printer_, nullptr)) {
        ownsPrinter_ = true;
    } else {
        // With no printer open, LoadDefaults() still fills in the built-in values but returns
        // false.
        printer_ = nullptr;
    }
}

PDDevModeHolder::~PDDevModeHolder() {
    if (ownsPrinter_ && printer_) ClosePrinter(printer_);
}

PDDevModeHolder::PDDevModeHolder(PDDevModeHolder&& other) noexcept
    : record_(std::move(other.record_)),
      printer_(other.printer_),
      ownsPrinter_(other.ownsPrinter_),
      module_(other.module_) {
    // Clearing the handle and the ownership flag leaves exactly one holder to close the printer.
    other.printer_ = nullptr;
    other.ownsPrinter_ = false;
}

bool PDDevModeHolder::LoadDefaults() {
    if (!record_) return false;
    PrinterInfo printer(printer_);
    const PRINTER_INFO_2W* info = printer.Info();
    if (!info) {
        // No driver name is known here, so no model is looked up: the model index, paper and
        // resolution stay zero.
        SetBuiltInDefaults();
        return false;
    }
    // The stored record and both names may point into the buffer of `printer`, which therefore has
    // to live until this call returns.
    return LoadDefaults(printer.StoredRecord(), info->pPrinterName, info->pDriverName);
}

bool PDDevModeHolder::LoadDefaults(const PDDevMode* stored, const WCHAR* printerName,
                                   const WCHAR* driverName) {
    if (!record_) return false;
    if (stored && HasRecordSignature(stored->dm)) {
        // The stored record is taken whole, derived fields included; neither the model nor the
        // geometry is worked out again on this path.
        std::memcpy(record_.get(), stored, kDevModeSize);
        return true;
    }
    // Must come before the device name is written, since it zeroes the whole record.
    SetBuiltInDefaults();
    if (printerName) {
        // At most 31 units are copied into the 32-unit field, so the last one keeps its zero from
        // the fill and ends the string.
        std::size_t length = Utf16Length(printerName, 31);
        std::memcpy(record_->dm.dmDeviceName, printerName, length * sizeof(WCHAR));
    }
    if (!IdentifyModel(driverName)) return false;
    return ApplyModelDefaults();
}

// Needs a non-null record_. The four header values set first are the ones HasRecordSignature
// compares, so a record built here passes that test when it comes back later.
void PDDevModeHolder::SetBuiltInDefaults() {
    PDDevMode& r = *record_;
    std::memset(&r, 0, sizeof r);
    r.dm.dmSpecVersion = kSpecVersion;
    r.dm.dmDriverVersion = kDriverVersion;
    r.dm.dmSize = kPublicSize;
    r.dm.dmDriverExtra = kDriverExtra;
    r.dm.dmFields = kDevModeFields;
    r.dm.dmOrientation = Code(Orientation::Portrait);
    r.dm.dmColor = 2;
    r.dm.dmScale = 100;
    r.dm.dmCopies = 1;
    r.dm.dmDefaultSource = 1;
    r.dm.dmTTOption = 1;
    r.sharpness = 4;
    ResetFineAdjust(r.fineAdjust);
    ResetColorAdjust(r.colorAdjust);
    r.dm.dmICMMethod = 1;
    r.dm.dmICMIntent = 2;
    r.colorMatching = 0;
}

// Model n is named by string 15 + n; the first missing string ends the list.
bool PDDevModeHolder::IdentifyModel(const WCHAR* driverName) {
    std::u16string_view driver = driverName ? driverName : u"";
    PDResString name(module_);
    // The upper bound keeps the index within a SHORT for the cast below. If strings 16 and 17
    // exist and 18 does not, a driver named by 17 gives model 2, and an unknown driver stops at
    // the failed load of 18.
    for (int index = 1; index <= SHRT_MAX && name.Load(kModelNameBase + index); ++index) {
        if (Utf16EqualNoCase(driver, name.Text())) {
            record_->modelIndex = static_cast<SHORT>(index);
            return true;
        }
    }
    // Model 1 is recorded even without a match, so a later Merge has a table to look up, while the
    // false result keeps LoadDefaults from applying that model's defaults.
    record_->modelIndex = 1;
    return false;
}

bool PDDevModeHolder::ApplyModelDefaults() {
    PDDevMode& r = *record_;
    PDResPrinter printer(r.modelIndex, module_);
    const PDPrinterInfo* model = printer.Info();
    // Both table checks come before the first write, so on failure the paper and resolution fields
    // keep the zeros of the built-in defaults.
    if (!model || model->paperCount < 1) return false;
    PDResPaper paper(model->paperCodes[0], module_);
    if (!paper.Info()) return false;
    // Two codes are kept for one paper: paperCode selects the entry in the paper table, while
    // dmPaperSize is the value callers see in the public part.
    r.paperCode = model->paperCodes[0];
    r.dm.dmPaperSize = paper.Info()->paperCode;
    r.dm.dmPrintQuality = model->defaultResX;
    r.dm.dmYResolution = model->defaultResY;

    r.conversionTable = 1;
    r.colorCorrection = 0;
    r.correctionRed = r.correctionGreen = r.correctionBlue = 0;
    r.printFinish = Code(PrintFinish::Off);
    r.finishType = 1;
    r.outputPlace = 0;
    r.printSpeed = Code(PrintSpeed::SuperFine);
    r.acceptSingle = 1;
    // Has to come last, as it reads the paper, resolution and orientation set before it.
    return DeriveGeometry();
}

// Without the model's printer record there is no paper list and no copy
// limit to check against, so neither paper nor copies are taken.
bool PDDevModeHolder::Merge(const DEVMODEW* input) {
    if (!record_ || !input) return false;
    const PDDevMode in = ReadIncoming(input);
    const DWORD fields = in.dm.dmFields;
    PDResPrinter printer(record_->modelIndex, module_);
    const PDPrinterInfo* model = printer.Info();

    // Paper, scale, resolution and private settings are taken only from a record of the same
    // layout and model. Any other DEVMODE can contribute just its orientation and copies.
    if (HasRecordSignature(in.dm) && in.modelIndex == record_->modelIndex) {
        // Paper goes before resolution: MergeResolution searches the list of the paper now in the
        // record, which this call may have changed.
        if (model && (fields & DM_PAPERSIZE)) MergePaper(in, *model);
        if (fields & DM_SCALE) record_->dm.dmScale = in.dm.dmScale;
        if (fields & DM_PRINTQUALITY) MergeResolution(in);
        MergePrivate(in);
    }
    if ((fields & DM_ORIENTATION) && IsOrientation(in.dm.dmOrientation)) {
        record_->dm.dmOrientation = in.dm.dmOrientation;
    }
    // An out-of-range count leaves the previous one in place: with a maxCopies of 50, both 0 and
    // 51 are ignored.
    if (model && (fields & DM_COPIES) && in.dm.dmCopies >= 1 &&
        in.dm.dmCopies <= model->maxCopies) {
        record_->dm.dmCopies = in.dm.dmCopies;
    }
    // These three are reset to the built-in values whatever the input asks for.
    record_->dm.dmDefaultSource = 1;
    record_->dm.dmColor = 2;
    record_->dm.dmTTOption = 1;
    // Called before `model` is tested, so that the derived fields follow the merged orientation
    // even when the result will be false.
    bool derived = DeriveGeometry();
    return model && derived;
}

// Compares the public paper size of each paper the model lists and takes the first match. Both
// codes are then written together so they keep naming the same paper; without a match neither
// changes.
void PDDevModeHolder::MergePaper(const PDDevMode& in, const PDPrinterInfo& model) {
    for (int i = 0; i < model.paperCount; ++i) {
        const SHORT code = model.paperCodes[i];
        PDResPaper paper(code, module_);
        if (paper.Info() && paper.Info()->paperCode == in.dm.dmPaperSize) {
            record_->dm.dmPaperSize = in.dm.dmPaperSize;
            record_->paperCode = code;
            return;
        }
    }
}

// An entry matching the horizontal resolution is remembered; with a vertical
// resolution asked for, only an entry matching both ends the walk, and
// otherwise the last horizontal match is taken.
void PDDevModeHolder::MergeResolution(const PDDevMode& in) {
    PDResPaper paper(record_->paperCode, module_);
    const PDPaperInfo* info = paper.Info();
    if (!info) return;
    // Take entries 300x300 and 300x600. A request for 300 with no vertical value takes the first;
    // 300x1200 matches neither fully and falls back to 300x600; 400 matches nothing and leaves the
    // record as it was.
    const bool wantY = (in.dm.dmFields & DM_YRESOLUTION) != 0;
    const PDResolutionEntry* lastMatch = nullptr;
    for (int i = 0; i < info->resolutionCount; ++i) {
        const PDResolutionEntry& entry = info->resolutions[i];
        if (entry.resX != in.dm.dmPrintQuality) continue;
        lastMatch = &entry;
        if (!wantY || entry.resY == in.dm.dmYResolution) {
            record_->dm.dmPrintQuality = in.dm.dmPrintQuality;
            record_->dm.dmYResolution = wantY ? in.dm.dmYResolution : entry.resY;
            return;
        }
    }
    if (lastMatch) {
        record_->dm.dmPrintQuality = lastMatch->resX;
        record_->dm.dmYResolution = lastMatch->resY;
    }
}

// Copies these settings regardless of dmFields. The paper geometry is deliberately absent from the
// list: Merge recomputes it through DeriveGeometry instead of taking the sender's values.
void PDDevModeHolder::MergePrivate(const PDDevMode& in) {
    PDDevMode& r = *record_;
    r.sharpness = in.sharpness;
    r.fineAdjust = in.fineAdjust;
    r.colorAdjust = in.colorAdjust;
    r.dm.dmICMMethod = in.dm.dmICMMethod;
    r.dm.dmICMIntent = in.dm.dmICMIntent;
    r.colorMatching = in.colorMatching;
    r.conversionTable = in.conversionTable;
    r.colorCorrection = in.colorCorrection;
    r.correctionRed = in.correctionRed;
    r.correctionGreen = in.correctionGreen;
    r.correctionBlue = in.correctionBlue;
    r.printFinish = in.printFinish;
    r.finishType = in.finishType;
    r.outputPlace = in.outputPlace;
    r.printSpeed = in.printSpeed;
    r.acceptSingle = in.acceptSingle;
}

bool PDDevModeHolder::DeriveGeometry() {
    if (!record_) return false;
    PDDevMode& r = *record_;
    // Clearing first means a failed lookup leaves zeros, not the geometry of the previous paper.
    ClearDerived();
    PDResPaper paper(r.paperCode, module_);
    const PDPaperInfo* info = paper.Info();
    const PDResolutionEntry* entry =
        info ? FindResolution(*info, r.dm.dmPrintQuality, r.dm.dmYResolution) : nullptr;
    // Also reached when a newly merged paper does not offer the resolution still held in the
    // record.
    if (!entry) return false;

    // Any value other than Portrait is laid out as landscape. An entry of 1200x1800 pixels gives a
    // page 1200 wide in portrait and 1800 wide in landscape; the offsets are not exchanged but
    // come from separate table values.
    const bool portrait = Is(r.dm.dmOrientation, Orientation::Portrait);
    r.pageWidthPx = portrait ? entry->pixelWidth : entry->pixelHeight;
    r.pageHeightPx = portrait ? entry->pixelHeight : entry->pixelWidth;
    r.physOffsetX = portrait ? info->offsetPortraitX : info->offsetLandscapeX;
    r.physOffsetY = portrait ? info->offsetPortraitY : info->offsetLandscapeY;
    r.rotatePortrait = info->rotatePortrait;
    r.cutCode = info->cutCode;
    r.twoUpMode = info->twoUpMode;
    r.borderPlacement = info->borderPlacement;
    r.borderOffsetDots = info->borderOffsetDots;
    r.borderOffsetLines = info->borderOffsetLines;
    r.printDots = info->printDots;
    r.printLines = info->printLines;
    // Tenths of a millimetre in 16-bit arithmetic, never exchanged by orientation.
    r.dm.dmPaperWidth = static_cast<SHORT>(info->paperWidthMm * 10);
    // A length of 152 mm is stored as 1520; the SHORT has room for up to 3276 mm.
    r.dm.dmPaperLength = static_cast<SHORT>(info->paperLengthMm * 10);
    return true;
}

// Covers the same fields that DeriveGeometry fills. A derived field added there must be added here
// too, or it would survive a failed lookup.
void PDDevModeHolder::ClearDerived() {
    PDDevMode& r = *record_;
    r.dm.dmPaperLength = r.dm.dmPaperWidth = 0;
    r.pageWidthPx = r.pageHeightPx = 0;
    r.printDots = r.printLines = 0;
    r.rotatePortrait = 0;
    r.physOffsetX = r.physOffsetY = 0;
    r.cutCode = r.twoUpMode = 0;
    r.borderPlacement = r.borderOffsetDots = r.borderOffsetLines = 0;
}

// The destination must have room for kDevModeSize bytes; no size is passed in to check.
bool PDDevModeHolder::CopyOut(void* destination) const {
    if (!destination || !record_) return false;
    std::memcpy(destination, record_.get(), kDevModeSize);
    return true;
}
