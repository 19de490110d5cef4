/*
 * Matches driver names by exact comparison and tests job status bits; the pointer overload adds
 * only the null check.
 */
#include "monitor/model_driver.h"

#include "platform/spool/spool.h"

bool IsModelDriver(const WCHAR* name) {
    return name && IsModelDriver(std::u16string_view(name));
}

bool IsModelDriver(std::u16string_view name) {
    return name == kModelDriverName;
}

bool IsPrintingStatus(DWORD status) {
    return (status & JOB_STATUS_PRINTING) && !(status & (JOB_STATUS_PRINTED | JOB_STATUS_DELETED));
}
