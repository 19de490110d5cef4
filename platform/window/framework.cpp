#include "platform/window/framework.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/module/module.h"
#include "platform/window/dialog_keys.h"

namespace {

HMODULE instanceModule = nullptr;
Application* currentApplication = nullptr;
// Set only while ThreadMain runs on the thread; null on any other thread.
thread_local UserInterfaceThread* currentUiThread = nullptr;

// Held around each use of the Adopted list.
std::mutex adoptedLock;

// Window objects the framework owns. Made after the window table (the first
// line touches it), so at exit these go first, while the table still exists.
std::vector<std::unique_ptr<Window>>& Adopted() {
    static const bool tableReady = IsWindow(GetDesktopWindow());
    static std::vector<std::unique_ptr<Window>> adopted;
    (void)tableReady;
    return adopted;
}

void OnSessionSignal(void* context) {
    auto* application = static_cast<Application*>(context);
    if (!application) return;
    Window* main = application->MainWindow();
    HWND hwnd = main ? main->GetSafeHwnd() : nullptr;
    // With no window to ask, the loop is simply told to quit.
    if (!hwnd) {
        PostQuitMessage(0);
        return;
    }
    // The window may refuse by answering 0, and the program then goes on. Otherwise the 1 reaches
    // OnEndSession as true.
    if (SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0)) SendMessageW(hwnd, WM_ENDSESSION, 1, 0);
}

struct SessionSignals {
    int fd = -1;
    static void Ready(void* context) {
        auto* self = static_cast<SessionSignals*>(context);
        signalfd_siginfo info;
        // Reading takes the signal off the descriptor, which would otherwise stay readable and
        // wake the loop again. A read interrupted by another signal is repeated.
        while (read(self->fd, &info, sizeof info) < 0 && errno == EINTR) {
        }
        OnSessionSignal(currentApplication);
    }
};

}  // namespace

void SetInstanceModule(HMODULE module) {
    instanceModule = module;
}

HMODULE InstanceModule() {
    return instanceModule;
}

// --- Window ---------------------------------------------------------------

Window::~Window() {
    if (hwnd_) {
        // Detached first: the messages of the destruction would otherwise call virtual methods of
        // an object whose derived part is already gone.
        SetWindowHandler(hwnd_, nullptr);
        ::DestroyWindow(hwnd_);
    }
}

bool Window::CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style,
                      const RECT& rect, HWND parent, int controlId) {
    // The object is passed as the handler, and hwnd_ is set by HandleMessage at the first message,
    // so handlers can already use it while the window is being created.
    HWND hwnd =
        CreateWindowExW(exStyle, className, title, style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, parent, controlId, this);
    return hwnd != nullptr;
}

bool Window::DestroyWindow() {
    return hwnd_ && ::DestroyWindow(hwnd_);
}

// The returned pointer stays valid until DeleteSelf or exit: growth of the list moves the owning
// pointers, not the windows.
Window* Window::Adopt(std::unique_ptr<Window> window) {
    std::lock_guard guard(adoptedLock);
    auto& adopted = Adopted();
    adopted.push_back(std::move(window));
    return adopted.back().get();
}

void Window::DeleteSelf() {
    // Outlives the inner block, so the window is destroyed after the lock is released and its
    // destructor may use the list itself. An object that was never adopted is left alone; after a
    // deletion the caller must not touch it.
    std::unique_ptr<Window> self;
    {
        std::lock_guard guard(adoptedLock);
        auto& adopted = Adopted();
        auto it = std::find_if(adopted.begin(), adopted.end(),
                               [this](const auto& w) { return w.get() == this; });
        if (it == adopted.end()) return;
        self = std::move(*it);
        adopted.erase(it);
    }
}

LRESULT Window::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd_) hwnd_ = hwnd;
    if (message != WM_NCDESTROY) return WindowProc(message, wParam, lParam);
    // Cleared before PostNcDestroy, so that a destructor run from there does not destroy the
    // window a second time.
    hwnd_ = nullptr;
    // The thread's pointer is cleared before the quit is posted, so nothing finds the dead window
    // while the loop winds down.
    if (UserInterfaceThread* thread = CurrentUiThread(); thread && thread->MainWindow() == this) {
        thread->SetMainWindow(nullptr);
        PostQuitMessage(0);
    }
    // Kept last because an override may delete the object; no member is used after it.
    PostNcDestroy();
    return 0;
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENDSESSION) {
        OnEndSession(wParam != 0);
        return 0;
    }
    return Default(message, wParam, lParam);
}

