/*
 * Edits the colour, finish and speed settings of the job record. OnInitDialog fills the lists and
 * copies the record into members, DataExchange moves values between members and controls, and
 * OnApply writes the members back. Each of the three colour corrections has an edit, a spinner and
 * a slider; the edit is what gets saved, and the handlers keep the other two in step with it. The
 * speed list loses its first row while the print finish is on, so rows and speeds are related
 * through speedOffset_.
 */
#include "ui/option_page.h"

#include <algorithm>

#include "common/record_codes.h"
#include "common/resources.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "ui/text_format.h"
#include "ui/ui_ids.h"
#include "ui/ui_module.h"

namespace {

// Corrections run from -200 to 200. Ticks every 40 fall on both ends and on zero, and a page step
// of the slider is one tick.
constexpr int kCorrectionLimit = 200;
constexpr int kTickStep = 40;
// Four characters are just enough for -200, but they also let 9999 through, so values still have
// to be clamped.
constexpr int kEditLimit = 4;
constexpr int kDefaultSharpness = 4;
constexpr int kDefaultConversion = 1;
constexpr SHORT kIcmMethodDriver = 2;
constexpr SHORT kIcmMethodNone = 1;
constexpr SHORT kIcmIntent = 2;

// Enabled and disabled together with the colour correction box.
constexpr int kCorrectionControls[] = {1069, 1070, 1057, 1066, 1058, 1060, 1059,
                                       1067, 1061, 1062, 1063, 1068, 1064, 1065};
// Disabled along with the correction controls when the page is not editable.
constexpr int kLockedControls[] = {1052, 1000, 1036, 1054, 1002, 1055,
                                   1073, 1082, 1077, 1079, 1056};

int Clamp(int value) {
    return std::clamp(value, -kCorrectionLimit, kCorrectionLimit);
}

// A string that cannot be loaded still adds an empty row, because the row numbers are used as
// codes.
void AddString(HWND list, int stringId) {
    PDResString text(UiModule());
    text.Load(stringId);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.Text() ? text.Text() : u""));
}

}  // namespace

// Each channel holds the ids of its three controls and a pointer to the member with its value. The
// pointers aim into this object, so a plain copy of the dialog would go on writing to the first
// one's members.
PDOptionDialog::PDOptionDialog()
    : channels_{{options::kRedEdit, options::kRedSpinner, options::kRedSlider, &red_},
                {options::kGreenEdit, options::kGreenSpinner, options::kGreenSlider, &green_},
                {options::kBlueEdit, options::kBlueSpinner, options::kBlueSlider, &blue_}} {
    dialogId_ = kDialogOptions;
}

// Any of the three ids finds the channel, so a caller that means one kind of control has to
// compare the id as well. Other controls give null.
const PDOptionDialog::Channel* PDOptionDialog::ChannelOf(int control) const {
    for (const Channel& c : channels_) {
        if (c.edit == control || c.spinner == control || c.slider == control) return &c;
    }
    return nullptr;
}

BOOL PDOptionDialog::OnInitDialog() {
    const PDDevMode& record = *holder_->Record();
    for (int i = 0; i < options::kSharpnessCount; ++i)
        AddString(Item(options::kSharpnessList), options::kFirstSharpnessString + i);
    sharpness_ = record.sharpness;
    colorMatching_ = record.colorMatching != 0;
    for (int i = 0; i < options::kConversionCount; ++i)
        AddString(Item(options::kConversionList), options::kFirstConversionString + i);
    conversion_ = record.conversionTable;
    printFinish_ = Is(record.printFinish, PrintFinish::On);
    // The offset has to be set before FillSpeedList runs, since it decides the first row.
    speedOffset_ = printFinish_ ? 1 : 0;
    // The finish list has a single entry, so the type is 1 whatever the record holds. Row 0 stands
    // for type 1.
    AddString(Item(options::kFinishList), options::kMatteString);
    finishType_ = 1;
    printSpeed_ = PrintedSpeed(record);
    FillSpeedList();
    colorCorrection_ = record.colorCorrection != 0;
    for (const Channel& c : channels_) {
        SendMessageW(Item(c.edit), EM_LIMITTEXT, kEditLimit, 0);
        SendMessageW(Item(c.spinner), UDM_SETRANGE32, static_cast<WPARAM>(-kCorrectionLimit),
                     kCorrectionLimit);
        SendMessageW(Item(c.slider), TBM_SETRANGEMIN, 0, -kCorrectionLimit);
        SendMessageW(Item(c.slider), TBM_SETRANGEMAX, 0, kCorrectionLimit);
        SendMessageW(Item(c.slider), TBM_SETTICFREQ, kTickStep, 0);
        SendMessageW(Item(c.slider), TBM_SETPAGESIZE, 0, kTickStep);
    }
    red_ = record.correctionRed;
    green_ = record.correctionGreen;
    blue_ = record.correctionBlue;
    ApplyEnabling();
    return kTrue;
}

