/*
 * Asks for the name of a file to open or save, from a host callback or from a modal dialog whose
 * template is built in code. Both public calls go through Run, which checks the request, lets
 * Choose obtain the path and copies it into the caller's buffer. Choose tries the host first and
 * otherwise runs FileDialog, which checks the name when OK is pressed. AnswerFileDialog works from
 * outside, on the controls of a dialog already on screen. The callback is shared by all threads
 * under answerLock, while the error code belongs to the calling thread.
 */
#include "platform/window/file_dialog.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/message_box.h"
#include "platform/window/modal_dialog.h"
#include "platform/window/ui_trace.h"

namespace {

// In dialog units: at the template's 8 points the client area is 420 x 100 pixels.
constexpr short kWidth = 280;
constexpr short kHeight = 62;
constexpr int kLabelId = 1090;

std::mutex answerLock;
FileDialogAnswer hostAnswer;
// Run resets it at the start of each call, so after a Cancel it reads 0 and not the error of an
// earlier call.
thread_local DWORD lastError = 0;

struct Filter {
    std::u16string description;
    std::u16string pattern;
};

// Each step moves past a text and its NUL. "Text\0*.txt\0\0" gives one filter, Text with *.txt; a
// description with no pattern after it is dropped, and a null filter gives an empty list.
std::vector<Filter> ParseFilter(const WCHAR* filter) {
    std::vector<Filter> filters;
    while (filter && *filter) {
        std::u16string description(filter);
        filter += description.size() + 1;
        if (!*filter) break;
        std::u16string pattern(filter);
        filter += pattern.size() + 1;
        filters.push_back({description, pattern});
    }
    return filters;
}

bool Exists(const std::u16string& path) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    return std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(path)), ec);
}

class FileDialog : public ModalDialog {
  public:
    FileDialog(const OPENFILENAMEW& request, FileDialogKind kind)
        : ModalDialog(0, IsWindow(request.hwndOwner) ? request.hwndOwner : nullptr),
          request_(request),
          kind_(kind),
          filters_(ParseFilter(request.lpstrFilter)) {}

    const std::u16string& Path() const { return path_; }

  protected:
    BOOL OnInitDialog() override {
        ComboBox list;
        list.Bind(hwnd_, kFileFilterListId);
        for (const Filter& filter : filters_) list.AddString(filter.description);
        if (!filters_.empty()) {
            // nFilterIndex counts from 1. With three filters, 2 selects index 1, while 0 or 5
            // falls back to the first.
            DWORD index = request_.nFilterIndex ? request_.nFilterIndex - 1 : 0;
            list.SetCurSel(static_cast<int>(index < filters_.size() ? index : 0));
        }
        if (request_.lpstrFile) SetDlgItemTextW(hwnd_, kFileNameFieldId, request_.lpstrFile);
        return kTrue;
    }

    void OnOK() override {
        std::u16string name = GetWindowTextW(GetDlgItem(hwnd_, kFileNameFieldId));
        if (name.empty()) return;
        std::filesystem::path path(Utf16ToUtf8(name));
        // The extension is given without its dot: "report" with "txt" becomes "report.txt", while
        // "report.bak" is kept. This comes before Accept, so the checks see the name that will be
        // returned.
        if (!path.has_extension() && request_.lpstrDefExt && *request_.lpstrDefExt)
            name += u"." + std::u16string(request_.lpstrDefExt);
        if (!Accept(name)) return;
        // Stored before the dialog ends, because Choose reads it once the message loop has
        // returned.
        path_ = name;
        EndDialog(IDOK);
    }

