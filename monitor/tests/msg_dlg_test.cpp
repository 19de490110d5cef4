// The status message dialog on its own user-interface thread, driven the way
// the poller drives it: synchronous messages from another thread.
#include <gtest/gtest.h>

#include <cstdlib>

#include "monitor/monitor_resources.h"
#include "monitor/msg_dlg_thread.h"
#include "test_support.h"

namespace {

// Every test gets its own dialog thread, while the test body runs on another thread. Each
// SendMessageW therefore crosses threads and returns once the dialog has handled the message, so a
// check can follow a Show at once without polling.
class MsgDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetInstanceModule(MonitorResourceModule());
        cancel_ = Event::Create();
        // The event is handed over before the thread exists, so the dialog cannot run without it.
        // The thread gets a raw pointer; the fixture keeps ownership.
        thread_.SetCancelEvent(cancel_.get());
        ASSERT_TRUE(thread_.CreateThread(true));
        ASSERT_TRUE(thread_.ResumeThread());
        // The window is created by the new thread, so its handle appears some time after the
        // resume. The child controls can be looked up only after that.
        ASSERT_TRUE(WaitUntil([&] { return thread_.GetDialogWindow() != nullptr; }));
        dialog_ = thread_.GetDialogWindow();
        button_ = GetDlgItem(dialog_, IDCANCEL);
        text_ = GetDlgItem(dialog_, IDC_STATUS_TEXT);
    }
    void TearDown() override {
        PostThreadMessageW(thread_.ThreadId(), WM_QUIT, 0, 0);
        EXPECT_EQ(WaitForSingleObject(*thread_.ThreadHandle(), 5000), WAIT_OBJECT_0);
        EXPECT_FALSE(IsWindow(dialog_));
    }
    // The status lives on this stack frame; passing its address works because SendMessageW blocks
    // until the handler has returned. The result is 1 when the dialog accepts the status and 0
    // when it declines.
    LRESULT Show(INT code, INT detail, INT button) {
        BidiStatus status{code, detail, button, 0};
        return SendMessageW(dialog_, WM_MSGDLG_SHOW, reinterpret_cast<WPARAM>(&status), 0);
    }
    std::u16string Text() { return GetWindowTextW(text_); }
    // Overwrites the text from outside the dialog. If "marker" is still there after a Show, the
    // dialog did not write its text again.
    void Mark() { SetWindowTextW(text_, u"marker"); }

    std::unique_ptr<Event> cancel_;
    CMsgDlgThread thread_;
    HWND dialog_ = nullptr;
    HWND button_ = nullptr;
    HWND text_ = nullptr;
};

constexpr char16_t kGeneral[] = u"Something is wrong with the printer.";

}  // namespace

TEST_F(MsgDlgTest, CreatedHiddenPlacedOnceWithIcon130) {
    EXPECT_FALSE(IsWindowVisible(dialog_));
    EXPECT_EQ(GetWindowTextW(dialog_), u"Error");
    RECT r;
    ASSERT_TRUE(GetWindowRect(dialog_, &r));
    int w = r.right - r.left, h = r.bottom - r.top;
    EXPECT_EQ(r.left, (1920 - w) / 2 - 10);
    EXPECT_EQ(r.top, (1080 - h) / 2 - 10);
    EXPECT_EQ(IconId(GetWindowIcon(dialog_, ICON_BIG)), IDI_MSGDLG);
    EXPECT_EQ(IconId(GetWindowIcon(dialog_, ICON_SMALL)), IDI_MSGDLG);
    // The IDOK control stays hidden and disabled. The button the user sees is IDCANCEL, even when
    // its caption reads OK.
    HWND ok = GetDlgItem(dialog_, IDOK);
    EXPECT_FALSE(IsWindowVisible(ok));
    EXPECT_FALSE(IsWindowEnabled(ok));
}

TEST_F(MsgDlgTest, CodesOutsideTheTableShowTheGeneralTextOnce) {
    EXPECT_EQ(Show(2027, 5, 1), 1);
    EXPECT_TRUE(IsWindowVisible(dialog_));
    EXPECT_EQ(Text(), kGeneral);
    Mark();
    // The code differs from 2027, but both give the general text and detail 5 is the same, so
    // nothing is formatted. Below, 3000 comes with detail 6 and is formatted again.
    EXPECT_EQ(Show(2030, 5, 1), 1) << "visible and unchanged";
    EXPECT_EQ(Text(), u"marker") << "the general text is not formatted again";
    EXPECT_EQ(Show(3000, 6, 1), 1);
    EXPECT_EQ(Text(), kGeneral) << "a new detail formats again";
    Mark();
    EXPECT_EQ(Show(-1, 7, 1), 1);
    EXPECT_EQ(Text(), kGeneral);
    EXPECT_EQ(Show(1999, 7, 1), 1);
    EXPECT_EQ(Text(), kGeneral);
}

TEST_F(MsgDlgTest, HidingCodesHideAndDecline) {
    for (INT code : {2000, 2019, 2024, 2025, 2026}) {
        // Each round first shows an ordinary status, so that the hide which follows can be
        // observed.
        ASSERT_EQ(Show(2003, 0, 0), 1);
        ASSERT_TRUE(IsWindowVisible(dialog_));
        EXPECT_EQ(Show(code, 0, 0), 0) << code;
        EXPECT_FALSE(IsWindowVisible(dialog_)) << code;
    }
}