// Row r stands for speed r + speedOffset_. With offset 1 the name of speed 0 is left out, and
// speed 2 is found in row 1.
void PDOptionDialog::FillSpeedList() {
    HWND list = Item(options::kSpeedList);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int i = speedOffset_; i <= options::kLastSpeed; ++i)
        AddString(list, options::kFirstSpeedString + i);
}

// Rebuilds the speed list for the state of the finish box, which is read directly because
// printFinish_ may not have followed yet. With the finish on, speed 0 would ask for row 0 - 1 =
// -1, so the speed goes through PrintedSpeed first. Refilling clears the selection, so it is set
// again at the end.
void PDOptionDialog::FinishToggled() {
    if (IsDlgButtonChecked(hwnd_, options::kPrintFinish) == BST_CHECKED) {
        speedOffset_ = 1;
        printSpeed_ = PrintedSpeed(true, static_cast<SHORT>(printSpeed_));
    } else {
        speedOffset_ = 0;
    }
    FillSpeedList();
    SendMessageW(Item(options::kSpeedList), CB_SETCURSEL,
                 static_cast<WPARAM>(printSpeed_ - speedOffset_), 0);
}

// Moves the spinner, then looks at the edit. If that still holds no number, for example because it
// is empty, the value is written into it directly.
void PDOptionDialog::SetSpinner(const Channel& channel, int value) {
    SendMessageW(Item(channel.spinner), UDM_SETPOS32, 0, value);
    bool number = false;
    GetDlgItemInt(hwnd_, channel.edit, &number, true);
    if (!number) SetDlgItemInt(hwnd_, channel.edit, value, true);
}

BOOL PDOptionDialog::DataExchange(BOOL save) {
    if (save) {
        sharpness_ =
            static_cast<int>(SendMessageW(Item(options::kSharpnessList), CB_GETCURSEL, 0, 0));
        conversion_ =
            static_cast<int>(SendMessageW(Item(options::kConversionList), CB_GETCURSEL, 0, 0));
        printSpeed_ =
            static_cast<int>(SendMessageW(Item(options::kSpeedList), CB_GETCURSEL, 0, 0)) +
            speedOffset_;
        finishType_ =
            static_cast<int>(SendMessageW(Item(options::kFinishList), CB_GETCURSEL, 0, 0)) + 1;
        colorMatching_ = IsDlgButtonChecked(hwnd_, options::kColorMatching) == BST_CHECKED;
        printFinish_ = IsDlgButtonChecked(hwnd_, options::kPrintFinish) == BST_CHECKED;
        colorCorrection_ = IsDlgButtonChecked(hwnd_, options::kColorCorrection) == BST_CHECKED;
        // GetDlgItemInt gives 0 for text that is not a number, so an empty edit is saved as 0.
        for (const Channel& c : channels_)
            *c.value = static_cast<SHORT>(GetDlgItemInt(hwnd_, c.edit, nullptr, true));
    } else {
        SendMessageW(Item(options::kSharpnessList), CB_SETCURSEL, static_cast<WPARAM>(sharpness_),
                     0);
        SendMessageW(Item(options::kConversionList), CB_SETCURSEL, static_cast<WPARAM>(conversion_),
                     0);
        SendMessageW(Item(options::kSpeedList), CB_SETCURSEL,
                     static_cast<WPARAM>(printSpeed_ - speedOffset_), 0);
        SendMessageW(Item(options::kFinishList), CB_SETCURSEL, static_cast<WPARAM>(finishType_ - 1),
                     0);
        CheckDlgButton(hwnd_, options::kColorMatching,
                       colorMatching_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd_, options::kPrintFinish, printFinish_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd_, options::kColorCorrection,
                       colorCorrection_ ? BST_CHECKED : BST_UNCHECKED);
        for (const Channel& c : channels_) {
            SendMessageW(Item(c.slider), TBM_SETPOS, kTrue, *c.value);
            SetSpinner(c, *c.value);
        }
    }
    ApplyEnabling();
    return kTrue;
}

