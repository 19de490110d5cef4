// Two functions of PAPPL 1.3 replaced for the program, and libcups' measure
// of IPP messages watched (linked into the program only, not into the tests'
// library).
//
// PAPPL 1.3 gives a driver no say when a client or the web interface changes
// a printer's defaults: Set-Printer-Attributes and the defaults page both set
// them through papplPrinterSetDriverDefaults and keep them in the framework's
// own state, so the driver's stored record would be a second store kept in
// step after the fact. The framework calls that public function through its
// symbol table, so the program's definition below takes those calls: the
// change becomes a change of the stored record, and the defaults are derived
// from the record in the same step (printer_store.h). Our own code sets the
// framework's defaults through SetFrameworkDefaults, past this definition.
//
// When the record cannot be stored, PAPPL answers Set-Printer-Attributes with
// "One or more attribute values were not supported." (a client error), which
// tells the person to change values that are fine. The answer is replaced
// with a server error that says what failed.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "printer-app/evening_attributes.h"
#include "printer-app/printer_response.h"
#include "printer-app/printer_store.h"

namespace {

// The response this thread's client is answered with, and what it answers,
// until it is written.
struct PendingResponse {
    ipp_t* response = nullptr;
    ipp_op_t operation = IPP_OP_CUPS_INVALID;
    pappl_printer_t* printer = nullptr;
    std::string language;
};
thread_local PendingResponse pending;

void Remember(pappl_client_t* client, ipp_t* response) {
    pending = PendingResponse{
        response, papplClientGetOperation(client), papplClientGetPrinter(client), {}};
    ipp_attribute_t* language = ippFindAttribute(papplClientGetRequest(client),
                                                 "attributes-natural-language", IPP_TAG_LANGUAGE);
    if (const char* text = language ? ippGetString(language, 0, nullptr) : nullptr) {
        pending.language = text;
    }
}

std::string Formatted(const char* format, va_list args) {
    va_list counting;
    va_copy(counting, args);
    const int size = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace

extern "C" bool papplPrinterSetDriverDefaults(pappl_printer_t* printer,
                                              pappl_pr_driver_data_t* data, int num_vendor,
                                              cups_option_t* vendor) {
    return ChangePrinterDefaults(printer, data, num_vendor, vendor);
}

extern "C" ipp_t* papplClientRespondIPP(pappl_client_t* client, ipp_status_t status,
                                        const char* message, ...) {
    using Respond = ipp_t* (*)(pappl_client_t*, ipp_status_t, const char*, ...);
    static const auto respond =
        reinterpret_cast<Respond>(dlsym(RTLD_NEXT, "papplClientRespondIPP"));
    const std::optional<std::string> failure = TakeStoreFailure();
    ipp_t* response = nullptr;
    if (failure && status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES &&
        papplClientGetOperation(client) == IPP_OP_SET_PRINTER_ATTRIBUTES) {
        response = respond(client, IPP_STATUS_ERROR_INTERNAL, "%s", failure->c_str());
    } else if (!message) {
        response = respond(client, status, nullptr);
    } else {
        va_list args;
        va_start(args, message);
        const std::string text = Formatted(message, args);
        va_end(args);
        response = respond(client, status, "%s", text.c_str());
    }
    Remember(client, response);
    return response;
}

// PAPPL measures every response with ippLength once it is complete, before
// it sends the length and then the response: a printer's attributes are
// mended here (printer_response.h).
extern "C" size_t ippLength(ipp_t* ipp) {
    using Length = size_t (*)(ipp_t*);
    static const auto length = reinterpret_cast<Length>(dlsym(RTLD_NEXT, "ippLength"));
    if (ipp && ipp == pending.response) {
        const PendingResponse answered = std::exchange(pending, PendingResponse{});
        switch (answered.operation) {
            case IPP_OP_GET_PRINTER_ATTRIBUTES:
                if (!answered.printer) break;
                MendPrinterAttributes(ipp, papplPrinterGetID(answered.printer), answered.language);
                AddEveningAttributes(ipp, papplPrinterGetID(answered.printer));
                TrimStringsLanguages(answered.printer);
                break;
            case IPP_OP_PRINT_JOB:
            case IPP_OP_CREATE_JOB:
            case IPP_OP_SEND_DOCUMENT:
            case IPP_OP_GET_JOB_ATTRIBUTES:
                MendJobAttributes(ipp);
                break;
            default:
                break;
        }
    }
    return length(ipp);
}
