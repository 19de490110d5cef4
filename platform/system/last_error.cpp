/*
 * Keeps one last-error code for each thread, starting at ERROR_SUCCESS.
 */
#include "platform/system/last_error.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

void SetLastError(DWORD code) {
    lastError = code;
}

DWORD GetLastError() {
    return lastError;
}
