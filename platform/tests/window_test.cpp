// Headless windows: cross-thread messages, dialogs from templates, button
// presses from outside, the trace, and the application framework.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sync/named_mutex.h"
#include "platform/sync/sync.h"
#include "platform/system/last_error.h"
#include "platform/window/framework.h"
#include "platform/window/string_resource.h"
#include "platform/window/ui_control.h"

namespace {

constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 81, 55, 16, IDCANCEL, u"BUTTON", u"Cancel"},
    {WS_VISIBLE | SS_CENTER, 9, 25, 192, 29, 200, u"STATIC", u"Static"},
};
// WS_VISIBLE is left out, so the dialog starts hidden, and the tests rely on that. The last number
// must match the count of kItems.
constexpr DialogTemplate kDialog = {
    WS_POPUP | WS_CAPTION, 0, 0, 206, 104, u"Probe", u"Shell", 8, kItems, 2};

// Posted after other messages to the dialog's thread: once it is handled, so
// are they (a sent message would overtake them).
constexpr UINT kMarker = WM_USER + 2;

// A dialog recording the commands it receives.
class ProbeDialog : public DialogWindow {
  public:
    // The counters are atomic because the dialog's thread raises them while the test's thread
    // reads them.
    std::atomic<int> cancels{0};
    std::atomic<int> inits{0};
    std::atomic<int> markers{0};  // kMarker messages handled
    bool CreateFrom(const DialogTemplate& dialog) {
        return CreateDialogIndirectParamW(dialog, GetDesktopWindow(), this, 0) != nullptr;
    }

  protected:
    BOOL OnInitDialog() override {
        ++inits;
        return kTrue;
    }
    void OnCancel() override {
        ++cancels;
        DialogWindow::OnCancel();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Doubling gives the sender a result that only this handler would produce: 21 comes back
        // as 42.
        if (message == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);
        if (message == kMarker) ++markers;
        return DialogWindow::WindowProc(message, wParam, lParam);
    }
};

// A user-interface thread whose main window is a ProbeDialog.
class ProbeThread : public UserInterfaceThread {
  public:
    // Set last in InitInstance, so a test that sees a window here can also read the plain pointer
    // dialog, which was written before it.
    std::atomic<HWND> dialogWindow{nullptr};
    std::atomic<bool> exited{false};
    ProbeDialog* dialog = nullptr;
    BOOL InitInstance() override {
        owned_ = std::make_unique<ProbeDialog>();
        if (!owned_->CreateFrom(kDialog)) return kFalse;
        dialog = owned_.get();
        SetMainWindow(dialog);
        dialogWindow = dialog->GetSafeHwnd();
        return kTrue;
    }
    // Destroys the dialog on the thread that created it. The pointer dialog is not cleared, so
    // tests may follow it only until the thread is told to quit.
    int ExitInstance() override {
        exited = true;
        owned_.reset();
        return UserInterfaceThread::ExitInstance();
    }

  private:
    std::unique_ptr<ProbeDialog> owned_;
};

HWND WaitForDialog(ProbeThread& thread) {
    // Waits for at most about 5 seconds, 500 rounds of 10 ms, and then returns null, which the
    // callers assert on.
    for (int i = 0; i < 500 && !thread.dialogWindow; ++i) Sleep(10);
    return thread.dialogWindow;
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    // One last look, in case the condition came true during the final sleep.
    return condition();
}

// Returns once the dialog's thread has handled every message posted to it
// before this call.
bool HandledPostedMessages(ProbeThread& thread) {
    // The count is taken before posting; taken afterwards, it could already include this marker
    // and the wait would run out.
    const int before = thread.dialog->markers.load();
    if (!PostMessageW(thread.dialogWindow, kMarker, 0, 0)) return false;
    return WaitUntil([&] { return thread.dialog->markers.load() > before; });
}

}  // namespace