TEST_F(MsgDlgTest, DetailFillsTheHexField) {
    // The field pads to six digits but does not cut: 0x1A2B gives 001A2B, 0x12345678 keeps its
    // eight digits, and -1 is printed as unsigned FFFFFFFF.
    EXPECT_EQ(Show(2009, 0x1A2B, 2), 1);
    EXPECT_EQ(Text(), u"Paper jam(001A2B).\nSet paper again.");
    EXPECT_EQ(Show(2009, 0x12345678, 2), 1);
    EXPECT_EQ(Text(), u"Paper jam(12345678).\nSet paper again.");
    EXPECT_EQ(Show(2014, -1, 2), 1);
    EXPECT_EQ(Text(),
              u"Something is wrong with the printer.(FFFFFFFF)\nTurn the printer Off and then On "
              u"again, and try again.");
}

TEST_F(MsgDlgTest, ButtonTypesSetCaptionEnablingAndFocus) {
    ASSERT_EQ(Show(2003, 0, 1), 1);
    EXPECT_EQ(GetWindowTextW(button_), u"Cancel");
    EXPECT_TRUE(IsWindowVisible(button_));
    EXPECT_TRUE(IsWindowEnabled(button_));
    EXPECT_EQ(GetFocus(dialog_), button_);
    Mark();
    // Taken before a Show that changes only the button type from 1 to 2, to prove that even such a
    // small change raises the window.
    auto z = GetZOrder(dialog_);
    ASSERT_EQ(Show(2003, 0, 2), 1);
    EXPECT_EQ(GetWindowTextW(button_), u"OK");
    EXPECT_EQ(Text(), u"marker") << "only the button changes";
    EXPECT_GT(GetZOrder(dialog_), z) << "raised again";
    EXPECT_FALSE(IsTopmost(dialog_)) << "not left topmost";
    ASSERT_EQ(Show(2003, 0, 3), 1);
    EXPECT_EQ(GetWindowTextW(button_), u"");
    EXPECT_TRUE(IsWindowVisible(button_));
    ASSERT_EQ(Show(2003, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(button_));
    EXPECT_FALSE(IsWindowEnabled(button_));
}

TEST_F(MsgDlgTest, PressedButtonHidesSignalsAndDeclinesUntilRearmed) {
    ASSERT_EQ(Show(2003, 0, 3), 1);
    ASSERT_TRUE(PressButton(button_));
    ASSERT_TRUE(WaitUntil([&] { return cancel_->IsSet(); }));
    // Checked without waiting, so the dialog must already be hidden when it sets the event.
    EXPECT_FALSE(IsWindowVisible(dialog_));
    // A different code is declined too: the press suppresses whatever comes, not just the status
    // it answered. Re-arming lifts this but shows nothing by itself.
    EXPECT_EQ(Show(2004, 0, 1), 0);
    EXPECT_FALSE(IsWindowVisible(dialog_));
    EXPECT_EQ(SendMessageW(dialog_, WM_MSGDLG_REARM, 0, 0), 0);
    EXPECT_EQ(Show(2004, 0, 1), 1);
    EXPECT_TRUE(IsWindowVisible(dialog_));
    EXPECT_EQ(SendMessageW(dialog_, WM_MSGDLG_HIDE, 0, 0), 0);
    EXPECT_FALSE(IsWindowVisible(dialog_));
    Mark();
    EXPECT_EQ(Show(2004, 0, 1), 1) << "the same status shows again after a hide";
    EXPECT_EQ(Text(), u"marker") << "without setting the text again";
}

TEST(MsgDlgJapanese, JapaneseTextsUnderAJapaneseLocale) {
    SetInstanceModule(MonitorResourceModule());
    const char* saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string before = saved ? saved : "";
    // Set before the thread is created, so the dialog already finds this locale when it loads its
    // texts.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    auto cancel = Event::Create();
    CMsgDlgThread thread;
    thread.SetCancelEvent(cancel.get());
    ASSERT_TRUE(thread.CreateThread(false));
    ASSERT_TRUE(WaitUntil([&] { return thread.GetDialogWindow() != nullptr; }));
    HWND dialog = thread.GetDialogWindow();
    BidiStatus status{2009, 0x1A2B, 1, 0};
    EXPECT_EQ(SendMessageW(dialog, WM_MSGDLG_SHOW, reinterpret_cast<WPARAM>(&status), 0), 1);
    EXPECT_EQ(GetWindowTextW(dialog), u"エラー");
    EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog, IDC_STATUS_TEXT)),
              u"紙づまり(001A2B)です。\n用紙を再装着してください。");
    EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog, IDCANCEL)), u"キャンセル");
    PostThreadMessageW(thread.ThreadId(), WM_QUIT, 0, 0);
    WaitForSingleObject(*thread.ThreadHandle(), 5000);
    // A variable that was unset must be removed again, not left behind as an empty one.
    if (saved) {
        setenv("LC_ALL", before.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

TEST(FormatStatusTextTest, OnlyTheFirstFieldTakesTheDetail) {
    struct Case {
        const char16_t* format;
        DWORD detail;
        const char16_t* expected;
    };
    // In the fifth case %% becomes a single percent sign, the first %06X takes 0xAB as 0000AB and
    // the second is copied as it stands. A field of an unsupported kind, such as %s, and a lone
    // trailing percent sign are copied as well.
    const Case cases[] = {
        {u"(%06X)", 0x1A2B, u"(001A2B)"},
        {u"(%06X)", 0x12345678, u"(12345678)"},
        {u"(%06X)", 0, u"(000000)"},
        {u"no field", 0x1A2B, u"no field"},
        {u"100%% %06X %06X", 0xAB, u"100% 0000AB %06X"},
        {u"%d/%4x", 0xFFFFFFFF, u"-1/%4x"},
        {u"trailing %", 1, u"trailing %"},
        {u"%s", 1, u"%s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatStatusText(c.format, c.detail), c.expected);
}
