/*
 * Asks the running server through its control socket and prints what it answers: a line per print
 * unit from a printer's IPP attributes, or the print record fetched as a CSV resource with an HTTP
 * GET. Both ways open one connection with Connect and keep it for their requests; when no printer
 * is named they first ask the server for its printers. The socket's path comes from
 * ControlSocketPath, so PrepareControlSocket has to run before. Messages go to stderr, which
 * leaves stdout to the data.
 */
#include "printer-app/counts_command.h"

#include <cups/cups.h>

#include <cstdio>
#include <memory>

#include "printer-app/control_socket.h"
#include "printer-app/supply_counts.h"

namespace {

using Http = std::unique_ptr<http_t, void (*)(http_t*)>;
using Ipp = std::unique_ptr<ipp_t, void (*)(ipp_t*)>;

// The socket's path stands where a host name would: CUPS takes a name that starts with a slash as
// a local socket, so the port stays 0. The call blocks for up to 30000 ms. A failure is told here,
// and callers need only test the pointer.
Http Connect() {
    http_t* http = httpConnect2(ControlSocketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http) std::fprintf(stderr, "svr47-printer-app: the server does not answer\n");
    return Http(http, httpClose);
}

// cupsDoRequest frees the request whatever comes of it, so the answer alone needs an owner; it can
// be null. Get-Printers is asked of the system and names its target as system-uri, the other
// operations as printer-uri.
Ipp Ask(http_t* http, ipp_op_t operation, const std::string& resource, const char* uri) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI,
                 operation == IPP_OP_GET_PRINTERS ? "system-uri" : "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return Ipp(cupsDoRequest(http, request, resource.c_str()), ippDelete);
}

std::vector<std::string> PrinterNames(http_t* http) {
    Ipp answer = Ask(http, IPP_OP_GET_PRINTERS, "/ipp/system", "ipp://localhost/ipp/system");
    std::vector<std::string> names;
    // The answer has a group of attributes for each printer, and the search goes on from one
    // printer-name to the next across the groups. A null answer gives an empty list.
    for (ipp_attribute_t* a = answer ? ippFindAttribute(answer.get(), "printer-name", IPP_TAG_NAME)
                                     : nullptr;
         a; a = ippFindNextAttribute(answer.get(), "printer-name", IPP_TAG_NAME)) {
        names.push_back(ippGetString(a, 0, nullptr));
    }
    return names;
}

int IntegerOf(ipp_t* answer, const char* name, int fallback) {
    ipp_attribute_t* a = ippFindAttribute(answer, name, IPP_TAG_INTEGER);
    return a ? ippGetInteger(a, 0) : fallback;
}

bool ShowPrinterUnits(http_t* http, const std::string& printer) {
    const std::string resource = "/ipp/print/" + printer;
    const std::string uri = "ipp://localhost" + resource;
    Ipp answer = Ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, resource, uri.c_str());
    // The codes 0 to 2, up to IPP_STATUS_OK_CONFLICTING, are successes, some with attributes
    // ignored or in conflict.
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING) {
        std::fprintf(stderr, "svr47-printer-app: no printer %s\n", printer.c_str());
        return false;
    }
    // IntegerOf reads the first value, so one percentage serves for the whole printer; a missing
    // threshold counts as 0.
    const int lowPercent = IntegerOf(answer.get(), "marker-low-levels", 0);
    const int lowPrints = IntegerOf(answer.get(), "svr47-low-supply-prints", 0);
    ipp_attribute_t* supply = ippFindAttribute(answer.get(), "printer-supply", IPP_TAG_STRING);
    ipp_attribute_t* description =
        ippFindAttribute(answer.get(), "printer-supply-description", IPP_TAG_TEXT);
    // The two attributes are parallel lists paired by index. With 4 supplies and 3 descriptions
    // the loop stops after 3 lines; with either attribute missing it prints none.
    for (int i = 0;
         supply && description && i < ippGetCount(supply) && i < ippGetCount(description); ++i) {
        int size = 0;
        const auto* bytes = static_cast<const char*>(ippGetOctetString(supply, i, &size));
        // An octet string has a length and no closing null, so the length goes along.
        PrintUnitLevel unit = UnitOfSupplyValue(std::string(bytes ? bytes : "", bytes ? size : 0));
        std::string name = ippGetString(description, i, nullptr);
        // Keeps what stands before the first colon; without a colon, find gives npos and the whole
        // text stays.
        name = name.substr(0, name.find(':'));
        unit.name = name.c_str();
        std::printf("%s: %s\n", printer.c_str(),
                    SupplyLine(unit, WarningFor(unit, lowPercent, lowPrints)).c_str());
    }
    return true;
}

}  // namespace

std::string NamedPrinter(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-d" && i + 1 < arguments.size()) return arguments[i + 1];
        // Takes the joined form: -dlab gives lab, as -d lab does above. A lone -d at the end
        // matches neither and counts as no name.
        if (arguments[i].rfind("-d", 0) == 0 && arguments[i].size() > 2)
            return arguments[i].substr(2);
    }
    return {};
}

bool ShowPrintUnits(const std::string& printer) {
    // The framework's status has said the server is not running.
    if (!ControlSocketAnswers()) return true;
    Http http = Connect();
    if (!http) return false;
    std::vector<std::string> printers =
        printer.empty() ? PrinterNames(http.get()) : std::vector<std::string>{printer};
    bool shown = true;
    // The call stands before `&& shown`, so that one printer's failure does not keep the later
    // ones from being shown.
    for (const std::string& name : printers) shown = ShowPrinterUnits(http.get(), name) && shown;
    return shown;
}

bool ShowPrintRecord(const std::string& printer) {
    Http http = Connect();
    if (!http) return false;
    std::string name = printer;
    if (name.empty()) {
        std::vector<std::string> printers = PrinterNames(http.get());
        // With no printer or with several, there is none to choose by itself.
        if (printers.size() != 1) {
            std::fprintf(stderr, "svr47-printer-app: name the printer with -d PRINTER\n");
            return false;
        }
        name = printers.front();
    }
    const std::string resource = "/" + name + "/prints.csv";
    // The server serves a request that names it as it serves itself.
    httpClearFields(http.get());
    httpSetField(http.get(), HTTP_FIELD_HOST, "localhost");
    if (httpGet(http.get(), resource.c_str()) != 0) return false;
    http_status_t status;
    // httpUpdate returns HTTP_STATUS_CONTINUE while header lines are still coming in; the loop
    // ends with the final status.
    while ((status = httpUpdate(http.get())) == HTTP_STATUS_CONTINUE) {
    }
    if (status != HTTP_STATUS_OK) {
        httpFlush(http.get());
        std::fprintf(stderr, "svr47-printer-app: no print record of %s (%s)\n", name.c_str(),
                     httpStatus(status));
        return false;
    }
    char buffer[8192];
    for (ssize_t got; (got = httpRead2(http.get(), buffer, sizeof buffer)) > 0;)
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
    return true;
}
