/*
 * Builds a job thread's parameter; a null or empty name leaves it invalid and printerName unset.
 */
#include "monitor/thread_param.h"

CThreadParam::CThreadParam(DWORD job, const WCHAR* name, Event* stop)
    : jobId(static_cast<INT>(job)), stopEvent(stop), valid(kFalse) {
    if (name && *name) {
        printerName = std::u16string(name);
        valid = kTrue;
    }
}

CThreadParam::~CThreadParam() = default;
