/*
 * Turns dialog messages into calls on the curve editor and shows what comes back. The record in
 * fine is loaded into editor_ when the dialog opens, edited there through curves_, and stored back
 * on OK. Mouse messages go to Press, Drag and Release; an accepted press or move is drawn at once
 * and reported in the two value fields. The boxes go through DataExchange, which keeps controls
 * and editor in step, while a change of channel invalidates the editor and the strips for OnPaint.
 */
#include "ui/fine_adjust_dialog.h"

#include <string>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/file_dialog.h"
#include "platform/window/message_box.h"
#include "ui/adjust_templates.h"
#include "ui/drawing.h"
#include "ui/fine_adjust_curve_drawing.h"
#include "ui/ui_module.h"

namespace {

// A channel's name is string 180 + channel, so Blue (2) is string 182. The channel number is also
// its row in the list, so names must be added in channel order.
constexpr int kChannelNameBase = 180;  // "Red", "Green", "Blue", "All Color"
constexpr int kColourChannels = 3;

void AddChannelName(HWND list, int channel, int at = -1) {
    std::u16string name = UiString(kChannelNameBase + channel);
    auto text = reinterpret_cast<LPARAM>(name.c_str());
    if (at < 0) {
        SendMessageW(list, CB_ADDSTRING, 0, text);
    } else {
        SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(at), text);
    }
}

}  // namespace

// editor_ keeps a reference to curves_, so curves_ has to be declared before it and live as long.
PDGammaAdjustDialog::PDGammaAdjustDialog() : curves_(kInterfaceGamma), editor_(curves_) {
    dialogId_ = kFineAdjustTemplateId;
    ResetFineAdjust(fine);
}

BOOL PDGammaAdjustDialog::OnInitDialog() {
    PDDialog::OnInitDialog();
    // The load comes first because EachColor, taken from the record, decides whether the list gets
    // three names or four.
    editor_.Load(fine);
    HWND list = GetDlgItem(hwnd_, fine_ids::kChannelList);
    int names = editor_.EachColor() ? kColourChannels : kColourChannels + 1;
    for (int c = 0; c < names; ++c) AddChannelName(list, c);
    PlaceEditor();
    for (int s = 0; s < kStripCount; ++s)
        strips_[s] = ControlClientRect(hwnd_, fine_ids::kStrips[s]);
    return 1;
}

// The placeholder becomes exactly 256 x 256 pixels, centred where the
// template puts it.
void PDGammaAdjustDialog::PlaceEditor() {
    HWND placeholder = GetDlgItem(hwnd_, fine_ids::kEditor);
    RECT screen{};
    GetWindowRect(placeholder, &screen);
    // A placeholder from 100 to 400 gives (100 + 400 - 256) / 2 = 122, which leaves 22 pixels on
    // either side.
    POINT corner{(screen.left + screen.right - kCurveAreaSize) / 2,
                 (screen.top + screen.bottom - kCurveAreaSize) / 2};
    ScreenToClient(hwnd_, &corner);
    MoveWindow(placeholder, corner.x, corner.y, kCurveAreaSize, kCurveAreaSize, false);
    // The editor gets the client corner the placeholder was moved to, so a click at corner.x + 10
    // is input level 10.
    editor_.SetArea(CurveArea{corner.x, corner.y});
}

BOOL PDGammaAdjustDialog::DataExchange(BOOL save) {
    if (save) {
        editor_.SetFineOn(IsDlgButtonChecked(hwnd_, fine_ids::kAdjust) == BST_CHECKED);
        editor_.SetEachColor(IsDlgButtonChecked(hwnd_, fine_ids::kEachColor) == BST_CHECKED);
    } else {
        CheckDlgButton(hwnd_, fine_ids::kAdjust, editor_.FineOn() ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd_, fine_ids::kEachColor,
                       editor_.EachColor() ? BST_CHECKED : BST_UNCHECKED);
        SendToControl(hwnd_, fine_ids::kChannelList, CB_SETCURSEL,
                      static_cast<WPARAM>(editor_.CurrentChannel()), 0);
        // The switches keep their values here, but the setters also carry them to the work block
        // that the strips and tables follow.
        editor_.SetFineOn(editor_.FineOn());
        editor_.SetEachColor(editor_.EachColor());
    }
    Enable();
    return 1;
}

void PDGammaAdjustDialog::Enable() {
    bool on = editor_.FineOn();
    HWND list = GetDlgItem(hwnd_, fine_ids::kChannelList);
    bool listOn = on && editor_.EachColor();
    // The focus leaves the list before it is disabled, because a disabled window that keeps the
    // focus leaves the keyboard without effect.
    if (!listOn && GetFocus(hwnd_) == list) SetFocus(GetDlgItem(hwnd_, fine_ids::kEachColor));
    EnableWindow(GetDlgItem(hwnd_, fine_ids::kEachColor), on);
    EnableWindow(list, listOn);
    EnableWindow(GetDlgItem(hwnd_, fine_ids::kEditor), on);
    EnableWindow(GetDlgItem(hwnd_, fine_ids::kDefaults), on);
}

BOOL PDGammaAdjustDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    int id = LoWord(wParam);
    WORD code = HiWord(wParam);
    if (id == fine_ids::kAdjust && code == BN_CLICKED) {
        bool was = editor_.FineOn();
        DataExchange(1);
        if (editor_.FineOn() != was) InvalidateEditorAndStrips();
        return 1;
    }
    if (id == fine_ids::kEachColor && code == BN_CLICKED) {
        bool was = editor_.EachColor();
        DataExchange(1);
        if (editor_.EachColor() != was) RebuildChannelList();
        return 1;
    }
    if (id == fine_ids::kChannelList && code == CBN_SELCHANGE) {
        ChangeChannel();
        return 1;
    }
    if (id == fine_ids::kDefaults && code == BN_CLICKED) {
        Defaults();
        return 1;
    }
    return PDDialog::OnCommand(wParam, lParam);
}

