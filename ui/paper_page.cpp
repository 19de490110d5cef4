/*
 * Edits paper, orientation, scale and copies in the job record and shows how much paper the upper
 * and lower units have left. OnInitDialog copies the record into members, DataExchange moves
 * values between members and controls, OnKillActive checks copies and scale, and OnApply writes
 * the record. The paper state takes a path of its own: RefreshMedia reads it through the spooler
 * when the page is shown or left, updates the labels and invalidates the two gauges, which OnPaint
 * then draws.
 */
#include "ui/paper_page.h"

#include <cstring>
#include <vector>

#include "common/record_codes.h"
#include "common/remain_paper.h"
#include "common/resources.h"
#include "platform/registry/registry.h"
#include "platform/spool/spool.h"
#include "platform/system/user_session.h"
#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "ui/about_dialog.h"
#include "ui/text_format.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

// Four characters allow up to 9999; the real limits are checked by Validate.
constexpr int kEditLimit = 4;
// The length of a port name such as USB001.
constexpr std::size_t kUsbPortLength = 6;
constexpr char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr char kAcceptValue[] = "AcceptKGwithA5";

// The values index both kTemplateControls and templates_, so the order here and in the array below
// must stay the same.
enum Template { kPixelsTemplate, kRangeTemplate, kSizeTemplate, kUpperTemplate, kLowerTemplate };
constexpr int kTemplateControls[] = {paper::kPrintPixels, paper::kCopiesRange, paper::kPrintSize,
                                     paper::kUpperPages, paper::kLowerPages};

// What a sheet without permission disables (the About button stays).
constexpr int kLockedControls[] = {
    paper::kPaperLabel,        paper::kPaperList,         paper::kPrintPixelsLabel,
    paper::kPrintPixels,       paper::kPrintSizeLabel,    paper::kPrintSize,
    paper::kOrientationLabel,  paper::kPortrait,          paper::kLandscape,
    paper::kOutputPlaceLabel,  paper::kOutputPlaceList,   paper::kCopiesLabel,
    paper::kCopiesEdit,        paper::kCopiesSpinner,     paper::kCopiesRange,
    paper::kScaleLabel,        paper::kScaleEdit,         paper::kScaleSpinner,
    paper::kPercentLabel,      paper::kScaleRange,        paper::kRemainGroup,
    paper::kGaugeZeroLabel,    paper::kGaugeFullLabel,    paper::kUpperZeroTick,
    paper::kUpperHalfTick,     paper::kUpperFullTick,     paper::kUpperPages,
    paper::kGaugeHalfLabel,    paper::kUpperPrinterLabel, paper::kLowerZeroTick,
    paper::kLowerHalfTick,     paper::kLowerFullTick,     paper::kLowerPages,
    paper::kLowerPrinterLabel, paper::kAcceptSingle};
// Enabled when at least one unit reported its paper.
constexpr int kEitherPresent[] = {paper::kRemainGroup, paper::kGaugeZeroLabel,
                                  paper::kGaugeFullLabel, paper::kGaugeHalfLabel};
// Enabled when the upper unit reported its paper. The state of kUpperPages also chooses the
// picture of the upper gauge.
constexpr int kUpperPresent[] = {paper::kUpperZeroTick, paper::kUpperHalfTick,
                                 paper::kUpperFullTick, paper::kUpperPrinterLabel,
                                 paper::kUpperPages};
constexpr int kLowerPresent[] = {paper::kLowerZeroTick, paper::kLowerHalfTick,
                                 paper::kLowerFullTick, paper::kLowerPrinterLabel,
                                 paper::kLowerPages};

// A length in tenths of an inch: "4" for 40, "3.5" for 35.
std::u16string InchText(int tenths) {
    if (tenths % 10 > 0) return NumberText(tenths / 10) + u"." + NumberText(tenths % 10);
    return NumberText(tenths / 10);
}

// A failed call counts as not being an administrator, which leaves the decision to the registry.
bool IsAdministrator() {
    BOOL member = kFalse;
    return CheckAdministratorsMembership(&member) && member;
}