LRESULT Window::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Window::OnEndSession(bool ending) {
    Application* application = CurrentApplication();
    // Other windows get the message too, but only the application's main window runs ExitInstance.
    if (ending && application && application->MainWindow() == this) application->ExitInstance();
}

// --- FrameWindow and DialogWindow -----------------------------------------

bool FrameWindow::Create(const WCHAR* className, const WCHAR* title, DWORD style, const RECT& rect,
                         HWND parent) {
    return CreateEx(0, className, title, style, rect, parent, 0);
}

bool DialogWindow::Create(DWORD templateId, HWND parent) {
    const DialogTemplate* dialog =
        FindDialogTemplate(InstanceModule(), templateId, UserInterfaceLanguage());
    if (!dialog) return false;
    // WM_INITDIALOG is sent inside this call, so OnInitDialog has already run when Create returns.
    return CreateDialogIndirectParamW(*dialog, parent, this, 0) != nullptr;
}

// OK and Cancel only hide the window, so it keeps its contents and can be shown again; a dialog
// that should close overrides them.
void DialogWindow::OnOK() {
    ShowWindow(hwnd_, SW_HIDE);
}

void DialogWindow::OnCancel() {
    ShowWindow(hwnd_, SW_HIDE);
}

LRESULT DialogWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            if (LoWord(wParam) == IDOK) {
                OnOK();
                return 0;
            }
            if (LoWord(wParam) == IDCANCEL) {
                OnCancel();
                return 0;
            }
            // Other commands stop here, so a derived class has to handle its own controls before
            // it passes the message on.
            return 0;
        default:
            return Window::WindowProc(message, wParam, lParam);
    }
}

// --- UserInterfaceThread and Application ----------------------------------

UserInterfaceThread::~UserInterfaceThread() = default;

// An object starts at most one thread; a second call returns false. The thread works on this
// object, which must outlive it.
bool UserInterfaceThread::CreateThread(bool suspended) {
    if (thread_) return false;
    thread_ = Thread::Create([this] { return static_cast<DWORD>(ThreadMain()); }, suspended);
    return thread_ != nullptr;
}

bool UserInterfaceThread::ResumeThread() {
    return thread_ && thread_->Resume();
}

int UserInterfaceThread::ThreadMain() {
    // Set before InitInstance, so that windows made there can find their thread through
    // CurrentUiThread.
    currentUiThread = this;
    EnsureMessageQueue();
    // Run calls ExitInstance itself, so it follows a failed start as well as a finished loop, and
    // its value is the thread's exit code.
    int code = InitInstance() ? Run() : ExitInstance();
    currentUiThread = nullptr;
    return code;
}

namespace {

// A modeless dialog takes its dialog keys first, as its own loop would.
bool IsModelessDialogKey(const MSG& message) {
    HWND top = message.hwnd;
    while (top && (GetWindowStyle(top) & WS_CHILD) && GetParent(top)) top = GetParent(top);
    return top && GetClassNameW(top) == u"#32770" && IsDialogMessageW(top, message);
}

}  // namespace

int UserInterfaceThread::Run() {
    MSG message;
    while (GetMessageW(&message)) {
        if (!IsModelessDialogKey(message)) DispatchMessageW(message);
    }
    exitCode_ = static_cast<int>(message.wParam);
    return ExitInstance();
}

UserInterfaceThread* CurrentUiThread() {
    return currentUiThread;
}

Application::Application() {
    currentApplication = this;
}

Application::~Application() {
    // Compared first, so that an older object going away does not unregister a newer one.
    if (currentApplication == this) currentApplication = nullptr;
}

int Application::RunMain() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked before any thread starts, so every thread inherits the mask and
    // the signals arrive only through the main thread's message loop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    SessionSignals session;
    session.fd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (session.fd >= 0) SetMessageWaitHook(session.fd, &SessionSignals::Ready, &session);
    int code = ThreadMain();
    // Removed before the descriptor is closed and the session object goes out of scope, since the
    // hook refers to both.
    SetMessageWaitHook(-1, nullptr, nullptr);
    if (session.fd >= 0) close(session.fd);
    return code;
}

Application* CurrentApplication() {
    return currentApplication;
}