// "All Color" is listed only while one curve serves all colours. The
// selection change posted at the end runs the channel change.
void PDGammaAdjustDialog::RebuildChannelList() {
    HWND list = GetDlgItem(hwnd_, fine_ids::kChannelList);
    if (editor_.EachColor()) {
        SendMessageW(list, CB_DELETESTRING, kFineChannelAll, 0);
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(editor_.ShownChannel()), 0);
    } else {
        // Three rows mean that "All Color" is missing. Without the test, Defaults would add it a
        // second time when one curve was already in use.
        if (SendMessageW(list, CB_GETCOUNT, 0, 0) == kColourChannels) {
            AddChannelName(list, kFineChannelAll, kFineChannelAll);
        }
        SendMessageW(list, CB_SETCURSEL, kFineChannelAll, 0);
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE of its own. The posted one runs after the current
    // handler has finished.
    PostMessageW(hwnd_, WM_COMMAND, MakeWParam(fine_ids::kChannelList, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

void PDGammaAdjustDialog::ChangeChannel() {
    // The boxes are read first because ChooseChannel depends on whether each colour has its own
    // curve. The exchange back then selects the channel the editor really uses, so an ignored row
    // does not stay selected.
    DataExchange(1);
    auto selection = SendToControl(hwnd_, fine_ids::kChannelList, CB_GETCURSEL, 0, 0);
    editor_.ChooseChannel(static_cast<int>(selection));
    DataExchange(0);
    ShowReadout(nullptr);
    InvalidateEditorAndStrips();
}

// Defaults also switch the fine curves on.
void PDGammaAdjustDialog::Defaults() {
    fine = editor_.Defaults();
    ShowReadout(nullptr);
    // The boxes must show the defaults before the posted selection change arrives, since
    // ChangeChannel starts by reading them back into the editor.
    DataExchange(0);
    RebuildChannelList();
    InvalidateEditorAndStrips();
}

void PDGammaAdjustDialog::OnOK() {
    editor_.Store(fine);
    PDDialog::OnOK();
}

void PDGammaAdjustDialog::ShowReadout(const CurveReadout* readout) {
    std::u16string input = u"-";
    std::u16string output = u"-";
    if (readout) {
        input = Utf8ToUtf16(std::to_string(readout->input));
        output = Utf8ToUtf16(std::to_string(readout->output));
    }
    SetDlgItemTextW(hwnd_, fine_ids::kInputValue, input.c_str());
    SetDlgItemTextW(hwnd_, fine_ids::kOutputValue, output.c_str());
}

void PDGammaAdjustDialog::InvalidateEditorAndStrips() {
    const CurveArea& area = editor_.Area();
    // One pixel more on each side than the drawing area: a left edge of 20 gives 19 to 277. The
    // editor needs no erasing, as Draw paints its background.
    RECT editor{area.left - 1, area.top - 1, area.Right() + 1, area.Bottom() + 1};
    InvalidateRect(hwnd_, &editor, false);
    RECT strips = StripsRectangle(strips_);
    InvalidateRect(hwnd_, &strips, false);
}

void PDGammaAdjustDialog::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd_, &paint);
    Draw(dc, true);
    EndPaint(hwnd_, &paint);
}

// During a press or a drag the editor is drawn at once on the hwnd_; drawn
// whole over its white background, it gives the picture that erasing the old
// curve and drawing the new one would.
void PDGammaAdjustDialog::Redraw() {
    HDC dc = GetDC(hwnd_);
    Draw(dc, true);
    ReleaseDC(hwnd_, dc);
}

void PDGammaAdjustDialog::Draw(HDC dc, bool background) {
    DrawCurveEditor(dc, editor_, curves_, background);
    DrawPreviewStrips(dc, UiModule(), strips_, curves_, StripCurves::Fine);
}

LRESULT PDGammaAdjustDialog::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The coordinates are signed 16-bit values. With the mouse captured the pointer can be left of
    // or above the dialog, where 0xFFFB has to mean -5 and not 65531.
    int x = static_cast<SHORT>(LoWord(static_cast<WPARAM>(lParam)));
    int y = static_cast<SHORT>(HiWord(static_cast<WPARAM>(lParam)));
    switch (message) {
        case WM_LBUTTONDOWN:
            OnLButtonDown(x, y);
            return 1;
        case WM_MOUSEMOVE:
            OnMouseMove(x, y);
            return 1;
        case WM_LBUTTONUP:
            OnLButtonUp(x, y);
            return 1;
        default:
            return PDDialog::WindowProc(hwnd, message, wParam, lParam);
    }
}

void PDGammaAdjustDialog::OnLButtonDown(int x, int y) {
    std::optional<CurveReadout> readout = editor_.Press(x, y);
    if (!readout) return;
    // The capture keeps moves and the button release coming when the pointer leaves the dialog. It
    // is taken after the press is accepted, so a rejected press leaves nothing to release.
    SetCapture(hwnd_);
    Redraw();
    ShowReadout(&*readout);
}

void PDGammaAdjustDialog::OnMouseMove(int x, int y) {
    std::optional<CurveReadout> readout = editor_.Drag(x, y);
    if (!readout) return;
    Redraw();
    ShowReadout(&*readout);
}

void PDGammaAdjustDialog::OnLButtonUp(int, int) {
    // Release returns false when no drag was going on, so a stray button-up leaves the capture
    // alone.
    if (editor_.Release()) ReleaseCapture();
}
