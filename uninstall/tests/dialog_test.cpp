// The main dialog driven through the window layer: its messages, the keys it
// filters, the About dialog and the unsupported system.
#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/sync/sync.h"
#include "platform/system/shutdown.h"
#include "platform/window/message_box.h"
#include "uninstall/tests/package_fixture.h"
#include "uninstall/uninstall_dialog.h"
#include "uninstall/uninstall_resources.h"

namespace {

// The tests find the dialog by this title, so it must equal the one in the resources.
constexpr char16_t kCaption[] = u"Uninstaller for TREMONTANE Printer";

// Polls for about five seconds, 500 times 10 ms, and checks once more after the last sleep. It
// only reports the outcome, so the caller has to assert it.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// The dialog runs on its own thread while the test presses buttons from outside. Message boxes are
// answered by a hook that records each request, so no box waits for a user. Whatever both threads
// touch is atomic or guarded by lock_.
class DialogTest : public PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        // Built once and shared by all tests in the process. The path matters: its stem,
        // "Purge47", becomes the caption of the message boxes.
        static HMODULE module =
            CreateTableModule(UninstallResourceTable(), "/opt/svr47/bin/Purge47");
        SetInstanceModule(module);
        SetLanguage("C");
        // A question box, type 0x24, has the MB_YESNO bit 4 set and gets answer_. An information
        // box, 0x40, does not and gets IDOK.
        SetMessageBoxAnswer([this](const MessageBoxRequest& request) {
            std::lock_guard guard(lock_);
            shown_.push_back(request);
            return (request.type & MB_YESNO) ? answer_.load() : IDOK;
        });
    }
    void TearDown() override {
        // A test that stopped at a failed assertion leaves the dialog open. It is cancelled and
        // joined here, since destroying a joinable thread would end the whole process.
        if (thread_.joinable()) {
            HWND dialog = Dialog();
            if (dialog) PressButton(GetDlgItem(dialog, IDCANCEL));
            thread_.join();
        }
        // Only after the join, because the hook captures this fixture and the dialog thread may
        // call it until then.
        SetMessageBoxAnswer(nullptr);
        SetLanguage("C");
        PackageTest::TearDown();
    }

    static void SetLanguage(const char* language) {
        // Both variables take precedence over LANG and would hide the language chosen here.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", language, 1);
    }

    // Runs the dialog on a thread of its own; waits until it shows.
    HWND Start() {
        // The result is stored before the thread ends, so Finish can read it after the join.
        thread_ = std::thread([this] { result_ = CUninstallDlg().DoModal(); });
        HWND dialog = nullptr;
        // The lambda also stores the window it finds. On a timeout the handle stays null, which
        // the tests assert against.
        WaitUntil([&] { return (dialog = Dialog()) != nullptr; });
        return dialog;
    }
    static HWND Dialog() {
        auto found = FindVisibleWindows(kCaption);
        return found.empty() ? nullptr : found[0];
    }
    // Blocks until the dialog has closed, so the test must have ended it first.
    int Finish() {
        thread_.join();
        return result_;
    }
    // Returns a copy, so the test can look through it while the dialog thread adds more.
    std::vector<MessageBoxRequest> Shown() {
        std::lock_guard guard(lock_);
        return shown_;
    }
    bool WaitForMessages(std::size_t count) {
        return WaitUntil([&] { return Shown().size() >= count; });
    }
    // Presses a key, then Tab, and waits until the Tab moved the focus: the
    // key before it has been handled by then.
    void PressKeyAndSettle(HWND dialog, WPARAM key, bool system = false) {
        // Needs a second control that Tab can reach, or the wait times out. The old focus is put
        // back afterwards, so several keys can be tried on the same control.
        HWND before = GetFocus(dialog);
        PressKey(dialog, key, system);
        PressKey(dialog, VK_TAB);
        ASSERT_TRUE(WaitUntil([&] { return GetFocus(dialog) != before; }));
        SetFocus(before);
    }

    std::atomic<int> answer_{IDNO};
    // Starts at a value that the dialog results expected here, 0 and IDCANCEL, cannot be confused
    // with.
    std::atomic<int> result_{-2};
    std::thread thread_;
    std::mutex lock_;
    std::vector<MessageBoxRequest> shown_;
};

}  // namespace

