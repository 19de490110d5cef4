// The job status poller: for one watched job it runs the message dialog's
// thread, reads the job's status from the printer about once a second, tells
// the dialog what to show, and reports presses on the dialog's button.
#pragma once

#include <memory>
#include <optional>

#include "monitor/bidi_ctrl.h"
#include "monitor/thread_param.h"
#include "platform/window/window.h"

// What the poller needs of the dialog: its visibility and the synchronous
// messages of the dialog protocol.
class StatusDialogPort {
  public:
    virtual ~StatusDialogPort() = default;
    virtual bool IsVisible() = 0;
    virtual LRESULT Send(UINT message, const BidiStatus* status) = 0;
};

// The code, detail and button type of the status the dialog last accepted.
struct AcceptedStatus {
    INT code;
    INT detail;
    INT buttonType;
};

// One status read's effect on the dialog.
void ApplyJobStatus(const BidiStatus& status, std::optional<AcceptedStatus>& last,
                    StatusDialogPort& dialog);

// The poller's thread procedure; it deletes its parameter before returning.
DWORD JobStatusThread(std::unique_ptr<CThreadParam> param);