TEST(Window, SendAcrossThreadsBlocksUntilHandledAndQuitEndsTheLoop) {
    ProbeThread thread;
    // Created suspended, so InitInstance cannot run before ResumeThread.
    ASSERT_TRUE(thread.CreateThread(true));
    ASSERT_TRUE(thread.ResumeThread());
    HWND dialog = WaitForDialog(thread);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(thread.dialog->inits.load(), 1);
    // Shows that the send below really crosses threads instead of calling the window procedure
    // directly.
    EXPECT_NE(GetWindowThreadId(dialog), GetCurrentThreadId());
    EXPECT_EQ(SendMessageW(dialog, WM_USER + 1, 21, 0), 42);
    EXPECT_FALSE(IsWindowVisible(dialog)) << "created hidden";

    ASSERT_TRUE(PostThreadMessageW(thread.ThreadId(), WM_QUIT, 0, 0));
    // The thread must have ended before the next checks, since exited and the window change while
    // it shuts down.
    EXPECT_EQ(WaitForSingleObject(*thread.ThreadHandle(), 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(thread.exited);
    EXPECT_FALSE(IsWindow(dialog)) << "ExitInstance destroyed the dialog";
    EXPECT_EQ(SendMessageW(dialog, WM_USER + 1, 21, 0), 0) << "a gone window answers 0";
}

TEST(Window, ButtonPressReachesTheDialogOnlyWhenVisibleAndEnabled) {
    ProbeThread thread;
    ASSERT_TRUE(thread.CreateThread(false));
    HWND dialog = WaitForDialog(thread);
    ASSERT_TRUE(dialog);
    HWND button = GetDlgItem(dialog, IDCANCEL);
    ASSERT_TRUE(button);

    PressButton(button);  // the dialog is hidden: nothing happens
    // A missing press cannot be waited for. The marker is posted after the press, so once it is
    // counted, anything the press had posted has been handled too.
    ASSERT_TRUE(HandledPostedMessages(thread));
    EXPECT_EQ(thread.dialog->cancels.load(), 0);

    ShowWindow(dialog, SW_SHOW);
    // The dialog is visible from here on, which leaves the disabled button as the one obstacle.
    EnableWindow(button, false);
    PressButton(button);
    ASSERT_TRUE(HandledPostedMessages(thread));
    EXPECT_EQ(thread.dialog->cancels.load(), 0);

    EnableWindow(button, true);
    PressButton(button);
    EXPECT_TRUE(WaitUntil([&] { return thread.dialog->cancels.load() == 1; }));
    EXPECT_FALSE(IsWindowVisible(dialog)) << "the default cancel hides a modeless dialog";

    PostThreadMessageW(thread.ThreadId(), WM_QUIT, 0, 0);
    // Waits for the thread to end before the local ProbeThread it runs on is destroyed.
    WaitForSingleObject(*thread.ThreadHandle(), 5000);
}

TEST(Window, ControlRequestPressesTheFrontDialogWithThatCaption) {
    ProbeThread thread;
    ASSERT_TRUE(thread.CreateThread(false));
    HWND dialog = WaitForDialog(thread);
    ASSERT_TRUE(dialog);
    // 2 is the value of IDCANCEL. The request is well formed and fails just because the dialog is
    // not shown; the same text succeeds below.
    EXPECT_FALSE(RunUiControlRequest("press 2 \"Probe\"")) << "hidden windows do not match";
    // The number must be written in digits, and in the next request the caption lacks its closing
    // quote.
    EXPECT_FALSE(RunUiControlRequest("press two \"Probe\""));
    EXPECT_FALSE(RunUiControlRequest("press 2 \"Probe"));
    ShowWindow(dialog, SW_SHOW);
    // The caption matches a visible dialog now, but it has no control numbered 77.
    EXPECT_FALSE(RunUiControlRequest("press 77 \"Probe\""));
    EXPECT_TRUE(RunUiControlRequest("press 2 \"Probe\""));
    EXPECT_TRUE(WaitUntil([&] { return thread.dialog->cancels.load() == 1; }));
    PostThreadMessageW(thread.ThreadId(), WM_QUIT, 0, 0);
    WaitForSingleObject(*thread.ThreadHandle(), 5000);
}

TEST(Window, PlacementZOrderAndFocus) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
    ProbeDialog dialog;
    // This dialog belongs to the test's own thread, so the calls below need no message loop.
    ASSERT_TRUE(dialog.CreateFrom(kDialog));
    HWND hwnd = dialog.GetSafeHwnd();
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    DialogBaseUnits base = BaseUnitsForPointSize(8);
    EXPECT_EQ(base.x, 6);
    EXPECT_EQ(base.y, 13);
    // Four horizontal dialog units make one base unit: 206 * 6 / 4 = 309 pixels inside, and 6 more
    // for the frame give 315.
    EXPECT_EQ(r.right - r.left, 206 * 6 / 4 + 6);
    MoveWindow(hwnd, 10, 20, r.right - r.left, r.bottom - r.top, true);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    // The zeros for position and size are ignored because of the two flags; only the place in the
    // z-order changes.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(IsTopmost(hwnd));
    SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(IsTopmost(hwnd));
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 10) << "no move with SWP_NOMOVE";
    HWND button = GetDlgItem(hwnd, IDCANCEL);
    // A last argument other than 0 means that wParam holds the window to focus, not a direction to
    // move in.
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), 1);
    EXPECT_EQ(GetFocus(hwnd), button);
}