TEST_F(DialogTest, UninstallAsksForTheRestartInJapaneseAndYesRequestsIt) {
    SetLanguage("ja_JP.UTF-8");
    InstallPackage({"Photo A", "Photo B"});
    answer_ = IDYES;
    HWND dialog = Start();
    ASSERT_TRUE(dialog);
    ComboBox models;
    ASSERT_TRUE(models.Bind(dialog, kControlModelList));
    EXPECT_EQ(models.GetLBText(models.GetCurSel()), u"TREMONTANE SVR47D");
    EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog, IDOK)), u"ｱﾝｲﾝｽﾄｰﾙ");

    PressButton(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Shown()[0].text, u"アンインストールが終了しました。\n今すぐに再起動しますか？");
    EXPECT_EQ(Shown()[0].caption, u"Purge47");
    EXPECT_EQ(Shown()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_THAT(PackageLeftovers(), testing::IsEmpty());
    // The request is made on the dialog thread after the box has been answered, so it may come
    // later than the recorded message.
    ASSERT_TRUE(WaitUntil([] { return RecordedRestartRequests().size() == 1; }));

    // The second run finds no driver and must report failure without asking for another restart;
    // the count is checked again at the end.
    PressButton(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(Shown()[1].text, u"アンインストールに失敗しました。") << "the driver is gone";
    EXPECT_EQ(Shown()[1].type, MB_OK | MB_ICONINFORMATION);
    EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open after each run";

    PressButton(GetDlgItem(dialog, IDCANCEL));
    EXPECT_EQ(Finish(), IDCANCEL);
    EXPECT_EQ(RecordedRestartRequests().size(), 1u);
}

TEST_F(DialogTest, QueuedJobsAreReportedAndNothingIsTouched) {
    InstallPackage({"Photo A"});
    ASSERT_EQ(store_->SubmitJob(u"Photo A", u"queued", nullptr), ERROR_SUCCESS);
    // Taken after the job is submitted, so that the job itself does not show up as a difference.
    std::string before = Snapshot();
    HWND dialog = Start();
    ASSERT_TRUE(dialog);
    PressButton(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Shown()[0].text,
              u"There are jobs queued to the printer.\nUninstallation went wrong.");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DialogTest, KeysNeverStartOrEndARunByAccident) {
    InstallPackage({"Photo A"});
    std::string before = Snapshot();
    HWND dialog = Start();
    ASSERT_TRUE(dialog);
    HWND uninstall = GetDlgItem(dialog, IDOK);
    EXPECT_EQ(GetFocus(dialog), uninstall);

    SetFocus(GetDlgItem(dialog, kControlModelList));
    PressKeyAndSettle(dialog, VK_RETURN);
    PressKeyAndSettle(dialog, VK_ESCAPE);
    PressKeyAndSettle(dialog, VK_F1);
    // F10 arrives as a system key, hence the flag.
    PressKeyAndSettle(dialog, VK_F10, true);
    EXPECT_TRUE(Shown().empty()) << "Enter on the model list runs nothing";
    EXPECT_TRUE(IsWindowVisible(dialog)) << "Escape never closes";
    EXPECT_EQ(Snapshot(), before);

    SetFocus(uninstall);
    // Pressed without the settling Tab, because here Enter does start the run and its message
    // shows that the key was handled.
    PressKey(dialog, VK_RETURN);
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(Shown()[0].text, u"Uninstallation was completed.\nIs a computer rebooted?");
    EXPECT_TRUE(RecordedRestartRequests().empty()) << "answered No";

    SetFocus(GetDlgItem(dialog, IDCANCEL));
    PressKey(dialog, VK_RETURN);
    EXPECT_EQ(Finish(), IDCANCEL);
}

TEST_F(DialogTest, TheSystemMenuOpensTheAboutDialog) {
    HWND dialog = Start();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(IconId(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0))),
              kIconProgram);
    EXPECT_EQ(IconId(GetWindowIcon(dialog, ICON_BIG)), kIconProgram);
    ASSERT_TRUE(ChooseSystemMenuItem(dialog, kCommandAbout));
    std::vector<HWND> about;
    // Keeps the window found in the condition for the button press below.
    ASSERT_TRUE(WaitUntil([&] { return !(about = FindVisibleWindows(u"About")).empty(); }));
    EXPECT_FALSE(IsWindowEnabled(dialog)) << "the About dialog is modal";
    PressButton(GetDlgItem(about[0], IDOK));
    ASSERT_TRUE(WaitUntil([&] { return FindVisibleWindows(u"About").empty(); }));
    // Waits again, because the owner may be enabled a moment after the About window has
    // disappeared.
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(dialog); }));
}

TEST_F(DialogTest, AnUnsupportedSystemGetsItsMessageAndNoDialog) {
    SetOsVersion(1, 4, 10, " A ", false);
    // Called directly on the test thread: no dialog opens, so the call returns by itself and the
    // message can be checked without waiting.
    EXPECT_EQ(CUninstallDlg().DoModal(), 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, u"OS NG");
    EXPECT_EQ(Shown()[0].type, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(Dialog(), nullptr);
}
