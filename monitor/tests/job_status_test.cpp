// The job status poller: what each status read sends to the dialog, and a
// whole poller with its dialog thread against a scripted channel.
#include <gtest/gtest.h>

#include <chrono>

#include "fake_bidi.h"
#include "monitor/job_status_thread.h"
#include "monitor/monitor_resources.h"
#include "monitor/msg_dlg.h"
#include "test_support.h"

namespace {

// Records the messages; answers SHOW with `accept` and tracks visibility the
// way the dialog would.
class RecordingPort : public StatusDialogPort {
  public:
    bool visible = false;
    LRESULT accept = 1;
    std::vector<UINT> sent;
    bool IsVisible() override { return visible; }
    LRESULT Send(UINT message, const BidiStatus*) override {
        sent.push_back(message);
        if (message == WM_MSGDLG_HIDE) visible = false;
        if (message == WM_MSGDLG_SHOW && accept) visible = true;
        return message == WM_MSGDLG_SHOW ? accept : 0;
    }
};

}  // namespace

TEST(ApplyJobStatusTest, SendsOnlyWhatChanges) {
    struct Step {
        BidiStatus status;
        std::vector<UINT> expected;
    };
    const UINT show = WM_MSGDLG_SHOW, hide = WM_MSGDLG_HIDE, rearm = WM_MSGDLG_REARM;
    const Step steps[] = {
        {{2000, 0, 0, 0}, {}},       // hidden: nothing to hide
        {{2028, 0, 0, 0}, {}},       // never reaches the dialog
        {{2003, 0, 1, 0}, {show}},   // hidden: show
        {{2003, 0, 1, 0}, {}},       // visible and equal: nothing
        {{2029, 0, 0, 0}, {}},       // leaves the shown error alone
        {{2003, 1, 1, 0}, {show}},   // new detail
        {{2003, 1, 2, 0}, {show}},   // new button type
        {{2003, 1, 2, 1}, {rearm}},  // reset flag re-arms, status equal
        {{2028, 0, 0, 1}, {rearm}},  // re-arm even with an ignored code
        {{2000, 0, 0, 0}, {hide}},   // visible: hide
        {{2003, 1, 2, 0}, {show}},   // hidden again: the same status shows
    };
    RecordingPort port;
    std::optional<AcceptedStatus> last;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        port.sent.clear();
        ApplyJobStatus(steps[i].status, last, port);
        EXPECT_EQ(port.sent, steps[i].expected) << "step " << i;
    }
}

TEST(ApplyJobStatusTest, DeclinedShowIsNotRemembered) {
    RecordingPort port;
    port.accept = 0;
    std::optional<AcceptedStatus> last;
    ApplyJobStatus({2003, 0, 1, 0}, last, port);
    EXPECT_FALSE(last);
    port.accept = 1;
    port.visible = true;
    port.sent.clear();
    ApplyJobStatus({2003, 0, 1, 0}, last, port);
    EXPECT_EQ(port.sent, std::vector<UINT>{WM_MSGDLG_SHOW}) << "differs from no accepted status";
}

TEST(JobStatusThreadTest, ButtonReportsOnceAndStopEndsBothThreadsAtOnce) {
    SetInstanceModule(MonitorResourceModule());
    auto state = std::make_shared<FakeBidiState>();
    FakeBidiInstall install(state);
    state->SetStatus({2009, 0x1A2B, 1, 0});
    auto stop = Event::Create();
    auto param = std::make_unique<CThreadParam>(41, u"Photo", stop.get());
    auto box = std::make_shared<std::unique_ptr<CThreadParam>>(std::move(param));
    auto thread = Thread::Create([box] { return JobStatusThread(std::move(*box)); }, false);
    ASSERT_TRUE(thread);

    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        auto found = FindVisibleWindows(u"Error");
        dialog = found.empty() ? nullptr : found.front();
        return dialog != nullptr;
    }));
    EXPECT_EQ(GetWindowTextW(GetDlgItem(dialog, IDC_STATUS_TEXT)),
              u"Paper jam(001A2B).\nSet paper again.");
    EXPECT_EQ(state->boundPrinter, u"Photo");

    ASSERT_TRUE(PressButton(GetDlgItem(dialog, IDCANCEL)));
    ASSERT_TRUE(WaitUntil([&] { return state->Clicks() == 1; }));
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(state->inputs.back(), (std::vector<BYTE>{41, 0, 0, 0}));
    // The printer keeps reporting the error: the dialog stays hidden.
    int reads = state->Reads();
    ASSERT_TRUE(WaitUntil([&] { return state->Reads() >= reads + 2; }));
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(state->Clicks(), 1) << "one press, one report";
    // The printer ends the suppression: the same read shows the dialog again.
    state->SetStatus({2009, 0x1A2B, 1, 1});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(dialog); }));

    auto start = std::chrono::steady_clock::now();
    stop->Set();
    ASSERT_EQ(WaitForSingleObject(*thread, 5000), WAIT_OBJECT_0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_FALSE(IsWindow(dialog)) << "the dialog thread ended and its window is gone";
}

TEST(JobStatusThreadTest, UnreadableStatusShowsNothingAndAnUnopenableChannelEndsThePoller) {
    SetInstanceModule(MonitorResourceModule());
    auto state = std::make_shared<FakeBidiState>();
    state->bindResult = E_BIDI_NO_DEVICE;
    FakeBidiInstall install(state);
    auto stop = Event::Create();
    auto box = std::make_shared<std::unique_ptr<CThreadParam>>(
        std::make_unique<CThreadParam>(7, u"Photo", stop.get()));
    auto thread = Thread::Create([box] { return JobStatusThread(std::move(*box)); }, false);
    Sleep(300);
    EXPECT_TRUE(FindVisibleWindows(u"Error").empty());
    stop->Set();
    EXPECT_EQ(WaitForSingleObject(*thread, 5000), WAIT_OBJECT_0);

    SetBidiSplFactory([]() -> std::unique_ptr<BidiSpl> { return nullptr; });
    stop->Reset();
    auto again = std::make_shared<std::unique_ptr<CThreadParam>>(
        std::make_unique<CThreadParam>(8, u"Photo", stop.get()));
    auto ended = Thread::Create([again] { return JobStatusThread(std::move(*again)); }, false);
    EXPECT_EQ(WaitForSingleObject(*ended, 5000), WAIT_OBJECT_0) << "ends without its stop event";
}
