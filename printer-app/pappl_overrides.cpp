// Where the application takes over parts of PAPPL 1.3.1 that are at fault.
//
// PAPPL calls these functions of its own through the dynamic symbol table
// (its internal calls go through the PLT; the job thread's start routine and
// the web pages' handlers are read from the GOT), so the program's own
// definitions of the same names, exported from the executable (see
// CMakeLists.txt), are the ones that run. Each one is a thin door into the
// application's code, which calls PAPPL's own function (found with
// dlsym(RTLD_NEXT)) where PAPPL's behaviour is still wanted. Before the
// server is set up (and in the sub-commands that are clients) each door
// leads straight to PAPPL's own function.
//
// The names and signatures are PAPPL 1.3.1's (Debian 1.3.1); the build
// warns when another version is found.
#include "printer-app/pappl_overrides.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printer-app/current_job.h"
#include "printer-app/evening_attributes.h"
#include "printer-app/file_device.h"
#include "printer-app/job_history.h"
#include "printer-app/job_queue.h"
#include "printer-app/printer_pool.h"
#include "printer-app/service_stop.h"
#include "printer-app/state_store.h"

namespace {

// PAPPL's own definition of `name`.
template <typename Function>
Function Original(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "svr47-printer-app: PAPPL has no %s: not the PAPPL it was built for\n",
                     name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

using ClientHandler = void (*)(pappl_client_t*);
using CopyDocumentData = void (*)(pappl_client_t*, pappl_job_t*);
using PrinterHandler = void (*)(pappl_printer_t*);
using SystemHandler = void (*)(pappl_system_t*);
using WebPage = bool (*)(pappl_client_t*, void*);

bool IsStreamedRaster(const char* format) {
    return format &&
           (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

// The operations that change what the state file holds of the settings.
bool ChangesSettings(ipp_op_t operation) {
    switch (operation) {
        case IPP_OP_CREATE_PRINTER:
        case IPP_OP_DELETE_PRINTER:
        case IPP_OP_SET_PRINTER_ATTRIBUTES:
        case IPP_OP_SET_SYSTEM_ATTRIBUTES:
            return true;
        default:
            return false;
    }
}

// An IPP request, answered only once what it changed is saved: a change of
// the settings is refused when the state cannot be saved, and its answer
// says so when the save after it fails.
void SavedIppRequest(pappl_client_t* client, ClientHandler original) {
    StateStore* store = StateStore::Installed();
    if (!store) return original(client);
    const bool settings = ChangesSettings(papplClientGetOperation(client));
    if (settings && !store->Save()) {
        // One who may not change the settings is told so, as ever.
        if (papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) return original(client);
        papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL,
                              "Nothing was changed: the server cannot save its settings (%s).",
                              store->Problem().c_str());
        return;
    }
    original(client);
    const bool answeredDone =
        ippGetStatusCode(papplClientGetResponse(client)) < IPP_STATUS_REDIRECTION_OTHER_SITE;
    if (!store->SaveIfChanged() && settings && answeredDone) {
        papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL,
                              "The change is in effect but could not be saved (%s): it is lost "
                              "when the server stops.",
                              store->Problem().c_str());
    }
}

bool CreatesJob(ipp_op_t operation) {
    return operation == IPP_OP_PRINT_JOB || operation == IPP_OP_CREATE_JOB ||
           operation == IPP_OP_PRINT_URI;
}

// A server that stops takes no new job, and says it accepts none: a CUPS
// queue keeps the job and sends it elsewhere or later.
bool RefusedWhileStopping(pappl_client_t* client) {
    if (!ServiceStop::Stopping() || !CreatesJob(papplClientGetOperation(client))) return false;
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS,
                          "The server is stopping: it takes no new jobs.");
    return true;
}

void SayNotAcceptingWhileStopping(pappl_client_t* client) {
    if (!ServiceStop::Stopping()) return;
    ipp_t* response = papplClientGetResponse(client);
    ipp_attribute_t* accepting =
        ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting) ippSetBoolean(response, &accepting, 0, 0);
}

// A web page whose form changes the settings: refused when the state cannot
// be saved, and saved before the page that says it is done.
bool SavedWebForm(pappl_client_t* client, void* data, WebPage original, bool printerPage) {
    StateStore* store = StateStore::Installed();
    if (!store || papplClientGetMethod(client) != HTTP_STATE_POST) return original(client, data);
    if (!papplClientHTMLAuthorize(client)) return true;
    if (store->Save()) {
        bool shown = original(client, data);
        store->SaveIfChanged();
        return shown;
    }
    cups_option_t* form = nullptr;
    cupsFreeOptions(papplClientGetForm(client, &form), form);
    auto* printer = static_cast<pappl_printer_t*>(data);
    if (printerPage) {
        papplClientHTMLPrinterHeader(client, printer, "Not Saved", 0, nullptr, nullptr);
    } else {
        papplClientHTMLHeader(client, "Not Saved", 0);
    }
    papplClientHTMLPuts(client,
                        "<div class=\"row\"><div class=\"col-12\"><div class=\"banner\">"
                        "Nothing was changed: the server cannot save its settings (");
    papplClientHTMLEscape(client, store->Problem().c_str(), 0);
    papplClientHTMLPuts(client, ").</div></div></div>\n");
    if (printerPage) {
        papplClientHTMLPrinterFooter(client);
    } else {
        papplClientHTMLFooter(client);
    }
    return true;
}

#define ORIGINAL(name, type) static const auto original = Original<type>(#name)

}  // namespace