// The registry's word on single 10x15 prints on the larger media: 0 only when
// the value is there and 0.
bool AcceptPolicy(const WCHAR* deviceName) {
    std::string path = kPrintersKey + Utf16ToUtf8(deviceName) + "\\PrinterDriverData";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key,
                        nullptr) != 0) {
        // A key that cannot be opened permits single prints, just as a missing value does.
        return true;
    }
    DWORD value = 1, size = sizeof value, type = 0;
    LONG read =
        RegQueryValueExA(key, kAcceptValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return !(read == 0 && size == sizeof value && value == 0);
}

std::u16string PrinterInfo5Text(HANDLE printer, bool port) {
    DWORD needed = 0;
    // The first call has no buffer and serves to learn the size. If it leaves a size smaller than
    // the structure, there is nothing to read and the text is empty.
    GetPrinterW(printer, 5, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_5W)) return {};
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterW(printer, 5, buffer.data(), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const PRINTER_INFO_5W*>(buffer.data());
    // Both names point into buffer, so the text has to be returned as a copy.
    const WCHAR* text = port ? info->pPortName : info->pPrinterName;
    return text ? text : u"";
}

// The picture of a type-2000 resource: a bitmap file whose info header and
// pixels follow its 14-byte file header. The header is copied out: in the
// file it does not lie on its natural alignment.
struct Picture {
    BITMAPINFO info{};
    const BYTE* bits = nullptr;
};

Picture LoadPicture(DWORD id) {
    constexpr DWORD kFileHeader = 14;
    constexpr DWORD kPixelOffsetField = 10;
    DWORD size = 0;
    const auto* file = static_cast<const BYTE*>(
        FindModuleResource(UiModule(), kPictureResourceType, id, 0, &size));
    Picture picture;
    // Both headers must fit before they are read: 14 bytes and the 40 of BITMAPINFOHEADER make 54.
    if (!file || size < kFileHeader + sizeof(BITMAPINFOHEADER)) return picture;
    DWORD offset = 0;
    std::memcpy(&offset, file + kPixelOffsetField, sizeof offset);
    // An offset at or past the end leaves bits null, which PaintGauge takes as no picture.
    if (offset >= size) return picture;
    std::memcpy(&picture.info.bmiHeader, file + kFileHeader, sizeof(BITMAPINFOHEADER));
    picture.bits = file + offset;
    return picture;
}

// A unit without information keeps what the page showed before.
bool TakeMedia(const std::optional<UnitMedia>& media, PDPaperDialog::Media& shown) {
    if (!media) return false;
    shown.remaining = media->remaining;
    shown.capacity = media->capacity;
    return true;
}

}  // namespace

// Tests the length and the first three characters: USB001 passes, while LPT1: and the seven
// characters of USB001: do not.
bool IsUsbPort(const std::u16string& port) {
    return port.size() == kUsbPortLength && port.rfind(u"USB", 0) == 0;
}

PDPaperDialog::PDPaperDialog() {
    dialogId_ = kDialogPaper;
}

// Maps the selected row to the model's paper code. An unknown model or no selection (CB_ERR, which
// is -1) gives 0, so callers test the paper information for null before using it.
int PDPaperDialog::PaperCode() const {
    PDResPrinter printer(holder_->Record()->modelIndex, UiModule());
    const PDPrinterInfo* model = printer.Info();
    if (!model || paperIndex_ < 0 || paperIndex_ >= model->paperCount) return 0;
    return model->paperCodes[paperIndex_];
}

