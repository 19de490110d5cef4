// SVR47NM: the status monitor program. It reads no settings; the spool store
// and the printers' status channels are found in the store's folder
// (SVR47_ROOT). --view shows its windows in a web browser; its status popup
// is also a desktop notification when the session has a notification service.
#include <CLI/CLI.hpp>

#include "common/package_version.h"
#include "monitor/job_status_thread.h"
#include "monitor/monitor_resources.h"
#include "monitor/status_popup_app.h"
#include "platform/spool/scoped_spooler.h"
#include "platform/spool/store_spooler.h"
#include "platform/view/desktop_notifications.h"
#include "platform/view/view_option.h"

SVR47_PACKAGE_VERSION_RECORD();

int main(int argc, char** argv) {
    CLI::App cli{
        "Watches the printing jobs of the TREMONTANE SVR47D printers and shows the "
        "printers' messages."};
    bool view = false;
    AddViewOption(cli, view);
    CLI11_PARSE(cli, argc, argv);
    StartedView started = StartRequestedView(view, stdout, stderr);
    if (started.failed) return 1;
    auto notifications = DesktopNotifications::Start();

    SetInstanceModule(MonitorResourceModule());
    ScopedSpooler spooler(std::make_unique<StoreSpooler>());
    CStatusPopupApp application(spooler.Get(), JobStatusThread);
    return application.RunMain();
}