JobQueue::JobProcess OriginalJobProcess() {
    return Original<JobQueue::JobProcess>("_papplJobProcess");
}

extern "C" {

// PAPPL's file device follows a link planted where a job's file goes and
// writes over it, names the file after the job alone (two jobs of one name
// leave one file) and leaves an empty file behind for a job that failed. The
// application's own file device takes the scheme's place: PAPPL sets up its
// schemes by calling this function first. A pool's scheme joins them
// there: a scheme added before would keep PAPPL from adding its own.
void _papplDeviceAddFileScheme() {
    AddFileDeviceScheme();
    AddPoolDeviceScheme();
}

// The thread PAPPL starts for a job it thinks may start: the queue decides
// which job starts (job_queue.h).
void* _papplJobProcess(pappl_job_t* job) {
    ORIGINAL(_papplJobProcess, JobQueue::JobProcess);
    JobQueue* queue = JobQueue::Installed();
    if (!queue) {
        CurrentJobScope scope(job);
        return original(job);
    }
    queue->Wake();
    return nullptr;
}

// A job's document as it arrives. PAPPL prints a raster document while it
// arrives, in the client's thread, and refuses it as busy when another job
// prints: the client waits for the job's turn instead.
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
    ORIGINAL(_papplJobCopyDocumentData, CopyDocumentData);
    JobQueue* queue = JobQueue::Installed();
    if (!IsStreamedRaster(papplJobGetFormat(job))) return original(client, job);
    if (queue && !queue->AwaitRasterTurn(job)) {
        if (!papplJobIsCanceled(job) && papplJobGetState(job) < IPP_JSTATE_CANCELED) {
            papplJobSetMessage(job, "The server stopped before the document arrived.");
            papplJobCancel(job);
        }
        papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE,
                              "The job ended before it printed.");
        return;
    }
    {
        CurrentJobScope scope(job);
        original(client, job);
    }
    if (queue) queue->EndRasterTurn(job);
}

// PAPPL's clean-up of a printer's ended jobs kept the oldest (job_history.h).
void _papplPrinterCleanJobsNoLock(pappl_printer_t* printer) {
    ORIGINAL(_papplPrinterCleanJobsNoLock, PrinterHandler);
    TrimJobHistory(printer, original);
}

// Every change PAPPL makes to what the state file holds.
void _papplSystemConfigChanged(pappl_system_t* system) {
    ORIGINAL(_papplSystemConfigChanged, SystemHandler);
    original(system);
    if (StateStore* store = StateStore::Installed()) store->Changed();
}

// The IPP requests for a printer, the system and a job (state_store.h).
void _papplPrinterProcessIPP(pappl_client_t* client) {
    ORIGINAL(_papplPrinterProcessIPP, ClientHandler);
    if (RefusedWhileStopping(client)) return;
    if (!TakeEveningAttributes(client)) return;
    SavedIppRequest(client, original);
    SayNotAcceptingWhileStopping(client);
}

void _papplSystemProcessIPP(pappl_client_t* client) {
    ORIGINAL(_papplSystemProcessIPP, ClientHandler);
    // PAPPL answers Shutdown-All-Printers (the `shutdown` sub-command) by
    // marking the system shut down itself, and then waits for every queued
    // job: the server's own stop takes the request instead.
    if (papplClientGetOperation(client) == IPP_OP_SHUTDOWN_ALL_PRINTERS &&
        papplClientIsAuthorized(client) == HTTP_STATUS_CONTINUE && ServiceStop::Request()) {
        papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
        return;
    }
    SavedIppRequest(client, original);
}

void _papplJobProcessIPP(pappl_client_t* client) {
    ORIGINAL(_papplJobProcessIPP, ClientHandler);
    SavedIppRequest(client, original);
}

// Every web page while the settings cannot be saved says so at its top.
void papplClientHTMLHeader(pappl_client_t* client, const char* title, int refresh) {
    ORIGINAL(papplClientHTMLHeader, void (*)(pappl_client_t*, const char*, int));
    original(client, title, refresh);
    StateStore* store = StateStore::Installed();
    if (store && store->Unsaved()) {
        papplClientHTMLPuts(
            client,
            "<div class=\"row\"><div class=\"col-12\"><div class=\"banner\">"
            "The server cannot save its settings: changes are refused until it "
            "can, and the last ones may be lost when it stops.</div></div></div>\n");
    }
}

// A shutdown request: the server's own stop (service_stop.h).
void papplSystemShutdown(pappl_system_t* system) {
    ORIGINAL(papplSystemShutdown, SystemHandler);
    if (!ServiceStop::Request()) original(system);
}

}  // extern "C"

// The web pages of PAPPL whose forms change the settings.
#define SAVED_WEB_FORM(name, printerPage)                         \
    extern "C" bool name(pappl_client_t* client, void* data) {    \
        ORIGINAL(name, WebPage);                                  \
        return SavedWebForm(client, data, original, printerPage); \
    }

SAVED_WEB_FORM(_papplPrinterWebConfig, true)
SAVED_WEB_FORM(_papplPrinterWebDefaults, true)
SAVED_WEB_FORM(_papplPrinterWebDelete, true)
SAVED_WEB_FORM(_papplPrinterWebMedia, true)
SAVED_WEB_FORM(_papplSystemWebAddPrinter, false)
SAVED_WEB_FORM(_papplSystemWebConfig, false)
SAVED_WEB_FORM(_papplSystemWebNetwork, false)
SAVED_WEB_FORM(_papplSystemWebSecurity, false)
