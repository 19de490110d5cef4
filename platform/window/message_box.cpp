/*
 * Shows a modal notice or question and returns the ID of the button that ended it. MessageBoxW
 * gathers its arguments into a request and first offers it to the host's answer function. When
 * that gives 0, LayOut turns the request into dialog items, which a MessageBoxDialog runs until
 * one of its handlers calls EndDialog. The layout and the template hold pointers into the request,
 * so the request has to outlive the modal run. One host function serves the whole program, guarded
 * by answerLock.
 */
#include "platform/window/message_box.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/window/common_controls.h"
#include "platform/window/dialog_font.h"
#include "platform/window/modal_dialog.h"
#include "platform/window/system_icons.h"
#include "platform/window/ui_trace.h"

namespace {

// The type packs both choices: 0x31 gives 0x01 (OK and Cancel) under this mask and 0x30 (the
// warning icon) under the next.
constexpr UINT kButtonsMask = 0x0F;
constexpr UINT kIconMask = 0xF0;
constexpr WORD kTextId = 0xFFFF;
constexpr WORD kIconId = 0xFFFE;
// Layout in dialog units of the box's 9-point font.
constexpr WORD kPointSize = 9;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kButtonGap = 4;
constexpr short kMargin = 7;
constexpr short kIconGap = 7;
// A pixel beside the measured text, for the rounding of where glyphs fall.
constexpr int kTextSlack = 2;
constexpr int kIconPixels = 32;

std::mutex answerLock;
MessageBoxAnswer hostAnswer;

struct ButtonSpec {
    int id;
    const char16_t* english;
    const char16_t* japanese;
};

// The first entry becomes the default button in LayOut; a button type without a case here gets a
// lone OK.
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
        case MB_ICONWARNING:
            return "warning";
        case MB_ICONINFORMATION:
            return "information";
        default:
            return "none";
    }
}

// The system icon a box's type shows, as an icon static names it (null:
// none).
const char16_t* IconOf(UINT type) {
    // The names below spell the icon numbers as text, which the compiler can't check against the
    // IDI constants; this stops the build if the first or last number differs.
    static_assert(IDI_HAND == 32513 && IDI_ASTERISK == 32516);
    switch (type & kIconMask) {
        case MB_ICONSTOP:
            return u"#32513";
        case MB_ICONQUESTION:
            return u"#32514";
        case MB_ICONWARNING:
            return u"#32515";
        case MB_ICONINFORMATION:
            return u"#32516";
        default:
            return nullptr;
    }
}

class MessageBoxDialog : public ModalDialog {
  public:
    MessageBoxDialog(HWND owner, UINT type) : ModalDialog(0, owner), owner_(owner), type_(type) {}

  protected:
    // The box opens centred on its owner's window (the screen without one),
    // and on the screen.
    BOOL OnInitDialog() override {
        ModalDialog::OnInitDialog();
        // The owner may be a control inside a window, so the climb goes on to a window that isn't
        // a child.
        HWND top = owner_;
        while (top && (GetWindowStyle(top) & WS_CHILD) && GetParent(top)) top = GetParent(top);
        RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (top) GetWindowRect(top, &area);
        RECT box;
        GetWindowRect(hwnd_, &box);
        int width = box.right - box.left, height = box.bottom - box.top;
        // Half the spare width goes on each side: a box of 300 over an area from 100 to 900 starts
        // at 100 + (800 - 300) / 2 = 350.
        int x = area.left + (area.right - area.left - width) / 2;
        int y = area.top + (area.bottom - area.top - height) / 2;
        // The inner max keeps the upper bound from going below 0, which std::clamp doesn't allow;
        // a box wider than the screen then starts at 0.
        x = std::clamp(x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
        y = std::clamp(y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));
        MoveWindow(hwnd_, x, y, width, height, false);
        // True lets ModalDialog put the focus on the first tab stop. That is the first button, as
        // the icon and the text have no WS_TABSTOP.
        return kTrue;
    }
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override {
        // Escape or a close: only a box with a Cancel or only an OK button ends.
        UINT buttons = type_ & kButtonsMask;
        if (buttons == MB_OKCANCEL) EndDialog(IDCANCEL);
        if (buttons == MB_OK) EndDialog(IDOK);
    }
    void OnCommand(WORD id, WORD) override {
        if (id == IDYES || id == IDNO) EndDialog(id);
    }

  private:
    HWND owner_;
    UINT type_;
};

// Pixels as dialog units of the box's font, rounded up.
short UnitsAcross(int pixels) {
    // Four units span base.x pixels. With a base.x of 6, 32 pixels give (128 + 5) / 6 = 22 units,
    // which cover 33 pixels; rounding down would cut the content.
    DialogBaseUnits base = BaseUnitsForPointSize(kPointSize);
    return static_cast<short>((pixels * 4 + base.x - 1) / base.x);
}
short UnitsDown(int pixels) {
    DialogBaseUnits base = BaseUnitsForPointSize(kPointSize);
    return static_cast<short>((pixels * 8 + base.y - 1) / base.y);
}

