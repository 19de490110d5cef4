/*
 * Shows a printer status as text and a button, and turns a press into a signal for the poller.
 * Statuses arrive as messages in WindowProc; ShowStatus maps the code to a string, formats the
 * detail into it and updates only the controls whose content changed, judged by the last code,
 * detail and button type. OnCancel hides the window and sets a flag that makes ShowStatus refuse
 * statuses until WM_MSGDLG_REARM clears it.
 */
#include "monitor/msg_dlg.h"

#include <cstdint>

#include "monitor/monitor_resources.h"
#include "monitor/status_codes.h"
#include "monitor/status_text.h"
#include "platform/window/string_resource.h"

namespace {

// A string that is not in the table gives empty text, not an error.
std::u16string LoadText(DWORD id) {
    return LoadStringW(InstanceModule(), id, UserInterfaceLanguage()).value_or(u"");
}

// The width counts the minus sign. Zeros go between sign and digits, spaces in front of the sign:
// -5 with width 4 becomes "-005" or "  -5".
std::u16string FormatNumber(DWORD value, char16_t conversion, bool zero, std::size_t width) {
    bool negative = conversion == u'd' && static_cast<INT>(value) < 0;
    // Widened to 64 bits before negating, since -2147483648 has no positive counterpart in 32
    // bits.
    std::uint64_t magnitude =
        negative ? -static_cast<std::int64_t>(static_cast<INT>(value)) : value;
    unsigned base = conversion == u'X' || conversion == u'x' ? 16 : 10;
    const char* digits = conversion == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    std::u16string number;
    // The body runs once even for 0, which therefore gives the digit "0".
    do {
        number.insert(number.begin(), static_cast<char16_t>(digits[magnitude % base]));
        magnitude /= base;
    } while (magnitude);
    std::size_t length = number.size() + (negative ? 1 : 0);
    std::size_t pad = width > length ? width - length : 0;
    if (zero) number.insert(0, pad, u'0');
    if (negative) number.insert(number.begin(), u'-');
    if (!zero) number.insert(0, pad, u' ');
    return number;
}

}  // namespace

std::u16string FormatStatusText(const std::u16string& format, DWORD detail) {
    // The texts are printf formats with one unsigned 32-bit argument: the
    // first field ("%06X", or any of d, u, x, X with flag 0 and a width)
    // takes it, "%%" is a percent sign, anything else stays as written.
    std::u16string text;
    bool used = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            text += format[i];
            continue;
        }
        if (format[i + 1] == u'%') {
            text += u'%';
            ++i;
            continue;
        }
        // With "%06X" and detail 0x1A2B, zero becomes true, width 6 and conversion X, which gives
        // "001A2B".
        std::size_t j = i + 1;
        bool zero = format[j] == u'0';
        if (zero) ++j;
        std::size_t width = 0;
        // The limit is tested before a digit is added, so the width cannot pass 639 (63, then a
        // 9). A digit after that is taken as the conversion, and the field stays as written.
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9' && width < 64) {
            width = width * 10 + static_cast<std::size_t>(format[j++] - u'0');
        }
        char16_t conversion = j < format.size() ? format[j] : u'\0';
        if (used || (conversion != u'X' && conversion != u'x' && conversion != u'u' &&
                     conversion != u'd')) {
            // Only the percent sign is copied; the loop then goes over the rest of the field
            // character by character.
            text += format[i];
            continue;
        }
        text += FormatNumber(detail, conversion, zero, width);
        used = true;
        // Leaves i on the conversion letter, which the loop's own increment steps past.
        i = j;
    }
    return text;
}

bool CMsgDlg::Create(HWND parent) {
    return DialogWindow::Create(IDD_MSGDLG, parent);
}

BOOL CMsgDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    HICON icon = LoadIconW(InstanceModule(), IDI_MSGDLG);
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    PlaceWindow();
    return kTrue;
}

