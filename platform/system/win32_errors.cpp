/*
 * Translates errno values to Windows error codes through a fixed switch that keeps no state.
 */
#include "platform/system/win32_errors.h"

#include <cerrno>

DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        // Four different causes share one code, so the original errno cannot be told from the
        // result.
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
            return ERROR_ACCESS_DENIED;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG:
            return ERROR_INVALID_NAME;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        // Zero lands here too, so call this only after a failure.
        default:
            return ERROR_GEN_FAILURE;
    }
}
