// svr47-printer-app: the SVR47D as an IPP Everywhere printer. The usual
// sub-commands of a printer application (server, add, submit, status,
// shutdown, ...); the server keeps its printers, their defaults and its
// spool in a state folder of the user's and listens on the loopback address
// unless told otherwise.
//
// Server options (-o NAME=VALUE): state-folder, server-port,
// listen-hostname, log-level, log-file, driver (the rendering library or
// its folder).
#include <pappl/pappl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "printer-app/driver_settings.h"
#include "printer-app/job_queue.h"
#include "printer-app/pappl_overrides.h"
#include "printer-app/service_stop.h"
#include "printer-app/state_store.h"
#include "printer-app/status_poll.h"
#include "printer-app/svr47_driver.h"
#include "printhost/host_job.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAppName[] = "SVR47D Printer Application";
constexpr char kVersion[] = "1.0.0";
constexpr char kStateFile[] = "state.conf";
constexpr int kStatusIntervalSeconds = 1;

// Labels of the printer's own attributes and papers in the web interface.
constexpr char kEnglishStrings[] = R"strings("svr47-finish" = "Finish";
"svr47-finish.none" = "None";
"svr47-finish.matte" = "Matte";
"svr47-sharpness" = "Sharpness (0-7)";
"svr47-correction-red" = "Red correction";
"svr47-correction-green" = "Green correction";
"svr47-correction-blue" = "Blue correction";
"svr47-color-table" = "Colour conversion";
"svr47-color-table.table1" = "Table1";
"svr47-color-table.none" = "None";
"svr47-color-table.system" = "System colour matching";
"svr47-output-place" = "Output place";
"svr47-output-place.auto" = "Auto Select";
"svr47-output-place.upper" = "The Upper Printer";
"svr47-output-place.lower" = "The Lower Printer";
"media.na_6x9_6x9in" = "10x15x2 Type1 (4x6\" x2)";
"media.oe_photo-cut-2x6_4x6in" = "5x15x2 Type1 (2x6\" x2)";
"media.oe_photo-strip_2x6in" = "5x15x2 Type2 (2x6\" x2)";
"media.oe_square-photo_6x6in" = "15x15 (6x6\")";
)strings";

pappl_pr_driver_t kDrivers[] = {
    {const_cast<char*>(kDriverName), const_cast<char*>(kDriverDescription),
     const_cast<char*>("MFG:TREMONTANE;MDL:SVR47D;CMD:SVR47D;"), nullptr},
};

std::string Option(const char* name, int count, cups_option_t* options, const char* fallback) {
    const char* value = cupsGetOption(name, count, options);
    return value ? value : fallback;
}

fs::path DefaultStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) {
        return fs::path(state) / "svr47-printer-app";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local/state/svr47-printer-app";
}

// The open driver settings end with the server.
std::unique_ptr<DriverSettings> driverSettings;
// The server's own state file, job order and stop (the program's
// overrides of PAPPL reach them).
std::unique_ptr<StateStore> stateStore;
std::unique_ptr<JobQueue> jobQueue;
std::unique_ptr<ServiceStop> serviceStop;

pappl_loglevel_t LogLevel(const std::string& name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "info") return PAPPL_LOGLEVEL_INFO;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_WARN;
}

// The driver's own settings live beside the program that shows them.
std::unique_ptr<DriverSettings> MakeDriverSettings(const DriverContext& context) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return std::make_unique<DriverSettings>(DriverSettings::Places{
        context.stateFolder, self.parent_path() / "svr47", context.library.parent_path()});
}

void AddPrinterPages(pappl_printer_t* printer, void* data) {
    static_cast<DriverContext*>(data)->settings->AddToPrinter(printer);
}

bool ApplyChosenSettings(pappl_system_t* system, void* data) {
    static_cast<DriverSettings*>(data)->ApplyChosen(system);
    return true;
}

// What changed since the requests that saved it themselves.
bool SaveState(pappl_system_t*, void* store) {
    return static_cast<StateStore*>(store)->SaveIfChanged();
}

pappl_system_t* CreateSystem(int count, cups_option_t* options, void* data) {
    ServiceStop::KeepStopSignals();
    auto* context = static_cast<DriverContext*>(data);
    context->library = DriverLibrary(Option("driver", count, options, ""));
    fs::path folder = Option("state-folder", count, options, DefaultStateFolder().c_str());
    context->stateFolder = folder;
    driverSettings = MakeDriverSettings(*context);
    context->settings = driverSettings.get();
    std::error_code ec;
    fs::create_directories(folder / "spool", ec);
    if (ec) {
        std::fprintf(stderr, "svr47-printer-app: cannot make the state folder %s: %s\n",
                     folder.c_str(), ec.message().c_str());
        return nullptr;
    }
    int port = std::atoi(Option("server-port", count, options, "0").c_str());
    std::string logFile = Option("log-file", count, options, (folder / "server.log").c_str());
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_NO_TLS,
        kAppName, port, "_print,_universal", (folder / "spool").c_str(), logFile.c_str(),
        LogLevel(Option("log-level", count, options, "warn")), nullptr, false);
    if (!system) return nullptr;
    std::string host = Option("listen-hostname", count, options, "localhost");
    if (!papplSystemAddListeners(system, host.c_str())) {
        std::fprintf(stderr, "svr47-printer-app: cannot listen on %s port %d\n", host.c_str(),
                     port);
        papplSystemDelete(system);
        return nullptr;
    }
    papplSystemSetPrinterDrivers(system, static_cast<int>(std::size(kDrivers)), kDrivers,
                                 Svr47AutoAdd, AddPrinterPages, Svr47DriverCallback, context);
    papplSystemAddMIMEFilter(system, "image/jpeg", kStreamFormat, PrintPhotoDocument, context);
    papplSystemAddMIMEFilter(system, "image/png", kStreamFormat, PrintPhotoDocument, context);
    papplSystemSetFooterHTML(system, "SVR47D printer application");
    papplSystemAddStringsData(system, "/en.strings", "en", kEnglishStrings);
    stateStore = std::make_unique<StateStore>(system, folder / kStateFile);
    stateStore->Load();
    papplSystemSetSaveCallback(system, SaveState, stateStore.get());
    jobQueue = std::make_unique<JobQueue>(system, OriginalJobProcess());
    serviceStop = std::make_unique<ServiceStop>(system, *jobQueue, *stateStore,
                                                [] { driverSettings->EndSheets(); });
    papplSystemAddTimerCallback(system, 0, kStatusIntervalSeconds, PollPrinterStatus, nullptr);
    papplSystemAddTimerCallback(system, 0, kStatusIntervalSeconds, ApplyChosenSettings,
                                driverSettings.get());
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    DriverContext context;
    int status = papplMainloop(argc, argv, kVersion, nullptr, static_cast<int>(std::size(kDrivers)),
                               kDrivers, Svr47AutoAdd, Svr47DriverCallback, nullptr, nullptr,
                               CreateSystem, nullptr, &context);
    serviceStop.reset();
    jobQueue.reset();
    stateStore.reset();
    driverSettings.reset();
    return status;
}