BOOL PDPaperDialog::OnInitDialog() {
    PDDevMode& record = *holder_->Record();
    SendMessageW(Item(paper::kCopiesEdit), EM_LIMITTEXT, kEditLimit, 0);
    SendMessageW(Item(paper::kScaleEdit), EM_LIMITTEXT, kEditLimit, 0);
    PDResPrinter printer(record.modelIndex, UiModule());
    if (const PDPrinterInfo* model = printer.Info()) {
        maxCopies_ = model->maxCopies;
        PDResString name(UiModule());
        for (int i = 0; i < model->paperCount; ++i) {
            // A name that cannot be loaded still gets an empty row, because PaperCode uses the row
            // as an index into paperCodes.
            name.Load(model->paperCodes[i] - kPaperNameBase);
            SendMessageW(Item(paper::kPaperList), CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(name.Text() ? name.Text() : u""));
            if (model->paperCodes[i] == record.dm.dmPaperSize) paperIndex_ = i;
        }
    }
    accept_ = record.acceptSingle != 0;
    // Without administrator rights the registry's policy replaces the record's flag, and the box
    // cannot be changed.
    if (!IsAdministrator()) {
        accept_ = AcceptPolicy(record.dm.dmDeviceName);
        EnableWindow(Item(paper::kAcceptSingle), false);
    }
    SendMessageW(Item(paper::kScaleSpinner), UDM_SETRANGE32, kMinScale, kMaxScale);
    scale_ = record.dm.dmScale;
    landscape_ = Is(record.dm.dmOrientation, Orientation::Landscape);
    outputPlace_ = record.outputPlace;
    copies_ = record.dm.dmCopies;
    // The captions hold the patterns for FormatTemplate and are later overwritten with the
    // finished texts. They must therefore be read before the first one is filled in, which happens
    // further down with the copies range.
    for (std::size_t i = 0; i < templates_.size(); ++i)
        templates_[i] = GetWindowTextW(Item(kTemplateControls[i])).substr(0, 64);
    upper_.remaining = lower_.remaining = 0;
    for (auto [media, control] :
         {std::pair{&upper_, paper::kUpperGauge}, std::pair{&lower_, paper::kLowerGauge}}) {
        // The page paints the gauges itself, so it needs their rectangles in its own client
        // coordinates. ScreenToClient takes one point, hence the two corners.
        RECT r{};
        GetWindowRect(Item(control), &r);
        POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        ScreenToClient(hwnd_, &topLeft);
        ScreenToClient(hwnd_, &bottomRight);
        media->gauge = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }
    SetWindowTextW(Item(paper::kCopiesRange),
                   FormatTemplate(templates_[kRangeTemplate], {NumberText(maxCopies_)}).c_str());
    SendMessageW(Item(paper::kCopiesSpinner), UDM_SETRANGE32, 1, maxCopies_);
    SendMessageW(Item(paper::kCopiesSpinner), UDM_SETPOS32, 0, copies_);
    ApplyEnabling();
    return kTrue;
}

BOOL PDPaperDialog::DataExchange(BOOL save) {
    if (save) {
        paperIndex_ = static_cast<int>(SendMessageW(Item(paper::kPaperList), CB_GETCURSEL, 0, 0));
        accept_ = IsDlgButtonChecked(hwnd_, paper::kAcceptSingle) == BST_CHECKED;
        scale_ = GetDlgItemInt(hwnd_, paper::kScaleEdit, nullptr, true);
        // Anything but a checked Portrait button counts as landscape.
        landscape_ = IsDlgButtonChecked(hwnd_, paper::kPortrait) != BST_CHECKED;
        copies_ = GetDlgItemInt(hwnd_, paper::kCopiesEdit, nullptr, true);
    } else {
        SendMessageW(Item(paper::kPaperList), CB_SETCURSEL, static_cast<WPARAM>(paperIndex_), 0);
        CheckDlgButton(hwnd_, paper::kAcceptSingle, accept_ ? BST_CHECKED : BST_UNCHECKED);
        SendMessageW(Item(paper::kScaleSpinner), UDM_SETPOS32, 0, scale_);
        CheckRadioButton(hwnd_, paper::kPortrait, paper::kLandscape,
                         landscape_ ? paper::kLandscape : paper::kPortrait);
        SendMessageW(Item(paper::kCopiesSpinner), UDM_SETPOS32, 0, copies_);
    }
    // The size texts depend on paperIndex_, so they follow an exchange in either direction.
    ShowPrintSize();
    ApplyEnabling();
    return kTrue;
}

// The pixel count is that of the first listed resolution. Without paper information the earlier
// texts stay, and a paper without resolutions keeps the earlier pixel count.
void PDPaperDialog::ShowPrintSize() {
    PDResPaper paper(PaperCode(), UiModule());
    const PDPaperInfo* info = paper.Info();
    if (!info) return;
    if (info->resolutionCount > 0) {
        const PDResolutionEntry& entry = info->resolutions[0];
        SetWindowTextW(Item(paper::kPrintPixels),
                       FormatTemplate(templates_[kPixelsTemplate],
                                      {NumberText(entry.pixelWidth), NumberText(entry.pixelHeight)})
                           .c_str());
    }
    SetWindowTextW(
        Item(paper::kPrintSize),
        FormatTemplate(templates_[kSizeTemplate],
                       {NumberText(info->sizeWidthMm), NumberText(info->sizeLengthMm),
                        InchText(info->sizeWidthTenthInch), InchText(info->sizeLengthTenthInch)})
            .c_str());
}