  private:
    // False keeps the dialog open with the typed name still in the field. The message boxes have
    // the dialog as their owner and repeat its title.
    bool Accept(const std::u16string& name) {
        std::u16string title = GetWindowTextW(hwnd_);
        if (kind_ == FileDialogKind::Open && (request_.Flags & OFN_FILEMUSTEXIST) &&
            !Exists(name)) {
            std::u16string text = name + u"\nFile not found.\nCheck the file name and try again.";
            MessageBoxW(hwnd_, text.c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
            return false;
        }
        if (kind_ == FileDialogKind::Save && (request_.Flags & OFN_OVERWRITEPROMPT) &&
            Exists(name)) {
            std::u16string text = name + u" already exists.\nDo you want to replace it?";
            // Only Yes accepts the name; every other answer returns to the dialog.
            return MessageBoxW(hwnd_, text.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) ==
                   IDYES;
        }
        return true;
    }

    // A copy of the structure but not of its texts: the pointers still refer to the caller's
    // memory, which must last as long as the dialog runs.
    OPENFILENAMEW request_;
    FileDialogKind kind_;
    std::vector<Filter> filters_;
    std::u16string path_;
};

std::u16string DefaultTitle(FileDialogKind kind) {
    bool japanese = UserInterfaceLanguage() == kLangJapanese;
    if (kind == FileDialogKind::Open) return japanese ? u"開く" : u"Open";
    return japanese ? u"名前を付けて保存" : u"Save As";
}

// Shows the dialog (or asks the host); true with `path` when a file was chosen.
bool Choose(const OPENFILENAMEW& request, FileDialogKind kind, std::u16string& path) {
    std::u16string title =
        request.lpstrTitle && *request.lpstrTitle ? request.lpstrTitle : DefaultTitle(kind);
    std::u16string initial = request.lpstrFile ? request.lpstrFile : u"";
    // Traced before the host is asked, so dialogs answered by the host appear too. The filters are
    // joined into one text, such as "Text|*.txt|All|*.*".
    if (UiTraceEnabled()) {
        std::u16string filter;
        for (const Filter& f : ParseFilter(request.lpstrFilter))
            filter += (filter.empty() ? u"" : u"|") + f.description + u"|" + f.pattern;
        UiTrace(std::string("filedialog kind=") + (kind == FileDialogKind::Open ? "open" : "save") +
                " title=" + UiTraceQuote(title) + " filter=" + UiTraceQuote(filter) +
                " file=" + UiTraceQuote(initial));
    }
    // The callback is copied out and called without the lock, so it may take its time or call
    // SetFileDialogAnswer itself without blocking on answerLock.
    FileDialogAnswer answer;
    {
        std::lock_guard guard(answerLock);
        answer = hostAnswer;
    }
    bool chosen;
    // Three outcomes: false falls through to the dialog, true with a path is a choice, and true
    // with an empty path is a Cancel.
    if (answer && answer({kind, title, initial}, path)) {
        chosen = !path.empty();
    } else {
        bool japanese = UserInterfaceLanguage() == kLangJapanese;
        // The template only points to these items and to the title, so both are locals that last
        // until DoModalIndirect returns.
        const DialogItemTemplate items[] = {
            {WS_VISIBLE, 7, 9, 50, 8, kLabelId, u"STATIC",
             japanese ? u"ファイル名(&N):" : u"File &name:"},
            {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 60, 7, 155, 12, kFileNameFieldId,
             WC_EDIT, u""},
            {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 60, 25, 155, 60,
             kFileFilterListId, u"COMBOBOX", u""},
            {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 223, 7, 50, 14, IDOK, u"BUTTON",
             japanese ? u"OK" : (kind == FileDialogKind::Open ? u"&Open" : u"&Save")},
            {WS_VISIBLE | WS_TABSTOP, 223, 25, 50, 14, IDCANCEL, u"BUTTON",
             japanese ? u"キャンセル" : u"Cancel"},
        };
        DialogTemplate dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
                              0,
                              0,
                              kWidth,
                              kHeight,
                              title.c_str(),
                              u"MS Shell Dlg",
                              8,
                              items,
                              static_cast<WORD>(std::size(items))};
        FileDialog box(request, kind);
        // OnOK ends the dialog with IDOK only after Accept; any other result counts as Cancel and
        // leaves the box's path unread.
        chosen = box.DoModalIndirect(dialog) == IDOK;
        if (chosen) path = box.Path();
    }
    if (UiTraceEnabled())
        UiTrace(chosen ? "filedialog answer=" + UiTraceQuote(path) : "filedialog cancel");
    return chosen;
}

BOOL Run(OPENFILENAMEW* request, FileDialogKind kind) {
    lastError = 0;
    // A smaller structure would lack some of the fields read below, so it is refused before the
    // dialog is shown.
    if (!request || request->lStructSize < sizeof(OPENFILENAMEW)) return kFalse;
    std::u16string path;
    if (!Choose(*request, kind, path)) return kFalse;
    // The NUL needs room as well: with nMaxFile 260, a path of 259 characters fits and one of 260
    // does not. On failure the caller's buffer is left untouched.
    if (!request->lpstrFile || path.size() + 1 > request->nMaxFile) {
        lastError = FNERR_BUFFERTOOSMALL;
        return kFalse;
    }
    std::copy(path.begin(), path.end(), request->lpstrFile);
    request->lpstrFile[path.size()] = u'\0';
    return kTrue;
}

}  // namespace

// An empty function takes the host out again, since Choose tests the callback before calling it.
void SetFileDialogAnswer(FileDialogAnswer answer) {
    std::lock_guard guard(answerLock);
    hostAnswer = std::move(answer);
}

BOOL GetOpenFileNameW(OPENFILENAMEW* request) {
    return Run(request, FileDialogKind::Open);
}

BOOL GetSaveFileNameW(OPENFILENAMEW* request) {
    return Run(request, FileDialogKind::Save);
}

DWORD CommDlgExtendedError() {
    return lastError;
}

bool AnswerFileDialog(const std::u16string& title, const std::u16string& path) {
    for (HWND window : FindVisibleWindows(title)) {
        HWND field = GetDlgItem(window, kFileNameFieldId);
        HWND ok = GetDlgItem(window, IDOK);
        // A window that merely shares the title is passed over unless it has both controls and
        // takes the text. The first that does decides the result, even if pressing its button
        // fails.
        if (field && ok && UserTypeText(field, path)) return PressButton(ok);
    }
    return false;
}
