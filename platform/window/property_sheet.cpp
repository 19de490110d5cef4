/*
 * Runs a set of dialog pages behind a tab strip in one modal dialog with OK, Cancel and an
 * optional Apply. PropertySheetW takes over the page handles and finds their templates, Run sizes
 * the sheet to the largest page and starts the modal loop, and Activate makes a page's window the
 * first time it is shown. A change of tab, OK and Apply first ask the current page through
 * LeaveCurrent, which may refuse; OK and Apply then go on to ApplyAll. current_ and the tab
 * strip's selection have to be kept in step.
 */
#include "platform/window/property_sheet.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/common_controls.h"
#include "platform/window/dialog_keys.h"
#include "platform/window/keyboard.h"
#include "platform/window/modal_dialog.h"
#include "platform/window/ui_trace.h"

// What a page handle points to: a copy of the caller's record, whose title and template pointers
// still refer to the caller's data.
struct PropertySheetPage {
    PROPSHEETPAGEW record;
};

namespace {

// Layout of the sheet, in dialog units of its 8-point font.
constexpr short kMargin = 7;
constexpr short kTabHeaderHeight = 14;
constexpr short kTabBorder = 2;
constexpr short kButtonWidth = 50;
constexpr short kButtonHeight = 14;
constexpr short kButtonGap = 4;
constexpr WORD kSheetPointSize = 8;

const DialogTemplate* PageTemplate(const PROPSHEETPAGEW& page) {
    // With PSP_DLGINDIRECT the record carries the template itself; otherwise it is looked up in
    // the page's module. A null result makes PropertySheetW fail.
    if (page.dwFlags & PSP_DLGINDIRECT) return page.pResource;
    return FindDialogTemplate(page.hInstance, static_cast<DWORD>(page.templateId),
                              UserInterfaceLanguage());
}

// A page's size in the sheet's dialog units (rounded up).
SIZEL PageSizeInSheetUnits(const DialogTemplate& page) {
    // A page may use another font than the sheet, so its size goes through pixels. A page 300
    // pixels wide, with a sheet base.x of 6, gives (1200 + 5) / 6 = 200 units.
    RECT pixels = DialogUnitsToPixels(page, 0, 0, page.cx, page.cy);
    DialogBaseUnits base = BaseUnitsForPointSize(kSheetPointSize);
    return {(pixels.right * 4 + base.x - 1) / base.x, (pixels.bottom * 8 + base.y - 1) / base.y};
}

struct SheetPage {
    HPROPSHEETPAGE handle;
    const DialogTemplate* dialog;
    // Null until Activate first shows the page; NotifyPage skips a page without a window.
    HWND hwnd = nullptr;
};

class PropertySheetDialog : public ModalDialog {
  public:
    PropertySheetDialog(const PROPSHEETHEADERW& header, std::vector<SheetPage> pages)
        : ModalDialog(0, IsWindow(header.hwndParent) ? header.hwndParent : nullptr),
          header_(header),
          pages_(std::move(pages)) {}

    int Run();
    BOOL PreTranslateMessage(MSG& message) override;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnCommand(WORD id, WORD code) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    LRESULT NotifyPage(std::size_t index, UINT code, LPARAM lParam = 0);
    bool Activate(std::size_t index);
    bool LeaveCurrent();
    bool ApplyAll(bool closing);
    HWND Tab() const { return GetDlgItem(hwnd_, kSheetTabId); }
    RECT PageArea() const;

