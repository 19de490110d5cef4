/*
 * Runs one job's poller together with the dialog thread it drives. JobStatusThread starts that
 * thread, waits for its window and hands it to PollJobStatus, which loops until the stop event is
 * set or a wait fails. A successful status read goes to ApplyJobStatus, which turns it into
 * synchronous messages. A button press comes back through an event that the poller owns and lends
 * to the dialog, so the event must outlive the dialog's thread.
 */
#include "monitor/job_status_thread.h"

#include "monitor/msg_dlg_thread.h"
#include "monitor/status_codes.h"

namespace {

constexpr DWORD kPollMilliseconds = 1000;
constexpr DWORD kDialogWaitStep = 100;

class WindowDialogPort : public StatusDialogPort {
  public:
    explicit WindowDialogPort(HWND dialog) : dialog_(dialog) {}
    bool IsVisible() override { return IsWindowVisible(dialog_); }
    LRESULT Send(UINT message, const BidiStatus* status) override {
        return SendMessageW(dialog_, message, reinterpret_cast<WPARAM>(status), 0);
    }

  private:
    HWND dialog_;
};

// The dialog's window once its thread has made it; null when the thread
// ended first.
HWND WaitForDialog(const CMsgDlgThread& thread) {
    DWORD code = 0;
    // The exit code is read on each pass because a thread that ends without making a window would
    // otherwise keep this loop waiting forever.
    while (thread.ThreadHandle()->GetExitCode(&code) && code == STILL_ACTIVE) {
        if (HWND window = thread.GetDialogWindow()) return window;
        Sleep(kDialogWaitStep);
    }
    return nullptr;
}

void PollJobStatus(CBidiCtrl& channel, const CThreadParam& param, Event& cancelEvent, HWND dialog) {
    if (!channel.Open() || !channel.SetPrinter(param.printerName->c_str())) return;
    WindowDialogPort port(dialog);
    std::optional<AcceptedStatus> last;
    DWORD jobId = static_cast<DWORD>(param.jobId);
    // The stop event comes first so that WAIT_OBJECT_0 means stop; swapped, a button press would
    // end the poller.
    const Waitable* events[] = {param.stopEvent, &cancelEvent};
    for (;;) {
        BidiStatus status;
        if (channel.GetJobStatus(jobId, &status)) ApplyJobStatus(status, last, port);
        DWORD signalled = WaitForMultipleObjects(events, kPollMilliseconds);
        if (signalled == WAIT_TIMEOUT) continue;
        // A wait that cannot be made would turn the once-a-second read into a
        // busy loop: end the poller as on its stop event.
        if (signalled == WAIT_OBJECT_0 || signalled == WAIT_FAILED) return;
        // The press stays signalled until Reset. Left set, it would cut every later wait short and
        // be reported again each time.
        if (cancelEvent.IsSet()) {
            channel.ClickCancelButton(jobId);
            cancelEvent.Reset();
        }
    }
}

}  // namespace

void ApplyJobStatus(const BidiStatus& status, std::optional<AcceptedStatus>& last,
                    StatusDialogPort& dialog) {
    // Sent before the code is looked at, so that a dialog refusing statuses after a press can
    // already take this one.
    if (status.ButtonResetSW != 0) dialog.Send(WM_MSGDLG_REARM, nullptr);
    if (KeepsState(status.ErrorCode)) return;
    if (Is(status.ErrorCode, StatusCode::NoError)) {
        if (dialog.IsVisible()) dialog.Send(WM_MSGDLG_HIDE, nullptr);
        return;
    }
    bool differs = !last || last->code != status.ErrorCode ||
                   last->detail != status.ErrorCodeDetail ||
                   last->buttonType != status.ShowButtonType;
    // A hidden dialog gets even an unchanged status: that brings the message back after NoError
    // has hidden it.
    if (dialog.IsVisible() && !differs) return;
    // Zero means the status was not shown, for example after a press not yet re-armed. `last` then
    // keeps the older status.
    if (dialog.Send(WM_MSGDLG_SHOW, &status) != 0) {
        last = AcceptedStatus{status.ErrorCode, status.ErrorCodeDetail, status.ShowButtonType};
    }
}

DWORD JobStatusThread(std::unique_ptr<CThreadParam> param) {
    CBidiCtrl channel;
    if (auto cancelEvent = Event::Create()) {
        auto dialogThread = std::unique_ptr<CMsgDlgThread>(new (std::nothrow) CMsgDlgThread);
        if (dialogThread && dialogThread->CreateThread(true)) {
            // Set while the thread is still suspended, because the dialog takes the event pointer
            // in its constructor.
            dialogThread->SetCancelEvent(cancelEvent.get());
            if (dialogThread->ResumeThread()) {
                if (HWND dialog = WaitForDialog(*dialogThread)) {
                    PollJobStatus(channel, *param, *cancelEvent, dialog);
                }
                PostThreadMessageW(dialogThread->ThreadId(), WM_QUIT, 0, 0);
                // The thread must be over before its object and the cancel event are released, as
                // the dialog uses the event until then.
                WaitForSingleObject(*dialogThread->ThreadHandle(), INFINITE);
            }
        }
        dialogThread.reset();
    }
    param.reset();
    channel.Close();
    return 0;
}
