/*
 * Serves a web page and a CSV download for each registered printer. Registration stores the
 * printer's id in a list element and hands that element's address to both request handlers, which
 * look the printer up anew on every request and ask for authorization before they show or change
 * anything. A POST is carried out first and the page is built afterwards, so one response holds
 * both the outcome and the tables. The print record, the job queue and the kept documents may each
 * be absent, which the code checks at each use.
 */
#include "printer-app/operator_page.h"

#include <ctime>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printer-app/job_queue.h"
#include "printer-app/kept_documents.h"
#include "printer-app/print_record.h"
#include "printer-app/printer_response.h"
#include "printer-app/supply_counts.h"

namespace {

constexpr char kLinkLabel[] = "Prints and Queue";
constexpr char kPageName[] = "prints";
constexpr char kCsvName[] = "prints.csv";
constexpr int kEarlierDays = 14;

// Holds the id instead of a pointer, so that a request for a printer deleted since then finds null
// and does not touch freed memory.
struct PageData {
    int printerId;
};

// Guards additions to the list. The handlers read their own element without it, which works
// because a list element keeps its address as others are added and its id does not change once
// stored.
std::mutex pagesLock;
std::list<PageData> pages;  // never moves an element

pappl_printer_t* PrinterOf(pappl_client_t* client, void* data) {
    return papplSystemFindPrinter(papplClientGetSystem(client), nullptr,
                                  static_cast<PageData*>(data)->printerId, nullptr);
}

std::string PathOf(pappl_printer_t* printer, const char* name) {
    char path[256];
    papplPrinterGetPath(printer, name, path, sizeof path);
    return path;
}

void Escaped(pappl_client_t* client, const std::string& text) {
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

// An action of the page's form; a message for the banner.
std::string Act(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    std::string message;
    const char* action = cupsGetOption("action", count, form);
    const char* jobText = cupsGetOption("job-id", count, form);
    // A job-id of "12" gives 12; a missing one or text such as "abc" gives 0, for which no job is
    // looked up, and Hold or Release then reports that it cannot be done.
    const int jobId = jobText ? std::atoi(jobText) : 0;
    const char* user = papplClientGetUsername(client);
    pappl_job_t* job = jobId > 0 ? papplPrinterFindJob(printer, jobId) : nullptr;
    const std::string which = "Job " + std::to_string(jobId);
    // The session token is checked before the action is compared with any name, so a form without
    // it reaches none of the branches that change jobs.
    if (!papplClientIsValidForm(client, count, form) || !action) {
        message = "Invalid form data.";
    } else if (std::string(action) == "cancel-all") {
        papplPrinterCancelAllJobs(printer);
        message = "All jobs were cancelled.";
    } else if (std::string(action) == "hold") {
        message = job && papplJobHold(job, user, "indefinite", 0) ? which + " is held."
                                                                  : which + " cannot be held.";
    } else if (std::string(action) == "release") {
        message = job && papplJobRelease(job, user) ? which + " is released."
                                                    : which + " cannot be released.";
    } else if (std::string(action) == "reprint") {
        std::string error;
        KeptDocuments* kept = KeptDocuments::Installed();
        // A zero id counts as failure, and the banner then shows the text left in error.
        const int id = kept ? kept->Reprint(printer, jobId, error) : 0;
        message = id ? which + " prints again as job " + std::to_string(id) + "." : error;
    } else {
        message = "Invalid form data.";
    }
    cupsFreeOptions(count, form);
    // Runs after refused actions too; after a hold or release the queue has to look again at which
    // job may start.
    if (JobQueue* queue = JobQueue::Installed()) queue->Wake();
    return message;
}

void ShowSupplies(pappl_client_t* client, int printerId) {
    papplClientHTMLPuts(client, "<h2 class=\"title\">Prints Left</h2>\n<ul>\n");
    const std::vector<PrintUnitLevel> units = PrintUnitCountsOf(printerId);
    if (units.empty()) papplClientHTMLPuts(client, "<li>The printer has not reported yet.</li>\n");
    for (const PrintUnitLevel& unit : units) {
        const SupplyWarning warning = WarningFor(unit, LowSupplyPercent(), LowSupplyPrints());
        papplClientHTMLPuts(client, warning == SupplyWarning::None ? "<li>" : "<li><strong>");
        Escaped(client, SupplyLine(unit, warning));
        papplClientHTMLPuts(client,
                            warning == SupplyWarning::None ? "</li>\n" : "</strong></li>\n");
    }
    papplClientHTMLPuts(client, "</ul>\n");
}

// Writes five cells in the order of kCountHeads. A count added here also needs a head there, a
// line in AddTo and a wider colspan in the empty row of Earlier Days.
void CountCells(pappl_client_t* client, const DayCounts& c) {
    papplClientHTMLPrintf(client, "<td>%d</td><td>%d</td><td>%d</td><td>%d</td><td>%d</td>",
                          c.prints, c.photos, c.jobs, c.failed, c.canceled);
}

void AddTo(DayCounts& total, const DayCounts& c) {
    total.prints += c.prints;
    total.photos += c.photos;
    total.jobs += c.jobs;
    total.failed += c.failed;
    total.canceled += c.canceled;
}

constexpr char kCountHeads[] =
    "<th>Prints</th><th>Photos</th><th>Jobs</th><th>Failed</th><th>Cancelled</th>";

void ShowSummary(pappl_client_t* client, pappl_printer_t* printer) {
    const std::vector<RecordRow> rows =
        PrintRecord::Installed() ? PrintRecord::Installed()->Rows(papplPrinterGetID(printer))
                                 : std::vector<RecordRow>{};
    // Taken once, so the heading, today's rows and the day left out below agree even if midnight
    // passes while the page is written.
    const std::string today = PrintRecord::DayOf(time(nullptr));
    papplClientHTMLPrintf(client, "<h2 class=\"title\">Today, %s</h2>\n", today.c_str());
    // The heads are markup: the framework's printf escapes its strings.
    papplClientHTMLPuts(client,
                        "<table class=\"list\" summary=\"Today\"><thead><tr><th>Print "
                        "unit</th>");
    papplClientHTMLPuts(client, kCountHeads);
    papplClientHTMLPuts(client, "</tr></thead><tbody>\n");
    DayCounts total;
    std::map<std::string, DayCounts> days;
    for (const RecordRow& row : rows) {
        // Every row goes into its day's sum, today's included. Two units with 10 and 5 prints
        // today give two table rows, 15 in the All row, and 15 under today's key in days, which
        // the second table skips.
        AddTo(days[row.day], row.counts);
        if (row.day != today) continue;
        AddTo(total, row.counts);
        papplClientHTMLPrintf(client, "<tr><td>%s</td>", row.unit.c_str());
        CountCells(client, row.counts);
        papplClientHTMLPuts(client, "</tr>\n");
    }
    papplClientHTMLPuts(client, "<tr><td><strong>All</strong></td>");
    CountCells(client, total);
    papplClientHTMLPuts(client, "</tr>\n</tbody></table>\n");
    papplClientHTMLPrintf(client,
                          "<p><a href=\"%s\" download=\"%s-prints.csv\">Download the print record "
                          "(CSV)</a></p>\n",
                          PathOf(printer, kCsvName).c_str(), papplPrinterGetName(printer));
    papplClientHTMLPuts(client,
                        "<h2 class=\"title\">Earlier Days</h2>\n<table class=\"list\" "
                        "summary=\"Earlier days\"><thead><tr><th>Day</th>");
    papplClientHTMLPuts(client, kCountHeads);
    papplClientHTMLPuts(client, "</tr></thead><tbody>\n");
    int shown = 0;
    // Walks the map backwards, which is newest first as long as the day text sorts in date order.
    // Today is passed over before shown is raised, so it takes no place: with today and 20 earlier
    // days on record, the 14 latest earlier ones appear.
    for (auto it = days.rbegin(); it != days.rend() && shown < kEarlierDays; ++it) {
        if (it->first == today) continue;
        ++shown;
        papplClientHTMLPrintf(client, "<tr><td>%s</td>", it->first.c_str());
        CountCells(client, it->second);
        papplClientHTMLPuts(client, "</tr>\n");
    }
    if (shown == 0) {
        papplClientHTMLPuts(client, "<tr><td colspan=\"6\">No prints before today.</td></tr>\n");
    }
    papplClientHTMLPuts(client, "</tbody></table>\n");
}

const char* StateText(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_PENDING:
            return "pending";
        case IPP_JSTATE_HELD:
            return "held";
        case IPP_JSTATE_PROCESSING:
            return "printing";
        case IPP_JSTATE_STOPPED:
            return "stopped";
        case IPP_JSTATE_CANCELED:
            return "cancelled";
        case IPP_JSTATE_ABORTED:
            return "failed";
        case IPP_JSTATE_COMPLETED:
            return "completed";
    }
    return "";
}

// What ShowJob needs beyond the job, since the iterator passes its callback a single data pointer.
// It lives on ShowQueue's stack, which is enough because the iteration ends before that function
// returns.
struct QueueView {
    pappl_client_t* client;
    std::string path;
    int printerId;
};

// Each button is a small form of its own that posts back to the page. papplClientHTMLStartForm
// adds the session token that Act checks, and the action value has to match a name Act compares.
void ActionButton(const QueueView& view, int jobId, const char* action, const char* label) {
    papplClientHTMLStartForm(view.client, view.path.c_str(), false);
    papplClientHTMLPrintf(view.client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\"><input "
                          "type=\"hidden\" name=\"job-id\" value=\"%d\"><input type=\"submit\" "
                          "value=\"%s\"></form>",
                          action, jobId, label);
}

void ShowJob(pappl_job_t* job, void* data) {
    const auto& view = *static_cast<QueueView*>(data);
    const int id = papplJobGetID(job);
    // Read once, so the state text and the button come from the same moment. The job may still
    // move on before the button is pressed, so Act has to cope with a hold, release or reprint
    // that fails.
    const ipp_jstate_t state = papplJobGetState(job);
    papplClientHTMLPrintf(view.client, "<tr><td>%d</td><td>", id);
    Escaped(view.client, papplJobGetName(job) ? papplJobGetName(job) : "");
    papplClientHTMLPuts(view.client, "</td><td>");
    Escaped(view.client, papplJobGetUsername(job) ? papplJobGetUsername(job) : "");
    papplClientHTMLPrintf(view.client, "</td><td>%s</td><td>%d</td><td>", StateText(state),
                          papplJobGetImpressionsCompleted(job));
    if (state == IPP_JSTATE_PENDING) ActionButton(view, id, "hold", "Hold");
    if (state == IPP_JSTATE_HELD) ActionButton(view, id, "release", "Release");
    KeptDocuments* kept = KeptDocuments::Installed();
    if (state == IPP_JSTATE_COMPLETED && kept && kept->IsKept(view.printerId, id))
        ActionButton(view, id, "reprint", "Reprint");
    papplClientHTMLPuts(view.client, "</td></tr>\n");
}

void ShowQueue(pappl_client_t* client, pappl_printer_t* printer, const std::string& path) {
    papplClientHTMLPuts(client, "<h2 class=\"title\">Queue</h2>\n");
    papplClientHTMLStartForm(client, path.c_str(), false);
    papplClientHTMLPuts(client,
                        "<input type=\"hidden\" name=\"action\" value=\"cancel-all\"><input "
                        "type=\"submit\" value=\"Cancel All Jobs\"></form>\n");
    papplClientHTMLPuts(client,
                        "<table class=\"list\" summary=\"Jobs\"><thead><tr><th>Job</th><th>Name"
                        "</th><th>User</th><th>State</th><th>Photos</th><th></th></tr></thead>"
                        "<tbody>\n");
    QueueView view{client, path, papplPrinterGetID(printer)};
    // Starts at the first job, index 1, and a limit of 0 means no limit. Ended jobs still in the
    // printer's history are listed too, which Reprint depends on.
    papplPrinterIterateAllJobs(printer, ShowJob, &view, 1, 0);
    papplClientHTMLPuts(client, "</tbody></table>\n");
}

bool Page(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    if (!printer) return false;
    // Refused, the answer asks for credentials.
    if (!papplClientHTMLAuthorize(client)) return false;
    const std::string path = PathOf(printer, kPageName);
    std::string message;
    // Comes after the authorization, so a refused POST acts on nothing, and before any output, so
    // the sections below are read after the action.
    if (papplClientGetMethod(client) == HTTP_STATE_POST) message = Act(client, printer);
    papplClientHTMLPrinterHeader(client, printer, kLinkLabel, 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    if (!message.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        Escaped(client, message);
        papplClientHTMLPuts(client, "</div>\n");
    }
    ShowSupplies(client, papplPrinterGetID(printer));
    ShowSummary(client, printer);
    ShowQueue(client, printer, path);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool Csv(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PrinterOf(client, data);
    if (!printer || !PrintRecord::Installed()) return false;
    if (!papplClientHTMLAuthorize(client)) return false;
    const std::string csv = PrintRecord::Installed()->Csv(papplPrinterGetID(printer));
    // The header announces csv.size() bytes and exactly that many must follow, so the text has to
    // be complete before this call.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/csv", 0, csv.size()))
        return false;
    http_t* http = papplClientGetHTTP(client);
    httpWrite2(http, csv.data(), csv.size());
    httpFlushWrite(http);
    return true;
}

}  // namespace

void AddOperatorPage(pappl_printer_t* printer) {
    PageData* data;
    {
        std::lock_guard lock(pagesLock);
        data = &pages.emplace_back(PageData{papplPrinterGetID(printer)});
    }
    pappl_system_t* system = papplPrinterGetSystem(printer);
    const std::string path = PathOf(printer, kPageName);
    // Both resources get the same element and the framework keeps its address for later requests,
    // so an entry must not leave pages while they are registered.
    papplSystemAddResourceCallback(system, path.c_str(), "text/html", Page, data);
    papplSystemAddResourceCallback(system, PathOf(printer, kCsvName).c_str(), "text/csv", Csv,
                                   data);
    papplPrinterAddLink(
        printer, kLinkLabel, path.c_str(),
        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}
