// Listing the devices a printer can be added on (the web interface's Add
// Printer page, PAPPL's Find-Devices request, the `devices` sub-command)
// without DNS-SD when no avahi daemon answers: PAPPL 1.3.1 browses DNS-SD
// with the avahi client it failed to make when the daemon is not running,
// and avahi ends the process on an assertion.
#pragma once

#include <pappl/pappl.h>

// The device types a listing may ask PAPPL for (see pappl_workarounds.cpp):
// `types`, without DNS-SD when the avahi daemon does not answer, which is
// then said through `error`.
pappl_devtype_t BrowsableDeviceTypes(pappl_devtype_t types, pappl_deverror_cb_t error,
                                     void* errorData);