// An editable page gets just the copies controls enabled; the others keep their state, so the
// accept box that OnInitDialog disabled for a user without administrator rights is not enabled
// again here.
void PDPaperDialog::ApplyEnabling() {
    if (Editable()) {
        EnableWindow(Item(paper::kCopiesEdit), true);
        EnableWindow(Item(paper::kCopiesSpinner), true);
        return;
    }
    for (int id : kLockedControls) EnableWindow(Item(id), false);
}

BOOL PDPaperDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LoWord(wParam);
    WORD code = HiWord(wParam);
    if (id == paper::kPaperList && code == CBN_SELCHANGE) {
        // The choice is read at once because the size texts change with it. The controls below
        // merely mark the page as changed and are read at the next saving exchange.
        DataExchange(kTrue);
        Changed();
        return kTrue;
    }
    bool clicked = code == BN_CLICKED && (id == paper::kPortrait || id == paper::kLandscape ||
                                          id == paper::kAcceptSingle);
    bool typed = code == EN_CHANGE && (id == paper::kCopiesEdit || id == paper::kScaleEdit);
    if (clicked || typed) {
        Changed();
        return kTrue;
    }
    if (id == paper::kAbout && code == BN_CLICKED) {
        PDAboutDialog about;
        about.SetLines(/*showMonitorLine=*/true, /*showExtraDllLine=*/false);
        about.DoModal(hwnd_);
        return kTrue;
    }
    return PDPropPage::OnCommand(wParam, lParam);
}

BOOL PDPaperDialog::OnNotify(int id, NMHDR* header, LRESULT* result) {
    if (header->code == UDN_DELTAPOS &&
        (header->idFrom == paper::kScaleSpinner || header->idFrom == paper::kCopiesSpinner)) {
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        int buddy = header->idFrom == paper::kScaleSpinner ? paper::kScaleEdit : paper::kCopiesEdit;
        int typed = GetDlgItemInt(hwnd_, buddy, nullptr, true);
        // The control is about to move to iPos + iDelta, and this makes the step start at the
        // typed number: position 1, typed 20 and a step of 1 give a change of 20 and the result
        // 21.
        change->iDelta += typed - change->iPos;
    }
    return PDPropPage::OnNotify(id, header, result);
}

// Compares as unsigned, so a negative number lies above the upper limit: -5 becomes 4294967291 and
// is corrected to high. An empty copies field reads as 0 and is corrected to 1. After a correction
// the field is focused with its text selected, and false keeps the user on the page.
bool PDPaperDialog::Validate(int edit, int spinner, int low, int high) {
    auto value = static_cast<unsigned>(GetDlgItemInt(hwnd_, edit, nullptr, true));
    int corrected;
    if (value < static_cast<unsigned>(low)) {
        corrected = low;
    } else if (value > static_cast<unsigned>(high)) {
        corrected = high;
    } else {
        return true;
    }
    SendMessageW(Item(spinner), UDM_SETPOS32, 0, corrected);
    SetFocus(Item(edit));
    SendMessageW(Item(edit), EM_SETSEL, 0, -1);
    MessageBeep(MB_BEEP_QUESTION);
    return false;
}

BOOL PDPaperDialog::OnKillActive() {
    if (!Validate(paper::kCopiesEdit, paper::kCopiesSpinner, 1, maxCopies_)) return kTrue;
    if (!Validate(paper::kScaleEdit, paper::kScaleSpinner, kMinScale, kMaxScale)) return kTrue;
    // Reached after both checks have passed, so the printer is not asked when the page refuses to
    // be left.
    RefreshMedia(true);
    return kFalse;
}

BOOL PDPaperDialog::OnApply() {
    PDDevMode& record = *holder_->Record();
    record.acceptSingle = accept_ ? 1 : 0;
    record.dm.dmScale = static_cast<SHORT>(scale_);
    record.dm.dmCopies = static_cast<SHORT>(copies_);
    int code = PaperCode();
    record.paperCode = static_cast<SHORT>(code);
    PDResPaper paper(code, UiModule());
    // The record holds two codes: the one from the model's list, and the one from the paper's own
    // information. The second is left as it was when there is no such information.
    if (const PDPaperInfo* info = paper.Info()) record.dm.dmPaperSize = info->paperCode;
    record.dm.dmOrientation = Code(landscape_ ? Orientation::Landscape : Orientation::Portrait);
    record.outputPlace = outputPlace_;
    ReportApplied();
    return kFalse;
}