// The box's template: the icon, the text as wide as it is drawn and as high
// as its lines, and the buttons centred below them.
struct BoxLayout {
    std::vector<DialogItemTemplate> items;
    short width = 0;
    short height = 0;
};

BoxLayout LayOut(const MessageBoxRequest& request, bool japanese) {
    BoxLayout layout;
    const char16_t* icon = IconOf(request.type);
    TextExtent extent = MeasureDialogText(request.text, kPointSize);
    int widest = GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
    short textWidth = UnitsAcross(std::min(extent.width + kTextSlack, widest));
    short textHeight = UnitsDown(std::max(1, extent.lines) * BaseUnitsForPointSize(kPointSize).y);
    short iconWidth = icon ? UnitsAcross(kIconPixels) : 0;
    short iconHeight = icon ? UnitsDown(kIconPixels) : 0;
    short textX = static_cast<short>(kMargin + (icon ? iconWidth + kIconGap : 0));
    // A text lower than the icon is centred beside it: heights of 20 and 8 give 7 + 6 = 13. A
    // taller text starts at the margin.
    short textY = static_cast<short>(kMargin + std::max(0, (iconHeight - textHeight) / 2));
    if (icon) {
        layout.items.push_back({WS_VISIBLE | SS_ICON, kMargin, kMargin, iconWidth, iconHeight,
                                kIconId, u"STATIC", icon});
    }
    layout.items.push_back({WS_VISIBLE, textX, textY, textWidth, textHeight, kTextId, u"STATIC",
                            request.text.c_str()});
    auto buttons = ButtonsOf(request.type);
    auto count = static_cast<short>(buttons.size());
    auto buttonsWidth = static_cast<short>(count * kButtonWidth + (count - 1) * kButtonGap);
    // The wider of the text row and the button row decides: two buttons need 2 * 50 + 4 = 104, so
    // their box is at least 118 wide.
    layout.width =
        static_cast<short>(std::max<int>(textX + textWidth + kMargin, buttonsWidth + 2 * kMargin));
    auto buttonsY = static_cast<short>(
        kMargin + std::max<int>(iconHeight, textY - kMargin + textHeight) + kMargin);
    auto x = static_cast<short>((layout.width - buttonsWidth) / 2);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        DWORD style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        layout.items.push_back({style, static_cast<short>(x + i * (kButtonWidth + kButtonGap)),
                                buttonsY, kButtonWidth, kButtonHeight,
                                static_cast<WORD>(buttons[i].id), u"BUTTON",
                                japanese ? buttons[i].japanese : buttons[i].english});
    }
    layout.height = static_cast<short>(buttonsY + kButtonHeight + kMargin);
    return layout;
}

}  // namespace

void SetMessageBoxAnswer(MessageBoxAnswer answer) {
    std::lock_guard guard(answerLock);
    // An empty function brings the shown box back, since MessageBoxW then takes the answer as 0.
    hostAnswer = std::move(answer);
}

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    MessageBoxRequest request{owner, text ? text : u"", caption ? caption : u"Error", type};
    if (UiTraceEnabled()) {
        UiTrace("messagebox caption=" + UiTraceQuote(request.caption) +
                " text=" + UiTraceQuote(request.text) + " buttons=" + ButtonsName(type) +
                " icon=" + IconName(type));
    }
    MessageBoxAnswer answer;
    {
        std::lock_guard guard(answerLock);
        // Copied so that the lock is free while the host's function runs; that function may then
        // open a box or call SetMessageBoxAnswer without blocking on answerLock.
        answer = hostAnswer;
    }
    int result = answer ? answer(request) : 0;
    if (result == 0) {
        bool japanese = UserInterfaceLanguage() == kLangJapanese;
        BoxLayout layout = LayOut(request, japanese);
        DialogTemplate dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
                              0,
                              0,
                              layout.width,
                              layout.height,
                              request.caption.c_str(),
                              japanese ? u"ＭＳ Ｐゴシック" : u"MS Shell Dlg",
                              kPointSize,
                              layout.items.data(),
                              static_cast<WORD>(layout.items.size())};
        MessageBoxDialog box(IsWindow(owner) ? owner : nullptr, type);
        result = box.DoModalIndirect(dialog);
        // A box that could not be made gives -1, which callers get as 0, an ID that no button has.
        if (result < 0) result = 0;
    }
    if (UiTraceEnabled()) UiTrace("messagebox answer=" + std::to_string(result));
    return result;
}
