// SVR47NM: the status monitor program. It takes no arguments and reads no
// settings; the spool store and the printers' status channels are found in
// the store's folder (SVR47_ROOT).
#include "common/package_version.h"
#include "monitor/job_status_thread.h"
#include "monitor/monitor_resources.h"
#include "monitor/status_popup_app.h"
#include "platform/spool/store_spooler.h"

SVR47_PACKAGE_VERSION_RECORD();

int main() {
    SetInstanceModule(MonitorResourceModule());
    StoreSpooler spooler;
    SetSpooler(&spooler);
    CStatusPopupApp application(spooler, JobStatusThread);
    return application.RunMain();
}
