// svr47-printer-app: the SVR47D as an IPP Everywhere printer. The usual
// sub-commands of a printer application (server, add, submit, status,
// shutdown, ...); the server keeps its printers, their defaults and its
// spool in a state folder of the user's and listens on the loopback address
// unless told otherwise.
//
// Server options (-o NAME=VALUE): state-folder, server-port,
// listen-hostname, log-level, log-file, driver (the rendering library or
// its folder), low-supply-percent (the level under which a print unit is
// reported low, 10 by default), low-supply-prints (a count of prints under
// which a unit is low too; off by default), preferred-unit (the print unit a
// job whose output place is auto goes to while it has prints left: upper,
// lower, or most-left, the default, for the unit with more prints left),
// keep-documents-hours (how long a completed job's document is kept for a
// reprint, 24 by default), auth-service (the PAM service that checks
// passwords), admin-group (whose members may administer it besides its
// owner). The sub-commands take -o state-folder too, to reach that folder's
// server.
#include <pappl/pappl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "printer-app/access_control.h"
#include "printer-app/control_socket.h"
#include "printer-app/counts_command.h"
#include "printer-app/driver_settings.h"
#include "printer-app/evening_settings.h"
#include "printer-app/host_check.h"
#include "printer-app/hot_folder.h"
#include "printer-app/hot_folder_page.h"
#include "printer-app/job_ends.h"
#include "printer-app/job_presets.h"
#include "printer-app/job_queue.h"
#include "printer-app/kept_documents.h"
#include "printer-app/listeners.h"
#include "printer-app/media_table.h"
#include "printer-app/operator_page.h"
#include "printer-app/pappl_overrides.h"
#include "printer-app/print_record.h"
#include "printer-app/print_units.h"
#include "printer-app/printed_jobs.h"
#include "printer-app/printer_pool.h"
#include "printer-app/printer_response.h"
#include "printer-app/printer_store.h"
#include "printer-app/raster_reads.h"
#include "printer-app/service_stop.h"
#include "printer-app/state_store.h"
#include "printer-app/status_poll.h"
#include "printer-app/submit_copies.h"
#include "printer-app/supply_counts.h"
#include "printer-app/svr47_driver.h"
#include "printer-app/vendor_attributes.h"
#include "printhost/host_job.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAppName[] = "SVR47D Printer Application";
constexpr char kVersion[] = "1.0.0";
constexpr char kStateFile[] = "state.conf";
constexpr char kPoolRecordFile[] = "pool-handoffs";
constexpr int kStatusIntervalSeconds = 1;
constexpr char kAuthService[] = "svr47-printer-app";
constexpr int kExpiryIntervalSeconds = 60;

// The device ID here carries the same "MDL:SVR47D" that Svr47AutoAdd looks for in a found device.
// The table is passed with its count, so it needs no closing row.
pappl_pr_driver_t kDrivers[] = {
    {const_cast<char*>(kDriverName), const_cast<char*>(kDriverDescription),
     const_cast<char*>("MFG:TREMONTANE;MDL:SVR47D;CMD:SVR47D;"), nullptr},
};

// Returns a copy, so a fallback taken from a temporary path's c_str() is still good after the
// call.
std::string Option(const char* name, int count, cups_option_t* options, const char* fallback) {
    const char* value = cupsGetOption(name, count, options);
    return value ? value : fallback;
}

// The open driver settings end with the server.
std::unique_ptr<DriverSettings> driverSettings;
// The server's own state file, job order and stop (the program's
// overrides of PAPPL reach them).
std::unique_ptr<StateStore> stateStore;
std::unique_ptr<JobQueue> jobQueue;
std::unique_ptr<ServiceStop> serviceStop;
std::unique_ptr<PrintRecord> printRecord;
std::unique_ptr<KeptDocuments> keptDocuments;
std::unique_ptr<PrinterPools> printerPools;
// Hot folders and pairing across jobs.
std::unique_ptr<EveningStore> eveningStore;
std::unique_ptr<PrintedJobs> printedJobs;
std::unique_ptr<HotFolders> hotFolders;
AdminAccess adminAccess;

// Any other word, a misspelt one included, means warnings and above.
pappl_loglevel_t LogLevel(const std::string& name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "info") return PAPPL_LOGLEVEL_INFO;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_WARN;
}