BOOL PDPaperDialog::OnSetActive() {
    RefreshMedia(false);
    return kFalse;
}

// Fills data with the printer's RemainPaper value, or with zeros when a step fails. The port is
// looked up first through a handle of its own, and a printer on a port that IsUsbPort rejects is
// not asked for the value.
void PDPaperDialog::ReadRemainPaper(BYTE (&data)[8]) {
    std::memset(data, 0, sizeof data);
    std::u16string name = PrinterInfo5Text(holder_->Printer(), false);
    if (name.empty()) return;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return;
    std::u16string port = PrinterInfo5Text(printer, true);
    ClosePrinter(printer);
    if (!IsUsbPort(port) || !OpenPrinterW(name.c_str(), &printer, nullptr)) return;
    DWORD needed = 0;
    // A failed call may have written part of the buffer, so it is cleared again before
    // RefreshMedia parses it.
    if (GetPrinterDataW(printer, u"RemainPaper", nullptr, data, sizeof data, &needed) != 0)
        std::memset(data, 0, sizeof data);
    ClosePrinter(printer);
}

void PDPaperDialog::RefreshMedia(bool erase) {
    BYTE data[8];
    ReadRemainPaper(data);
    const RemainPaper media = ParseRemainPaper(data, sizeof data);
    const bool upper = TakeMedia(media.upper, upper_);
    const bool lower = TakeMedia(media.lower, lower_);
    for (int id : kEitherPresent) EnableWindow(Item(id), upper || lower);
    for (int id : kUpperPresent) EnableWindow(Item(id), upper);
    for (int id : kLowerPresent) EnableWindow(Item(id), lower);
    // This has to come after the loops above: on a locked page it disables again what the presence
    // of a unit has just enabled.
    ApplyEnabling();
    SetWindowTextW(
        Item(paper::kUpperPages),
        FormatTemplate(templates_[kUpperTemplate], {NumberText(upper_.remaining)}).c_str());
    SetWindowTextW(
        Item(paper::kLowerPages),
        FormatTemplate(templates_[kLowerTemplate], {NumberText(lower_.remaining)}).c_str());
    // The gauges are repainted even when the counts are the same, since PaintGauge goes by whether
    // the label is enabled, and that may have changed.
    InvalidateRect(hwnd_, &upper_.gauge, erase);
    InvalidateRect(hwnd_, &lower_.gauge, erase);
}

void PDPaperDialog::PaintGauge(HDC hdc, const Media& media, int label) {
    Picture picture =
        LoadPicture(IsWindowEnabled(Item(label)) ? kPictureGaugeEnabled : kPictureGaugeDisabled);
    if (!picture.bits || media.remaining == 0) return;
    int width = media.gauge.right - media.gauge.left;
    // The filled width is in proportion: 90 of 350 in a gauge 200 pixels wide give 90 * 200 / 350
    // = 51. A count above the capacity fills the whole gauge, and the test also keeps a capacity
    // of 0 out of the division while paper remains.
    if (media.capacity >= media.remaining) width = media.remaining * width / media.capacity;
    // A small rest, such as 1 of 700 in 200 pixels, rounds down to 0 and is still shown as one
    // pixel.
    if (width == 0) width = 1;
    SetStretchBltMode(hdc, COLORONCOLOR);
    // A negative biHeight marks a bitmap stored top row first, while the source rectangle below
    // needs the height as a positive number of rows.
    const BITMAPINFOHEADER& h = picture.info.bmiHeader;
    StretchDIBits(hdc, media.gauge.left, media.gauge.top, width,
                  media.gauge.bottom - media.gauge.top, 0, 0, h.biWidth,
                  h.biHeight < 0 ? -h.biHeight : h.biHeight, picture.bits, &picture.info,
                  DIB_RGB_COLORS, SRCCOPY);
}

void PDPaperDialog::OnPaint() {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
    HDC hdc = BeginPaint(hwnd_, &paint);
    PaintGauge(hdc, upper_, paper::kUpperPages);
    PaintGauge(hdc, lower_, paper::kLowerPages);
    EndPaint(hwnd_, &paint);
}
