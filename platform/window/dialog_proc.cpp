/*
 * Runs modal and modeless dialogs whose behaviour is a plain procedure, by wrapping the procedure
 * in a window handler. Apart from the modal WM_INITDIALOG, messages go through CallProcedure,
 * which chooses between the procedure's own answer, DWLP_MSGRESULT and the default. Both ways of
 * creating a dialog set a one-shot creation hook, which enters the new window in a map before its
 * controls exist. The modal map lets EndDialog find the running dialog; the modeless map owns the
 * handler until WM_NCDESTROY. Each map has its own mutex.
 */
#include "platform/window/dialog_proc.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/window/gdi.h"
#include "platform/window/modal_dialog.h"
#include "platform/window/system_menu.h"

namespace {

bool AnswersDirectly(UINT message) {
    return message == WM_INITDIALOG || message == WM_QUERYDRAGICON;
}

// The dialog manager's defaults for what a procedure left unhandled.
LRESULT DefaultDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND:
            // The low four bits of a system command are reserved for the system and are masked
            // off: 0xF063 still counts as SC_CLOSE, 0xF060. WM_CLOSE is sent to the same window,
            // so the procedure gets a chance to handle it.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        // Ends here with 0, which is why an unhandled IDOK or IDCANCEL leaves the dialog open.
        case WM_COMMAND:
        case WM_NOTIFY:
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// Calls the procedure for one message and turns its answer into the result.
LRESULT CallProcedure(DLGPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = procedure(hwnd, message, wParam, lParam);
    if (AnswersDirectly(message)) return handled;
    // Read only after the procedure has returned, since the procedure stores the result while it
    // handles the message.
    if (handled) return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
    return DefaultDialogMessage(hwnd, message, wParam, lParam);
}

// Handler of a dialog that outlives the call that made it; the modeless map owns it.
class ModelessProcedure : public WindowHandler {
  public:
    ModelessProcedure(DLGPROC procedure, LPARAM initParam)
        : procedure_(procedure), initParam_(initParam) {}
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    DLGPROC procedure_;
    LPARAM initParam_;
};

std::mutex modelessLock;
std::map<HWND, std::unique_ptr<ModelessProcedure>> modeless;

LRESULT ModelessProcedure::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) lParam = initParam_;
    LRESULT result = CallProcedure(procedure_, hwnd, message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets, so the handler can go once the procedure has
    // seen it.
    if (message == WM_NCDESTROY) {
        // Declared before the guard, so it is destroyed after the lock is released. That deletes
        // this object, and only the local result is used afterwards.
        std::unique_ptr<ModelessProcedure> self;
        std::lock_guard guard(modelessLock);
        auto it = modeless.find(hwnd);
        if (it != modeless.end()) {
            self = std::move(it->second);
            modeless.erase(it);
        }
    }
    return result;
}

// A modal dialog whose behaviour is a procedure.
class ProcedureDialog : public ModalDialog {
  public:
    ProcedureDialog(HWND parent, DLGPROC procedure, LPARAM initParam)
        : ModalDialog(0, parent), procedure_(procedure), initParam_(initParam) {}
    // The result is kept here and the base is ended with 0, so that a negative result is not
    // mistaken for a dialog that could not be made.
    void End(LRESULT result) {
        result_ = result;
        ModalDialog::EndDialog(0);
    }
    LRESULT Result() const { return result_; }

  protected:
    BOOL OnInitDialog() override {
        return static_cast<BOOL>(procedure_(hwnd_, WM_INITDIALOG, 0, initParam_));
    }
    // Empty, so that the base's handling of OK and Cancel cannot end the dialog; only EndDialog
    // does.
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The base turns this message into OnInitDialog, which calls the procedure with the saved
        // initParam_. Calling CallProcedure as well would initialise the dialog twice.
        if (message == WM_INITDIALOG) return ModalDialog::WindowProc(message, wParam, lParam);
        // Both see WM_DESTROY: the base first, with its answer dropped, then the procedure.
        if (message == WM_DESTROY) ModalDialog::WindowProc(message, wParam, lParam);
        return CallProcedure(procedure_, hwnd_, message, wParam, lParam);
    }

  private:
    DLGPROC procedure_;
    LPARAM initParam_;
    // Stays -1 when the dialog goes away without End having been called.
    LRESULT result_ = -1;
};

std::mutex modalLock;
// Does not own the dialogs: each one is a local of DialogBoxIndirectParamW, which removes its
// entry before returning.
std::map<HWND, ProcedureDialog*> modalDialogs;

}  // namespace

LRESULT DialogBoxIndirectParamW(HMODULE module, const DialogTemplate& dialog, HWND parent,
                                DLGPROC procedure, LPARAM initParam) {
    if (!procedure) return -1;
    ProcedureDialog box(IsWindow(parent) ? parent : nullptr, procedure, initParam);
    // The window exists only inside DoModalIndirect: it is registered as soon
    // as it is made.
    struct Registration {
        ProcedureDialog* box;
        static void Hook(HWND hwnd, void* context) {
            std::lock_guard guard(modalLock);
            modalDialogs[hwnd] = static_cast<Registration*>(context)->box;
        }
    } registration{&box};
    SetDialogCreationHook(&Registration::Hook, &registration);
    int ran = box.DoModalIndirect(dialog, module);
    // Needed when no window was made and the hook never ran: the next dialog on this thread would
    // otherwise call it with a pointer to a local that is gone.
    SetDialogCreationHook(nullptr, nullptr);
    {
        std::lock_guard guard(modalLock);
        // Searched by dialog object, because the window handle is known only to the hook.
        for (auto it = modalDialogs.begin(); it != modalDialogs.end();) {
            it = it->second == &box ? modalDialogs.erase(it) : std::next(it);
        }
    }
    return ran < 0 ? -1 : box.Result();
}

LRESULT DialogBoxParamW(HMODULE module, DWORD templateId, HWND parent, DLGPROC procedure,
                        LPARAM initParam) {
    const DialogTemplate* dialog = FindDialogTemplate(module, templateId, UserInterfaceLanguage());
    if (!dialog) return -1;
    return DialogBoxIndirectParamW(module, *dialog, parent, procedure, initParam);
}

bool EndDialog(HWND dialog, LRESULT result) {
    // Only the lookup holds the lock; End runs after its release, so nothing it sets off can wait
    // on modalLock.
    ProcedureDialog* box = nullptr;
    {
        std::lock_guard guard(modalLock);
        auto it = modalDialogs.find(dialog);
        if (it != modalDialogs.end()) box = it->second;
    }
    if (!box) return false;
    box->End(result);
    return true;
}

HWND CreateDialogIndirectProcW(const DialogTemplate& dialog, HWND parent, DLGPROC procedure,
                               LPARAM initParam, HMODULE resources) {
    if (!procedure) return nullptr;
    auto handler = std::make_unique<ModelessProcedure>(procedure, initParam);
    ModelessProcedure* raw = handler.get();
    // The hook moves the handler into the map as soon as the window exists. If no window is made,
    // the local pointer still owns the handler and frees it; the raw pointer passed as handler is
    // the same object either way.
    struct Claim {
        std::unique_ptr<ModelessProcedure>* handler;
        static void Hook(HWND hwnd, void* context) {
            std::lock_guard guard(modelessLock);
            modeless[hwnd] = std::move(*static_cast<Claim*>(context)->handler);
        }
    } claim{&handler};
    SetDialogCreationHook(&Claim::Hook, &claim);
    HWND hwnd = CreateDialogIndirectParamW(dialog, parent, raw, initParam, resources);
    SetDialogCreationHook(nullptr, nullptr);
    return hwnd;
}