// Goes by the check boxes and not by the members, so the boxes have to be set first, as
// DataExchange does.
void PDOptionDialog::ApplyEnabling() {
    if (!Editable()) {
        for (int id : kLockedControls) EnableWindow(Item(id), false);
        for (int id : kCorrectionControls) EnableWindow(Item(id), false);
        return;
    }
    bool finish = IsDlgButtonChecked(hwnd_, options::kPrintFinish) == BST_CHECKED;
    bool matching = IsDlgButtonChecked(hwnd_, options::kColorMatching) == BST_CHECKED;
    bool correction = IsDlgButtonChecked(hwnd_, options::kColorCorrection) == BST_CHECKED;
    EnableWindow(Item(options::kFinishList), finish);
    EnableWindow(Item(1054), !matching);
    EnableWindow(Item(options::kConversionList), !matching);
    if (!correction) {
        // The focus must leave a slider or an edit before it is disabled, or the keyboard would
        // have no working control. The correction box takes it, being the control that turns them
        // on again.
        HWND focus = GetFocus(GetParent(hwnd_));
        for (const Channel& c : channels_) {
            if (focus == Item(c.slider) || focus == Item(c.edit)) {
                SetFocus(Item(options::kColorCorrection));
                break;
            }
        }
    }
    for (int id : kCorrectionControls) EnableWindow(Item(id), correction);
}

// A control handled here ends in Changed; a command that matches no branch goes to the base class
// instead.
BOOL PDOptionDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LoWord(wParam);
    WORD code = HiWord(wParam);
    bool listChanged =
        code == CBN_SELCHANGE && (id == options::kSharpnessList || id == options::kConversionList ||
                                  id == options::kSpeedList || id == options::kFinishList);
    const Channel* channel = ChannelOf(id);
    if (listChanged || (code == BN_CLICKED && id == options::kColorMatching)) {
        DataExchange(kTrue);
    } else if (code == BN_CLICKED && id == options::kPrintFinish) {
        // FinishToggled leaves list, offset and selection in agreement, so the exchange that
        // follows reads the same speed back.
        FinishToggled();
        DataExchange(kTrue);
    } else if (code == BN_CLICKED && id == options::kColorCorrection) {
        if (IsDlgButtonChecked(hwnd_, options::kColorCorrection) != BST_CHECKED) {
            // Turning the correction off disables the edits. A bad value is repaired before that,
            // since ValidateChannel would go on rejecting it while the user could not reach the
            // field: 350 becomes 200, and text without a number becomes 0.
            for (const Channel& c : channels_) {
                bool number = false;
                int value = GetDlgItemInt(hwnd_, c.edit, &number, true);
                if (!number || value != Clamp(value))
                    SetDlgItemInt(hwnd_, c.edit, number ? Clamp(value) : 0, true);
            }
        }
        DataExchange(kTrue);
    } else if (code == EN_CHANGE && channel && channel->edit == id) {
        // Slider and value follow the typing within the limits, while the edit keeps what was
        // typed: for 350 both get 200. The text itself is corrected later, by ValidateChannel.
        // TBM_SETPOS sends no WM_HSCROLL, so this does not lead back to the edit.
        int value = Clamp(static_cast<SHORT>(GetDlgItemInt(hwnd_, id, nullptr, true)));
        SendMessageW(Item(channel->slider), TBM_SETPOS, kTrue, value);
        *channel->value = static_cast<SHORT>(value);
    } else if (code == BN_CLICKED && id == options::kDefaults) {
        red_ = green_ = blue_ = 0;
        colorMatching_ = printFinish_ = colorCorrection_ = false;
        sharpness_ = kDefaultSharpness;
        conversion_ = kDefaultConversion;
        finishType_ = 1;
        printSpeed_ = Code(PrintSpeed::SuperFine);
        // This exchange clears the finish box, which FinishToggled then reads. The speed row
        // chosen here still uses the old offset; FinishToggled refills the list and selects the
        // speed again.
        DataExchange(kFalse);
        FinishToggled();
    } else {
        return PDPropPage::OnCommand(wParam, lParam);
    }
    Changed();
    return kTrue;
}