    PROPSHEETHEADERW header_;
    std::vector<SheetPage> pages_;
    std::size_t current_ = 0;
    bool active_ = false;
    // The items and the caption are members because the template given to the modal loop points
    // into them.
    std::vector<DialogItemTemplate> items_;
    std::u16string caption_;
    // Separate from ModalDialog's private result_: EndDialog stores the button's ID there, while
    // Run returns this one, 1 after OK and 0 otherwise.
    int result_ = 0;
};

RECT PropertySheetDialog::PageArea() const {
    RECT tab{};
    GetWindowRect(Tab(), &tab);
    POINT origin{tab.left, tab.top};
    ScreenToClient(hwnd_, &origin);
    DialogTemplate sheet{};
    sheet.pointSize = kSheetPointSize;
    // Just the offsets of this conversion are needed, so the size is 0; the left inset serves for
    // the right and bottom edges too.
    RECT inset = DialogUnitsToPixels(sheet, kTabBorder, kTabHeaderHeight, 0, 0);
    return {origin.x + inset.left, origin.y + inset.top,
            origin.x + (tab.right - tab.left) - inset.left,
            origin.y + (tab.bottom - tab.top) - inset.left};
}

int PropertySheetDialog::Run() {
    short pageWidth = 0, pageHeight = 0;
    for (const SheetPage& page : pages_) {
        SIZEL size = PageSizeInSheetUnits(*page.dialog);
        pageWidth = std::max(pageWidth, static_cast<short>(size.cx));
        pageHeight = std::max(pageHeight, static_cast<short>(size.cy));
    }
    auto tabWidth = static_cast<short>(pageWidth + 2 * kTabBorder);
    auto tabHeight = static_cast<short>(pageHeight + kTabHeaderHeight + kTabBorder);
    // The button row may be wider than the pages: it sets a minimum of 3 * 54 + 7 = 169 units,
    // even without Apply. Pages 200 wide need 200 + 4 + 14 = 218.
    auto width = static_cast<short>(
        std::max<int>(tabWidth + 2 * kMargin, 3 * (kButtonWidth + kButtonGap) + kMargin));
    auto buttonsTop = static_cast<short>(kMargin + tabHeight + kMargin);
    auto height = static_cast<short>(buttonsTop + kButtonHeight + kMargin);
    bool japanese = UserInterfaceLanguage() == kLangJapanese;
    struct ButtonSpec {
        int id;
        const char16_t* english;
        const char16_t* japanese;
        DWORD style;
    };
    const ButtonSpec buttons[] = {
        {IDOK, u"OK", u"OK", BS_DEFPUSHBUTTON},
        {IDCANCEL, u"Cancel", u"キャンセル", BS_PUSHBUTTON},
        {kSheetApplyId, u"&Apply", u"適用(&A)", BS_PUSHBUTTON | WS_DISABLED},
    };
    items_.push_back({WS_VISIBLE | WS_TABSTOP, kMargin, kMargin, tabWidth, tabHeight,
                      static_cast<WORD>(kSheetTabId), WC_TABCONTROL, u""});
    bool withApply = !(header_.dwFlags & PSH_NOAPPLYNOW);
    int count = withApply ? 3 : 2;
    for (int i = 0; i < count; ++i) {
        // Buttons are placed from the right edge: at a width of 218, three of them start at 53,
        // 107 and 161, and the last ends at 211, one margin from the edge.
        auto x = static_cast<short>(width - kMargin - (count - i) * (kButtonWidth + kButtonGap) +
                                    kButtonGap);
        items_.push_back({WS_VISIBLE | WS_TABSTOP | buttons[i].style, x, buttonsTop, kButtonWidth,
                          kButtonHeight, static_cast<WORD>(buttons[i].id), u"BUTTON",
                          japanese ? buttons[i].japanese : buttons[i].english});
    }
    caption_ = header_.pszCaption ? header_.pszCaption : u"";
    if (header_.dwFlags & PSH_PROPTITLE) caption_ += japanese ? u"のプロパティ" : u" Properties";
    DialogTemplate sheet{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
                         0,
                         0,
                         width,
                         height,
                         caption_.c_str(),
                         u"MS Shell Dlg",
                         kSheetPointSize,
                         items_.data(),
                         static_cast<WORD>(items_.size())};
    int ran = DoModalIndirect(sheet);
    // A quit message ends the loop without OnOK or OnCancel, so result_ is still 0 then.
    return ran < 0 ? -1 : result_;
}

BOOL PropertySheetDialog::OnInitDialog() {
    for (const SheetPage& page : pages_) {
        const PROPSHEETPAGEW& record = page.handle->record;
        const WCHAR* title = (record.dwFlags & PSP_USETITLE) && record.pszTitle
                                 ? record.pszTitle
                                 : page.dialog->caption;
        TCITEMW item{TCIF_TEXT, 0, 0, title ? title : u"", 0, -1, 0};
        // An index past the end appends, so the tabs keep the order of pages_ and a tab's index is
        // also its page's index.
        SendMessageW(Tab(), TCM_INSERTITEMW, pages_.size(), reinterpret_cast<LPARAM>(&item));
    }
    std::size_t start = header_.nStartPage < pages_.size() ? header_.nStartPage : 0;
    SendMessageW(Tab(), TCM_SETCURSEL, start, 0);
    Activate(start);
    // The keyboard starts on the page's first control.
    HWND first = GetNextDlgTabItem(pages_[start].hwnd, nullptr, false);
    FocusDialogControl(first ? first : Tab());
    return kFalse;
}

// Ctrl+Tab and Ctrl+PageDown go to the next page, with Shift (or PageUp) to
// the one before, as a choice of the tab would; the tab strip takes the focus.
BOOL PropertySheetDialog::PreTranslateMessage(MSG& message) {
    if (message.message != WM_KEYDOWN || GetKeyState(static_cast<int>(VK_CONTROL)) >= 0)
        return ModalDialog::PreTranslateMessage(message);
    bool backwards;
    if (message.wParam == VK_TAB) {
        backwards = GetKeyState(static_cast<int>(VK_SHIFT)) < 0;
    } else if (message.wParam == VK_NEXT || message.wParam == VK_PRIOR) {
        backwards = message.wParam == VK_PRIOR;
    } else {
        return ModalDialog::PreTranslateMessage(message);
    }
    std::size_t count = pages_.size();
    // Going back adds count - 1, because taking 1 from an unsigned 0 would wrap to a huge value:
    // with 3 pages, page 0 goes to (0 + 2) % 3 = 2.
    std::size_t next = (current_ + (backwards ? count - 1 : 1)) % count;
    SetFocus(Tab());
    SendMessageW(Tab(), WM_USER_TAB, next, 0);
    return kTrue;
}

LRESULT PropertySheetDialog::NotifyPage(std::size_t index, UINT code, LPARAM lParam) {
    HWND page = pages_[index].hwnd;
    if (!page) return 0;
    PSHNOTIFY notify{{hwnd_, 0, code}, lParam};
    // A dialog procedure answers through DWLP_MSGRESULT; clearing it keeps an earlier refusal from
    // being read as the answer to this notification.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

bool PropertySheetDialog::Activate(std::size_t index) {
    SheetPage& page = pages_[index];
    if (!page.hwnd) {
        DialogTemplate child = *page.dialog;
        // A page's template may describe a window of its own. As a child it loses its caption and
        // frame, and it stays hidden until it has been placed and has had PSN_SETACTIVE.
        child.style =
            (child.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD;
        page.hwnd = CreateDialogIndirectProcW(child, hwnd_, page.handle->record.pfnDlgProc,
                                              reinterpret_cast<LPARAM>(&page.handle->record),
                                              page.handle->record.hInstance);
        if (!page.hwnd) return false;
        // The page's controls follow the tab strip in the tab order.
        SetWindowPos(page.hwnd, Tab(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RECT area = PageArea();
        MoveWindow(page.hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   false);
    }
    // Set before the notification, so that a page which calls back into the sheet from
    // PSN_SETACTIVE finds itself current.
    current_ = index;
    active_ = true;
    // The page's answer is not used: the page is shown.
    NotifyPage(index, PSN_SETACTIVE);
    ShowWindow(page.hwnd, SW_SHOW);
    return true;
}

bool PropertySheetDialog::LeaveCurrent() {
    if (!active_) return true;
    // An answer other than 0 keeps the page, and the callers then go no further.
    if (NotifyPage(current_, PSN_KILLACTIVE) != 0) {
        if (UiTraceEnabled())
            UiTrace(
                "hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(pages_[current_].hwnd)) +
                " page stays");
        return false;
    }
    return true;
}

bool PropertySheetDialog::ApplyAll(bool closing) {
    // The first page that refuses ends the loop, but the pages before it have already been told to
    // apply. A page not shown so far has no window, answers 0 and counts as agreeing.
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        LRESULT answer = NotifyPage(i, PSN_APPLY, closing ? kTrue : kFalse);
        if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE) {
            // PSNRET_INVALID brings the refusing page to the front; PSNRET_INVALID_NOCHANGEPAGE
            // leaves the current page on show.
            if (answer == PSNRET_INVALID && i != current_) {
                ShowWindow(pages_[current_].hwnd, SW_HIDE);
                SendMessageW(Tab(), TCM_SETCURSEL, i, 0);
                Activate(i);
            }
            return false;
        }
    }
    // With every page agreed there is nothing left to apply, so the button stays disabled until
    // the next PSM_CHANGED. A sheet made with PSH_NOAPPLYNOW has no such button.
    if (HWND apply = GetDlgItem(hwnd_, kSheetApplyId)) EnableWindow(apply, false);
    return true;
}

void PropertySheetDialog::OnOK() {
    if (!LeaveCurrent() || !ApplyAll(true)) return;
    result_ = 1;
    EndDialog(IDOK);
}

void PropertySheetDialog::OnCancel() {
    for (std::size_t i = 0; i < pages_.size(); ++i) NotifyPage(i, PSN_RESET);
    result_ = 0;
    EndDialog(IDCANCEL);
}

void PropertySheetDialog::OnCommand(WORD id, WORD code) {
    if (id != kSheetApplyId || code != BN_CLICKED) return;
    if (LeaveCurrent()) ApplyAll(false);
}

LRESULT PropertySheetDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header || header->hwndFrom != Tab()) return 0;
            if (header->code == TCN_SELCHANGING) {
                LRESULT refuse = LeaveCurrent() ? 0 : 1;
                // Nonzero stops the tab change, so the strip stays on the page that refused to be
                // left.
                SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, refuse);
                return refuse;
            }
            if (header->code == TCN_SELCHANGE) {
                auto index = static_cast<std::size_t>(SendMessageW(Tab(), TCM_GETCURSEL, 0, 0));
                if (index < pages_.size() && index != current_) {
                    ShowWindow(pages_[current_].hwnd, SW_HIDE);
                    Activate(index);
                    // The page left has taken in what its controls show.
                    if (header_.pfnChanged && IsWindowEnabled(GetDlgItem(hwnd_, kSheetApplyId))) {
                        header_.pfnChanged(hwnd_, header_.changedContext);
                    }
                }
            }
            return 0;
        }
        case PSM_CHANGED:
            if (HWND apply = GetDlgItem(hwnd_, kSheetApplyId)) EnableWindow(apply, true);
            if (header_.pfnChanged) header_.pfnChanged(hwnd_, header_.changedContext);
            return 0;
        case PSM_PREVIEWAPPLY:
            // Unlike ApplyAll, this ignores the answers, switches no page and leaves the Apply
            // button as it is; the current page isn't asked through LeaveCurrent first.
            for (std::size_t i = 0; i < pages_.size(); ++i) NotifyPage(i, PSN_APPLY, kFalse);
            return 1;
        case PSM_UNCHANGED:
            return 0;
        case PSM_SETCURSEL:
            // LeaveCurrent comes last in the test, so the page gets PSN_KILLACTIVE only when there
            // is another page to go to.
            if (wParam < pages_.size() && wParam != current_ && LeaveCurrent()) {
                ShowWindow(pages_[current_].hwnd, SW_HIDE);
                SendMessageW(Tab(), TCM_SETCURSEL, wParam, 0);
                Activate(wParam);
                return 1;
            }
            return 0;
        default:
            return ModalDialog::WindowProc(message, wParam, lParam);
    }
}

}  // namespace

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
    // The size is checked first because the copy below reads a whole PROPSHEETPAGEW; a shorter
    // record would be read past its end.
    if (!page || page->dwSize < sizeof(PROPSHEETPAGEW) || !page->pfnDlgProc) return nullptr;
    auto made = std::make_unique<PropertySheetPage>(PropertySheetPage{*page});
    made->record.dwSize = sizeof(PROPSHEETPAGEW);
    // The handle owns the copy until DestroyPropertySheetPage or the sheet.
    return made.release();
}

