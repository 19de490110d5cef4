// The small application framework of the two programs: an application object
// with its start-up, exit processing and message loop; user-interface threads
// with their own loop until WM_QUIT; frame windows; modeless dialogs made from
// templates of the program's resources.
//
// Window objects that delete themselves when their window is gone (frames,
// and dialogs that choose to) are owned by the framework once adopted.
#pragma once

#include <atomic>
#include <memory>

#include "platform/sync/sync.h"
#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

// The module holding the program's resources (strings, dialogs, icons).
void SetInstanceModule(HMODULE module);
HMODULE InstanceModule();

class Window : public WindowHandler {
  public:
    Window() = default;
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND GetSafeHwnd() const { return hwnd_; }
    bool CreateEx(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style,
                  const RECT& rect, HWND parent, int controlId);
    bool DestroyWindow();

    // Hands a window object to the framework, which deletes it when the
    // object calls DeleteSelf (usually from PostNcDestroy).
    static Window* Adopt(std::unique_ptr<Window> window);

  protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    // Default: when the session ends and this is the application's main
    // window, the application's exit processing runs.
    virtual void OnEndSession(bool ending);
    // Called last, after the window is gone.
    virtual void PostNcDestroy() {}
    // Deletes an adopted object; nothing of it may be touched afterwards.
    void DeleteSelf();

    HWND hwnd_ = nullptr;

  private:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) final;
};

// A top-level frame window; it deletes itself once its window is gone.
class FrameWindow : public Window {
  public:
    bool Create(const WCHAR* className, const WCHAR* title, DWORD style, const RECT& rect,
                HWND parent = nullptr);

  protected:
    void PostNcDestroy() override { DeleteSelf(); }
};

// A modeless dialog from a template of the instance module, in the
// user-interface language.
class DialogWindow : public Window {
  public:
    bool Create(DWORD templateId, HWND parent);

  protected:
    virtual BOOL OnInitDialog() { return kTrue; }
    // Default for both: hide the modeless dialog.
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class UserInterfaceThread {
  public:
    UserInterfaceThread() = default;
    virtual ~UserInterfaceThread();
    UserInterfaceThread(const UserInterfaceThread&) = delete;
    UserInterfaceThread& operator=(const UserInterfaceThread&) = delete;

    // Starts the thread: it gets a message queue, then InitInstance and the
    // message loop run on it. The object is never deleted by its thread.
    bool CreateThread(bool suspended);
    bool ResumeThread();
    // Null before CreateThread.
    Thread* ThreadHandle() const { return thread_.get(); }
    DWORD ThreadId() const { return thread_ ? thread_->Id() : 0; }

    virtual BOOL InitInstance() { return kFalse; }
    // Default: the exit code carried by WM_QUIT.
    virtual int ExitInstance() { return exitCode_; }
    // The message loop until WM_QUIT, then ExitInstance.
    virtual int Run();

    Window* MainWindow() const { return mainWindow_.load(); }
    void SetMainWindow(Window* window) { mainWindow_.store(window); }

  protected:
    // InitInstance, then Run (or ExitInstance when InitInstance failed).
    int ThreadMain();

    int exitCode_ = 0;

  private:
    std::unique_ptr<Thread> thread_;
    std::atomic<Window*> mainWindow_{nullptr};
};

// The user-interface thread object running on the calling thread, if any.
UserInterfaceThread* CurrentUiThread();

// The application: one per process, run on the main thread. SIGTERM and
// SIGHUP end the session: the main window receives WM_QUERYENDSESSION and
// then WM_ENDSESSION with ending = TRUE.
class Application : public UserInterfaceThread {
  public:
    Application();
    ~Application() override;
    // Call first thing in main, before any thread exists.
    int RunMain();
};

Application* CurrentApplication();