LRESULT PDOptionDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL) {
        const Channel* channel = ChannelOf(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        if (channel && channel->slider == GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) {
            auto position =
                static_cast<SHORT>(SendMessageW(Item(channel->slider), TBM_GETPOS, 0, 0));
            // No member is set here: the position goes to the spinner and the edit, and the value
            // is taken from the edit.
            SetSpinner(*channel, position);
            Changed();
            return kTrue;
        }
    }
    return PDPropPage::WindowProc(hwnd, message, wParam, lParam);
}

BOOL PDOptionDialog::OnNotify(int id, NMHDR* header, LRESULT* result) {
    const Channel* channel = ChannelOf(static_cast<int>(header->idFrom));
    if (header->code == UDN_DELTAPOS && channel &&
        channel->spinner == static_cast<int>(header->idFrom)) {
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        // The up-down control is about to move to iPos + iDelta. Adding the typed number less iPos
        // makes the step start at the typed number: position 100, typed 150 and a step of 1 give a
        // change of 51 and the result 151.
        change->iDelta += GetDlgItemInt(hwnd_, channel->edit, nullptr, true) - change->iPos;
    }
    return PDPropPage::OnNotify(id, header, result);
}

// Accepts a number within the limits. Otherwise the spinner gets the corrected value, 200 for 250
// or 0 for an empty edit, and the edit is focused with its text selected so that the user can
// retype it.
bool PDOptionDialog::ValidateChannel(const Channel& channel) {
    bool number = false;
    int value = GetDlgItemInt(hwnd_, channel.edit, &number, true);
    if (number && value == Clamp(value)) return true;
    int clamped = number ? Clamp(value) : 0;
    if (!number) SetDlgItemInt(hwnd_, channel.edit, clamped, true);
    SendMessageW(Item(channel.spinner), UDM_SETPOS32, 0, clamped);
    SetFocus(Item(channel.edit));
    SendMessageW(Item(channel.edit), EM_SETSEL, 0, -1);
    MessageBeep(MB_BEEP_QUESTION);
    return false;
}

BOOL PDOptionDialog::OnKillActive() {
    // Stops at the first bad channel, so the focus stays there and the beep comes once. As the
    // answer to leaving a property page, kTrue refuses.
    for (const Channel& c : channels_) {
        if (!ValidateChannel(c)) return kTrue;
    }
    return kFalse;
}

BOOL PDOptionDialog::OnApply() {
    // The values come from the members, so a control's state counts once OnCommand or DataExchange
    // has read it.
    PDDevMode& record = *holder_->Record();
    record.sharpness = static_cast<SHORT>(sharpness_);
    if (colorMatching_) {
        record.dm.dmICMMethod = kIcmMethodDriver;
        record.dm.dmICMIntent = kIcmIntent;
        record.colorMatching = Code(ColorMatching::System);
    } else {
        // With matching off the intent in the record is left as it was.
        record.dm.dmICMMethod = kIcmMethodNone;
        record.colorMatching = Code(ColorMatching::Driver);
    }
    record.conversionTable = static_cast<SHORT>(conversion_);
    record.printFinish = Code(printFinish_ ? PrintFinish::On : PrintFinish::Off);
    record.finishType = static_cast<SHORT>(finishType_);
    record.colorCorrection = colorCorrection_ ? 1 : 0;
    record.correctionRed = red_;
    record.correctionGreen = green_;
    record.correctionBlue = blue_;
    record.printSpeed = static_cast<SHORT>(printSpeed_);
    ReportApplied();
    return kFalse;
}

BOOL PDOptionDialog::OnSetActive() {
    ApplyEnabling();
    return kFalse;
}
