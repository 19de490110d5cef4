/*
 * Finds out whether the avahi daemon can be reached by making a client and dropping it again, and
 * takes DNS-SD out of the wanted types when it cannot.
 */
#include "printer-app/device_browsing.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

namespace {

constexpr char kNoDaemon[] =
    "Printers on the network are not listed: DNS-SD needs the avahi daemon, which is not "
    "running.";

bool AvahiDaemonAnswers() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    if (!poll) return false;
    int error = 0;
    // Without the AVAHI_CLIENT_NO_FAIL flag this fails when no daemon runs, so a null client is
    // the answer and the callback has nothing to do.
    AvahiClient* client = avahi_client_new(
        avahi_simple_poll_get(poll), AvahiClientFlags{},
        [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
    bool answers = client != nullptr;
    if (client) avahi_client_free(client);
    avahi_simple_poll_free(poll);
    return answers;
}

}  // namespace

pappl_devtype_t BrowsableDeviceTypes(pappl_devtype_t types, pappl_deverror_cb_t error,
                                     void* errorData) {
    // The daemon is tried only when DNS-SD is among the types.
    if (!(types & PAPPL_DEVTYPE_DNS_SD) || AvahiDaemonAnswers()) return types;
    if (error) error(kNoDaemon, errorData);
    return types & ~static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_DNS_SD);
}
