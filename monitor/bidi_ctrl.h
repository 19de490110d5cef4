// The status monitor's channel to the printer: reads a job's status (four
// integers) and reports a press on the status message's button, through the
// spooler's bidirectional interface. One channel belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/bidi/bidi.h"

struct BidiStatus {
    INT ErrorCode;
    INT ErrorCodeDetail;
    INT ShowButtonType;
    INT ButtonResetSW;
};
static_assert(sizeof(BidiStatus) == 16);
static_assert(offsetof(BidiStatus, ErrorCode) == 0 && offsetof(BidiStatus, ErrorCodeDetail) == 4 &&
              offsetof(BidiStatus, ShowButtonType) == 8 &&
              offsetof(BidiStatus, ButtonResetSW) == 12);

class CBidiCtrl {
  public:
    CBidiCtrl() = default;
    virtual ~CBidiCtrl();
    CBidiCtrl(const CBidiCtrl&) = delete;
    CBidiCtrl& operator=(const CBidiCtrl&) = delete;

    BOOL Open();
    BOOL SetPrinter(const WCHAR* printerName);
    // Writes all four fields of `status`, and only on success.
    BOOL GetJobStatus(DWORD jobId, BidiStatus* status);
    BOOL ClickCancelButton(DWORD jobId);
    void Close();

    BOOL IsOpen() const { return open_; }

  private:
    // A request for `schema` carrying the job ID, bound to the printer; null
    // (and nothing left bound) on failure.
    std::unique_ptr<BidiRequest> PrepareRequest(const char16_t* schema, DWORD jobId);

    BOOL open_ = kFalse;
    std::unique_ptr<BidiSpl> spooler_;
    std::optional<std::u16string> printerName_;
};
