// The version every library and program of the package carries in its file
// (read by the interface driver's About dialog).
#pragma once

#include "platform/module/version_info.h"

#define SVR47_PACKAGE_FILE_VERSION "1.12.0.0"
#define SVR47_PACKAGE_PRODUCT "TREMONTANE SVR47D"
// US English, Unicode.
#define SVR47_PACKAGE_TRANSLATION "040904B0"

#define SVR47_PACKAGE_VERSION_RECORD()                                          \
    SVR47_VERSION_RECORD(SVR47_PACKAGE_TRANSLATION, SVR47_PACKAGE_FILE_VERSION, \
                         SVR47_PACKAGE_PRODUCT)