// A 400 by 200 dialog on a 1920 by 1080 screen goes to x = 760 - 10 = 750 and y = 440 - 10 = 430.
void CMsgDlg::PlaceWindow() {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return;
    int w = r.right - r.left;
    int h = r.bottom - r.top;
    // Ten pixels left of and above the centre; the divisions truncate toward 0.
    MoveWindow(hwnd_, (width - w) / 2 - 10, (height - h) / 2 - 10, w, h, true);
}

// Hides the window without destroying it, so the poller's handle stays good for the next status.
// It sets no press flag, which lets WM_MSGDLG_HIDE share it.
void CMsgDlg::OnOK() {
    ShowWindow(hwnd_, SW_HIDE);
}

// The dialog has one button, IDCANCEL, whatever its caption, so a press on "OK" is reported
// through the cancel event too.
void CMsgDlg::OnCancel() {
    ShowWindow(hwnd_, SW_HIDE);
    buttonPressed_ = 1;
    if (cancelEvent_) cancelEvent_->Set();
}

LRESULT CMsgDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MSGDLG_SHOW:
            // The status belongs to the sender and is read only during this call, so the message
            // has to be sent, not posted.
            if (!wParam) return 0;
            return ShowStatus(*reinterpret_cast<const BidiStatus*>(wParam));
        case WM_MSGDLG_HIDE:
            OnOK();
            return 0;
        case WM_MSGDLG_REARM:
            buttonPressed_ = 0;
            return 0;
        default:
            return DialogWindow::WindowProc(message, wParam, lParam);
    }
}

LRESULT CMsgDlg::ShowStatus(const BidiStatus& status) {
    // Without the press flag, the next poll would bring back the window the user has just
    // dismissed.
    if (!hwnd_ || buttonPressed_) return 0;
    // Comparisons below use the mapped code: 2027 and 2030 both become 2023, so with equal details
    // they count as one message.
    const int code = MessageCode(status.ErrorCode);
    if (HidesPopup(code)) {
        // The last-shown values stay, as the controls still hold that content; the same status
        // later only needs the window shown again.
        ShowWindow(hwnd_, SW_HIDE);
        return 0;
    }
    bool changed = false;
    if (code != lastCode_ || status.ErrorCodeDetail != lastDetail_) {
        std::u16string text = FormatStatusText(LoadText(static_cast<DWORD>(code)),
                                               static_cast<DWORD>(status.ErrorCodeDetail));
        SetDlgItemTextW(hwnd_, IDC_STATUS_TEXT, text.c_str());
        lastCode_ = code;
        lastDetail_ = status.ErrorCodeDetail;
        changed = true;
    }
    if (status.ShowButtonType != lastButtonType_) {
        SetButtonType(status.ShowButtonType);
        lastButtonType_ = status.ShowButtonType;
        changed = true;
    }
    // A visible window is raised only for a change, so repeated statuses do not keep pulling it to
    // the front.
    if (!IsWindowVisible(hwnd_)) {
        ShowWindow(hwnd_, SW_SHOWNORMAL);
    } else if (!changed) {
        return 1;
    }
    UpdateWindow(hwnd_);
    // To the front without staying topmost.
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return 1;
}

void CMsgDlg::SetButtonType(INT type) {
    HWND button = GetDlgItem(hwnd_, IDCANCEL);
    if (Is(type, ButtonType::None)) {
        EnableWindow(button, false);
        ShowWindow(button, SW_HIDE);
        return;
    }
    std::u16string caption;
    if (Is(type, ButtonType::Ok)) caption = LoadText(IDS_BUTTON_OK);
    if (Is(type, ButtonType::Cancel)) caption = LoadText(IDS_BUTTON_CANCEL);
    SetWindowTextW(button, caption.c_str());
    EnableWindow(button, true);
    ShowWindow(button, SW_SHOW);
    // A nonzero lParam makes wParam the handle of the control to focus. It follows EnableWindow
    // because a disabled button cannot take the focus.
    SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), 1);
}