// The driver's own settings live beside the program that shows them.
std::unique_ptr<DriverSettings> MakeDriverSettings(const DriverContext& context) {
    // If the link cannot be read, the path stays empty and the program becomes a bare "svr47"
    // without a folder.
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return std::make_unique<DriverSettings>(DriverSettings::Places{
        context.stateFolder, self.parent_path() / "svr47", context.library.parent_path()});
}

void AddPrinterPages(pappl_printer_t* printer, void* data) {
    static_cast<DriverContext*>(data)->settings->AddToPrinter(printer);
    AddOperatorPage(printer);
    AddHotFolderPage(printer);
    AdoptPrinterRecord(printer);
    TrimStringsLanguages(printer);
}

// What changed since the requests that saved it themselves.
bool SaveState(pappl_system_t*, void* store) {
    return static_cast<StateStore*>(store)->SaveIfChanged();
}

// The state folder made, with no server of it running; false with a message.
bool StateFolderFree(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder / "spool", ec);
    if (ec) {
        std::fprintf(stderr, "svr47-printer-app: cannot make the state folder %s: %s\n",
                     folder.c_str(), ec.message().c_str());
        return false;
    }
    if (ControlSocketAnswers()) {
        std::fprintf(stderr, "svr47-printer-app: a server of the state folder %s is running\n",
                     folder.c_str());
        return false;
    }
    return true;
}

// The printers' driver and the documents it prints: photos and rasters.
void AddDriversAndFilters(pappl_system_t* system, DriverContext* context) {
    papplSystemSetPrinterDrivers(system, static_cast<int>(std::size(kDrivers)), kDrivers,
                                 Svr47AutoAdd, AddPrinterPages, Svr47DriverCallback, context);
    papplSystemAddMIMEFilter(system, "image/jpeg", kStreamFormat, PrintPhotoDocument, context);
    papplSystemAddMIMEFilter(system, "image/png", kStreamFormat, PrintPhotoDocument, context);
    papplSystemAddMIMEFilter(system, "image/tiff", kStreamFormat, PrintPhotoDocument, context);
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kStreamFormat, PrintRasterDocument,
                             context);
    papplSystemAddMIMEFilter(system, "image/urf", kStreamFormat, PrintRasterDocument, context);
}

// The thresholds of the supplies and the print unit a job goes to; false
// with a message.
bool ReadSupplyOptions(int count, cups_option_t* options) {
    SetLowSupplyPercent(std::atoi(Option("low-supply-percent", count, options, "10").c_str()));
    SetLowSupplyPrints(std::atoi(Option("low-supply-prints", count, options, "0").c_str()));
    const std::string unit = Option("preferred-unit", count, options, "most-left");
    if (std::optional<UnitPreference> preference = UnitPreferenceNamed(unit)) {
        SetUnitPreference(*preference);
        return true;
    }
    std::fprintf(stderr,
                 "svr47-printer-app: preferred-unit '%s' is not upper, lower or most-left\n",
                 unit.c_str());
    return false;
}

// The queue, the pools, the hot folders and the marks of printed jobs, the
// stop, the status poll, the print record and the kept documents of a
// system whose state is loaded.
void StartJobServices(pappl_system_t* system, const fs::path& folder, int count,
                      cups_option_t* options) {
    jobQueue = std::make_unique<JobQueue>(system, OriginalJobProcess());
    printerPools =
        std::make_unique<PrinterPools>(system, folder / "spool", folder / kPoolRecordFile);
    hotFolders = std::make_unique<HotFolders>(system, folder);
    hotFolders->Recover();
    printedJobs = std::make_unique<PrintedJobs>(folder / "printed-jobs");
    std::set<JobKey> marked = ActiveJobIds(system);
    marked.merge(hotFolders->JobIds());
    printedJobs->Load(marked);
    hotFolders->Start();
    serviceStop = std::make_unique<ServiceStop>(system, *jobQueue, *stateStore,
                                                [] { driverSettings->EndSheets(); });
    papplSystemAddTimerCallback(system, 0, kStatusIntervalSeconds, PollPrinterStatus, nullptr);
    printRecord = std::make_unique<PrintRecord>(folder / "print-record");
    const int keepHours = std::atoi(Option("keep-documents-hours", count, options, "24").c_str());
    keptDocuments = std::make_unique<KeptDocuments>(folder / "kept-documents", folder / "spool",
                                                    std::chrono::hours(std::max(keepHours, 0)));
    FollowJobEnds(system);
    papplSystemAddTimerCallback(system, 0, kExpiryIntervalSeconds, KeptDocuments::RemoveExpiredNow,
                                keptDocuments.get());
}

