// The parameter of one job thread: the job, its printer's name and the stop
// event of its watch entry (borrowed). The job thread owns it and deletes it
// before it ends.
#pragma once

#include <optional>
#include <string>

#include "platform/sync/sync.h"
#include "platform/win_types.h"

class CThreadParam {
  public:
    // The name is copied when present and not empty; only then is the record
    // valid.
    CThreadParam(DWORD jobId, const WCHAR* printerName, Event* stopEvent);
    virtual ~CThreadParam();
    CThreadParam(const CThreadParam&) = delete;
    CThreadParam& operator=(const CThreadParam&) = delete;

    INT jobId;
    std::optional<std::u16string> printerName;
    Event* stopEvent;
    BOOL valid;
};