bool DestroyPropertySheetPage(HPROPSHEETPAGE page) {
    if (!page) return false;
    // The unique_ptr deletes the page on return. A handle that PropertySheetW has taken over must
    // not come here as well, since it is freed there.
    std::unique_ptr<PropertySheetPage> owned(page);
    return true;
}

LRESULT PropertySheetW(const PROPSHEETHEADERW* header) {
    if (!header || !header->phpage) return -1;
    // Declared before the sheet so that it is destroyed after it: each SheetPage holds a bare
    // handle to a page owned here.
    std::vector<std::unique_ptr<PropertySheetPage>> owned;
    std::vector<SheetPage> pages;
    bool usable = header->nPages > 0;
    for (UINT i = 0; i < header->nPages; ++i) {
        HPROPSHEETPAGE handle = header->phpage[i];
        if (!handle) {
            // The loop goes on after a null entry so that the remaining handles are still taken
            // over and freed when the call fails.
            usable = false;
            continue;
        }
        owned.emplace_back(handle);
        const DialogTemplate* dialog = PageTemplate(handle->record);
        if (!dialog) usable = false;
        pages.push_back({handle, dialog});
    }
    if (!usable) return -1;
    PropertySheetDialog sheet(*header, std::move(pages));
    return sheet.Run();
}