TEST(Window, StringsAreFoundByNumberAndDamagedBlocksGiveNothing) {
    static const StringEntry strings[] = {{300, u"OK"}, {301, u"Cancel"}};
    // A block holds 16 strings. Number 300 is 18 * 16 + 12, so it sits in slot 12 of block 19, and
    // 301 in slot 13.
    static const std::u16string block = BuildStringBlock(strings, 300 / 16 + 1);
    // The first unit of a block is the length of its first string. This one claims 32767 units in
    // a block that ends right there.
    static const std::u16string damaged = u"\x7FFF";
    // The entries point into the two blocks, which are static so that they outlive the module's
    // use of them. Sizes are in bytes, two for each unit.
    static const ResourceEntry entries[] = {
        {RT_STRING, 300 / 16 + 1, kLangEnglish, block.data(), static_cast<DWORD>(block.size() * 2)},
        {RT_STRING, 2, kLangEnglish, damaged.data(), 2},
    };
    static const ResourceTable table = {entries, 2};
    HMODULE module = CreateTableModule(&table, "/probe");
    EXPECT_EQ(LoadStringW(module, 301, kLangEnglish), u"Cancel");
    EXPECT_EQ(LoadStringW(module, 300, kLangJapanese), u"OK") << "falls back to any language";
    // Slot 14 of block 19 exists but was given no text, so the lookup finds nothing.
    EXPECT_FALSE(LoadStringW(module, 302, kLangEnglish));
    // Number 16 is slot 0 of block 2, the damaged one.
    EXPECT_FALSE(LoadStringW(module, 16, kLangEnglish)) << "a length past the block's end";
}

TEST(NamedMutexTest, SecondHolderSeesAlreadyExists) {
    // The process number keeps test runs that overlap from meeting in one folder.
    auto dir = std::filesystem::temp_directory_path() / ("svr47-mutex-" + std::to_string(getpid()));
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    auto first = NamedMutex::Create(u"Probe Mutex");
    ASSERT_TRUE(first);
    // Success sets the last error as well, so it has to be read before another call can replace
    // it.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(first->Owned());
    auto second = NamedMutex::Create(u"Probe Mutex");
    // A name already held still yields an object; only the last error tells the second caller that
    // it is not the first.
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    first.reset();
    second.reset();
    auto third = NamedMutex::Create(u"Probe Mutex");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "released when its holder closes it";
    std::filesystem::remove_all(dir);
}
