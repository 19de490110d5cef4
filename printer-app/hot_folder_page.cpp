/*
 * Serves one web page per printer for reading and changing its hot folder settings.
 * AddHotFolderPage registers the page's path with the system and passes the printer's id along;
 * each request then comes to Page, which finds the printer, asks for authorization and, for a
 * POST, has Apply store the form. Only after that are the settings and the folder's status read
 * and written out, so the page shows what is stored once the change was tried.
 */
#include "printer-app/hot_folder_page.h"

#include <cstdlib>
#include <string>

#include "printer-app/evening_attributes.h"
#include "printer-app/evening_settings.h"
#include "printer-app/hot_folder.h"

namespace {

constexpr char kPageName[] = "hotfolder";
constexpr char kLinkLabel[] = "Hot Folder";

constexpr char kAbout[] =
    "<p>Photos (JPEG, PNG, TIFF) saved into the hot folder print with the printer's defaults, in "
    "the order they arrive: a photo copied in under a hidden name (<code>.NAME</code>) and "
    "renamed prints at once, one written in place once it has been left alone for a second. A "
    "photo that printed moves to <code>done/</code> in the folder, one that cannot print to "
    "<code>failed/</code> with a <code>.txt</code> beside it saying why. The folder must be "
    "yours and closed to other users' writes.</p>\n"
    "<p>With a pairing time, a lone 4x6 photo (or 2x6 strip) waits that many seconds for the "
    "next job of the same settings and the two share one sheet; at the time-out it prints "
    "alone.</p>\n";

// Takes back the id that AddHotFolderPage packed into the pointer itself; the pointer must never
// be dereferenced or freed.
int IdOf(void* data) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(data));
}

// Stores the posted form and returns the sentence for the banner. Both settings go to
// SetEveningSettings in one call, so a bad number leaves the folder unchanged too.
std::string Apply(pappl_client_t* client, int printerId) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    std::string message;
    // The form must carry the session token that papplClientHTMLStartForm puts into the page; no
    // value is read before this check.
    if (!papplClientIsValidForm(client, count, form)) {
        message = "Invalid form data.";
    } else {
        // Both values point into the form's options and are gone after cupsFreeOptions, while the
        // message holds its own copy of the text.
        const char* folder = cupsGetOption("folder", count, form);
        const char* seconds = cupsGetOption("pair_seconds", count, form);
        char* end = nullptr;
        // A missing or empty field counts as 0 and leaves end null. "12" gives 12 with end at the
        // closing null; "5s" gives 5 with end at the "s", which the next test refuses.
        const long pair = seconds && *seconds ? std::strtol(seconds, &end, 10) : 0;
        std::string error;
        if (end && *end) {
            message = "The pairing time is a number of seconds.";
        } else if (SetEveningSettings(printerId, folder ? folder : "", static_cast<int>(pair),
                                      error)) {
            message = "Changes saved.";
        } else {
            message = "Nothing was changed: " + error + ".";
        }
    }
    cupsFreeOptions(count, form);
    return message;
}

// Writes nothing when no hot folders are installed or the printer has no folder set.
void ShowStatus(pappl_client_t* client, int printerId) {
    HotFolders* folders = HotFolders::Installed();
    if (!folders) return;
    const HotFolderStatus status = folders->Status(printerId);
    if (status.folder.empty()) return;
    papplClientHTMLPuts(client, "<p>");
    if (!status.problem.empty()) {
        papplClientHTMLPuts(client, "No photo is taken: ");
        // The problem text contains the folder's name as its owner typed it, so it is escaped, as
        // the message and the form's value are.
        papplClientHTMLEscape(client, status.problem.c_str(), 0);
        papplClientHTMLPuts(client, ".");
    } else {
        papplClientHTMLPrintf(client, "Watching the folder. Photos of it waiting to print: %d.",
                              status.photosPrinting);
    }
    papplClientHTMLPuts(client, "</p>\n");
}

bool Page(pappl_client_t* client, void* data) {
    const int id = IdOf(data);
    // The printer is looked up by id at each request, so one deleted since the page was registered
    // gives null here instead of a dangling pointer.
    pappl_printer_t* printer =
        papplSystemFindPrinter(papplClientGetSystem(client), nullptr, id, nullptr);
    if (!printer) return false;
    // On false the client has already been answered, so nothing more may be written. It must stay
    // ahead of Apply, which changes settings.
    if (!papplClientHTMLAuthorize(client)) return false;
    std::string message;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) message = Apply(client, id);
    papplClientHTMLPrinterHeader(client, printer, kLinkLabel, 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    if (!message.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        papplClientHTMLEscape(client, message.c_str(), 0);
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLPuts(client, kAbout);
    // Read after Apply: a saved change appears in the form at once, and a refused one gives way to
    // the stored values.
    const EveningSettings settings =
        EveningStore::Installed() ? EveningStore::Installed()->Of(id) : EveningSettings{};
    ShowStatus(client, id);
    char path[256];
    // Built from the same page name as in AddHotFolderPage, so the form posts back to this
    // callback.
    papplPrinterGetPath(printer, kPageName, path, sizeof path);
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPuts(client,
                        "<table class=\"form\">\n<tr><th><label for=\"folder\">Hot "
                        "folder:</label></th><td><input type=\"text\" name=\"folder\" "
                        "id=\"folder\" size=\"48\" placeholder=\"/home/you/booth\" "
                        "value=\"");
    papplClientHTMLEscape(client, settings.hotFolder.c_str(), 0);
    papplClientHTMLPrintf(client,
                          "\"><br>(empty: none)</td></tr>\n<tr><th><label "
                          "for=\"pair_seconds\">Pairing time:</label></th><td><input "
                          "type=\"number\" name=\"pair_seconds\" id=\"pair_seconds\" min=\"0\" "
                          "max=\"%d\" value=\"%d\"> seconds (0: off)</td></tr>\n"
                          "<tr><th></th><td><input type=\"submit\" value=\"Save "
                          "Changes\"></td></tr>\n</table></form>\n",
                          kMaxPairSeconds, settings.pairSeconds);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddHotFolderPage(pappl_printer_t* printer) {
    char path[256];
    papplPrinterGetPath(printer, kPageName, path, sizeof path);
    void* data = reinterpret_cast<void*>(static_cast<std::intptr_t>(papplPrinterGetID(printer)));
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", Page, data);
    papplPrinterAddLink(
        printer, kLinkLabel, path,
        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}
