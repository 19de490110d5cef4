/*
 * Answers a message box through the host's callback or else by building a dialog template in
 * memory and running it modally. The callback sees the request first; when none is set, or it
 * returns 0, the text is measured, the items are laid out around it and MessageBoxDialog runs
 * until a button ends it. The callback is shared between threads and guarded by answerLock. The
 * low bits of the type choose the buttons, and the same bits decide what Escape does.
 */
#include "platform/window/message_box.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window/modal_dialog.h"
#include "platform/window/ui_trace.h"

namespace {

constexpr UINT kButtonsMask = 0x0F;
constexpr UINT kIconMask = 0xF0;
constexpr WORD kTextId = 0xFFFF;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kMargin = 7;

std::mutex answerLock;
MessageBoxAnswer hostAnswer;

struct ButtonSpec {
    int id;
    const char16_t* english;
    const char16_t* japanese;
};

std::vector<ButtonSpec> ButtonsOf(UINT type) {
    switch (type & kButtonsMask) {
        case MB_OKCANCEL:
            return {{IDOK, u"OK", u"OK"}, {IDCANCEL, u"Cancel", u"キャンセル"}};
        case MB_YESNO:
            return {{IDYES, u"&Yes", u"はい(&Y)"}, {IDNO, u"&No", u"いいえ(&N)"}};
        default:
            return {{IDOK, u"OK", u"OK"}};
    }
}

const char* ButtonsName(UINT type) {
    switch (type & kButtonsMask) {
        case MB_OKCANCEL:
            return "okcancel";
        case MB_YESNO:
            return "yesno";
        default:
            return "ok";
    }
}

const char* IconName(UINT type) {
    switch (type & kIconMask) {
        case MB_ICONSTOP:
            return "stop";
        case MB_ICONQUESTION:
            return "question";
        case MB_ICONINFORMATION:
            return "information";
        default:
            return "none";
    }
}

class MessageBoxDialog : public ModalDialog {
  public:
    MessageBoxDialog(HWND owner, UINT type) : ModalDialog(0, owner), type_(type) {}

  protected:
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override {
        // Escape or a close: only a box with a Cancel or only an OK button ends.
        UINT buttons = type_ & kButtonsMask;
        if (buttons == MB_OKCANCEL) EndDialog(IDCANCEL);
        if (buttons == MB_OK) EndDialog(IDOK);
    }
    // OK and Cancel never arrive here, because ModalDialog::WindowProc sends them to OnOK and
    // OnCancel.
    void OnCommand(WORD id, WORD) override {
        if (id == IDYES || id == IDNO) EndDialog(id);
    }

  private:
    UINT type_;
};

// Counts UTF-16 units, not pixels, and a line feed belongs to no line: "ab\ncde" returns 3 with
// `lines` 2, while an empty text returns 0 with `lines` 1.
int LongestLine(const std::u16string& text, int& lines) {
    int longest = 0, current = 0;
    lines = 1;
    for (char16_t c : text) {
        if (c == u'\n') {
            ++lines;
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    return longest;
}

}  // namespace

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
    std::lock_guard guard(answerLock);
    hostAnswer = std::move(answer);
}

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"Error", type};
    if (UiTraceEnabled()) {
        UiTrace("messagebox caption=" + UiTraceQuote(request.caption) +
                " text=" + UiTraceQuote(request.text) + " buttons=" + ButtonsName(type) +
                " icon=" + IconName(type));
    }
    // The callback is copied under the lock but called after its release, so it may itself call
    // SetMessageBoxAnswer or open another box without locking the mutex twice on one thread.
    MessageBoxAnswer answer;
    {
        std::lock_guard guard(answerLock);
        answer = hostAnswer;
    }
    int result = answer ? answer(request) : 0;
    if (result == 0) {
        bool japanese = UserInterfaceLanguage() == kLangJapanese;
        int lines = 1;
        int columns = LongestLine(request.text, lines);
        auto buttons = ButtonsOf(type);
        auto count = static_cast<short>(buttons.size());
        // Estimates 4 dialog units a character within 60 to 400: 10 columns get 60, 50 columns get
        // 200.
        short textWidth = static_cast<short>(std::clamp(columns * 4, 60, 400));
        short width = static_cast<short>(
            std::max<int>(textWidth, count * (kButtonWidth + kMargin)) + 2 * kMargin);
        short textHeight = static_cast<short>(std::clamp(lines, 1, 40) * 8);
        std::vector<DialogItemTemplate> items;
        items.push_back({WS_VISIBLE, kMargin, kMargin, textWidth, textHeight, kTextId, u"STATIC",
                         request.text.c_str()});
        short y = static_cast<short>(2 * kMargin + textHeight);
        // Aligns the button row to the right. With two buttons and a text width of 60 the box is
        // 114 + 14 = 128 wide, so the buttons start at 14 and 71 and the last ends at 121, one
        // margin from the edge.
        short x = static_cast<short>(width - count * (kButtonWidth + kMargin));
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            items.push_back({style, static_cast<short>(x + i * (kButtonWidth + kMargin)), y,
                             kButtonWidth, kButtonHeight, static_cast<WORD>(buttons[i].id),
                             u"BUTTON", japanese ? buttons[i].japanese : buttons[i].english});
        }
        DialogTemplate dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
                              0,
                              0,
                              width,
                              static_cast<short>(y + kButtonHeight + kMargin),
                              request.caption.c_str(),
                              japanese ? u"ＭＳ Ｐゴシック" : u"MS Shell Dlg",
                              9,
                              items.data(),
                              static_cast<WORD>(items.size())};
        // An owner that is no window is replaced by null, so the dialog then has nothing to
        // disable.
        MessageBoxDialog box(IsWindow(owner) ? owner : nullptr, type);
        result = box.DoModalIndirect(dialog);
        // A dialog that could not be made gives -1, which callers see as 0, a value no button has.
        if (result < 0) result = 0;
    }
    if (UiTraceEnabled()) UiTrace("messagebox answer=" + std::to_string(result));
    return result;
}