pappl_system_t* CreateSystem(int count, cups_option_t* options, void* data) {
    ServiceStop::KeepStopSignals();
    auto* context = static_cast<DriverContext*>(data);
    context->library = DriverLibrary(Option("driver", count, options, ""));
    fs::path folder = Option("state-folder", count, options, DefaultStateFolder().c_str());
    context->stateFolder = folder;
    driverSettings = MakeDriverSettings(*context);
    context->settings = driverSettings.get();
    if (!StateFolderFree(folder)) return nullptr;
    int port = std::atoi(Option("server-port", count, options, "0").c_str());
    if (!ReadSupplyOptions(count, options)) return nullptr;
    std::string logFile = Option("log-file", count, options, (folder / "server.log").c_str());
    std::string authService = Option("auth-service", count, options, kAuthService);
    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
            PAPPL_SOPTIONS_NO_TLS,
        kAppName, port, "_print,_universal", (folder / "spool").c_str(), logFile.c_str(),
        LogLevel(Option("log-level", count, options, "warn")), authService.c_str(), false);
    if (!system) return nullptr;
    std::string host = Option("listen-hostname", count, options, kLoopbackHost);
    std::string error;
    if (!AddNetworkListeners(system, host, error)) {
        std::fprintf(stderr, "svr47-printer-app: %s\n", error.c_str());
        papplSystemDelete(system);
        return nullptr;
    }
    AddDriversAndFilters(system, context);
    StopRasterReadsWith(system);
    papplSystemSetFooterHTML(system, "SVR47D printer application");
    static const std::string strings = VendorStrings() + MediaStrings() + PresetStrings();
    papplSystemAddStringsData(system, "/en.strings", "en", strings.c_str());
    stateStore = std::make_unique<StateStore>(system, folder / kStateFile, folder / "spool");
    PrinterPools::PrepareSpool(folder / "spool");
    eveningStore = std::make_unique<EveningStore>(folder / "evening.conf");
    eveningStore->Load();
    stateStore->Load();
    // The state file's defaults give way to the printers' stored records.
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void*) {
            AdoptPrinterRecord(printer);
            TrimStringsLanguages(printer);
        },
        nullptr);
    if (!SetUpAdminAccess(system, Option("admin-group", count, options, ""), adminAccess, error)) {
        std::fprintf(stderr, "svr47-printer-app: %s\n", error.c_str());
        stateStore.reset();
        papplSystemDelete(system);
        return nullptr;
    }
    AdmitOnlyOwnerOnControlSocket(getuid());
    ServeOnlyHosts(system, ServedHostNames(system, host));
    papplSystemSetSaveCallback(system, SaveState, stateStore.get());
    StartJobServices(system, folder, count, options);
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<char*> arguments(argv, argv + argc + 1);
    std::string error;
    if (!PrepareControlSocket(arguments, error)) {
        std::fprintf(stderr, "svr47-printer-app: %s\n", error.c_str());
        return 1;
    }
    const std::string subcommand = argc > 1 && arguments[1] ? arguments[1] : "";
    std::vector<std::string> rest;
    for (std::size_t i = 2; i + 1 < arguments.size(); ++i) rest.push_back(arguments[i]);
    if (subcommand == kPrintsCommand) return ShowPrintRecord(NamedPrinter(rest)) ? 0 : 1;
    DriverContext context;
    std::vector<std::string> withCopies =
        WithCopiesAsOption(static_cast<int>(arguments.size() - 1), arguments.data());
    std::vector<char*> args;
    for (std::string& argument : withCopies) args.push_back(argument.data());
    args.push_back(nullptr);
    int status =
        papplMainloop(static_cast<int>(withCopies.size()), args.data(), kVersion, nullptr,
                      static_cast<int>(std::size(kDrivers)), kDrivers, Svr47AutoAdd,
                      Svr47DriverCallback, nullptr, nullptr, CreateSystem, nullptr, &context);
    if (status == 0 && subcommand == "status" && !ShowPrintUnits(NamedPrinter(rest))) status = 1;
    hotFolders.reset();
    serviceStop.reset();
    printerPools.reset();
    jobQueue.reset();
    keptDocuments.reset();
    printRecord.reset();
    stateStore.reset();
    driverSettings.reset();
    printedJobs.reset();
    eveningStore.reset();
    return status;
}
