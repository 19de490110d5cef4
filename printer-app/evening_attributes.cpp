/*
 * Moves a printer's evening settings between IPP messages and the installed EveningStore. A set
 * request is merged with the stored values, checked and saved as one, and its two attributes are
 * deleted only after the save, so a refused request reaches the client with nothing changed. In
 * the other direction the stored values are added to a response.
 */
#include "printer-app/evening_attributes.h"

#include <cstring>

#include "printer-app/evening_settings.h"

namespace {

// ippGetString may return null, which std::string must not be built from, so that case becomes
// empty text.
std::string TextOf(ipp_attribute_t* attribute) {
    const char* text = ippGetString(attribute, 0, nullptr);
    return text ? text : "";
}

bool IsText(ipp_attribute_t* attribute) {
    const ipp_tag_t tag = ippGetValueTag(attribute);
    return ippGetCount(attribute) == 1 && (tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME ||
                                           tag == IPP_TAG_TEXTLANG || tag == IPP_TAG_NAMELANG);
}

// Sets the status first, then puts a copy of the attribute in the response. The copy keeps the
// request's group tag, so it is moved to the unsupported group, where a client looks for what was
// refused. The constant false lets callers refuse and return in one statement.
bool Refuse(pappl_client_t* client, ipp_attribute_t* attribute, const std::string& message) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", message.c_str());
    ipp_attribute_t* copy = ippCopyAttribute(papplClientGetResponse(client), attribute, 0);
    ippSetGroupTag(papplClientGetResponse(client), &copy, IPP_TAG_UNSUPPORTED_GROUP);
    return false;
}

}  // namespace

bool SetEveningSettings(int printerId, const std::string& folder, int pairSeconds,
                        std::string& error) {
    EveningStore* store = EveningStore::Installed();
    if (!store) {
        error = "the server is not set up";
        return false;
    }
    // Both ends are allowed: 0 and 3600 pass, -1 and 3601 are refused.
    if (pairSeconds < 0 || pairSeconds > kMaxPairSeconds) {
        error = "the pairing time is 0 to " + std::to_string(kMaxPairSeconds) + " seconds";
        return false;
    }
    // An empty folder skips the check, since HotFolderProblem would refuse it as not absolute.
    if (!folder.empty()) {
        if (std::string problem = HotFolderProblem(folder); !problem.empty()) {
            error = problem;
            return false;
        }
    }
    return store->Set(printerId, {.hotFolder = folder, .pairSeconds = pairSeconds}, error);
}

bool TakeEveningAttributes(pappl_client_t* client) {
    pappl_printer_t* printer = papplClientGetPrinter(client);
    ipp_t* request = papplClientGetRequest(client);
    if (!printer || papplClientGetOperation(client) != IPP_OP_SET_PRINTER_ATTRIBUTES ||
        papplClientIsAuthorized(client) != HTTP_STATUS_CONTINUE) {
        return true;  // PAPPL answers, and refuses one who may not
    }
    // IPP_TAG_ZERO matches a value of any type, so an attribute of the wrong type is found and
    // refused below instead of passing as absent.
    ipp_attribute_t* folder = ippFindAttribute(request, kHotFolderAttribute, IPP_TAG_ZERO);
    ipp_attribute_t* seconds = ippFindAttribute(request, kPairSecondsAttribute, IPP_TAG_ZERO);
    if (!folder && !seconds) return true;
    const int id = papplPrinterGetID(printer);
    // Starts from the stored values because a request may name just one attribute: with 60 seconds
    // stored, a request for a new folder alone keeps the 60.
    EveningSettings settings =
        EveningStore::Installed() ? EveningStore::Installed()->Of(id) : EveningSettings{};
    if (folder) {
        if (!IsText(folder))
            return Refuse(client, folder, "svr47-hot-folder is a text: a folder's path");
        settings.hotFolder = TextOf(folder);
    }
    if (seconds) {
        if (ippGetValueTag(seconds) != IPP_TAG_INTEGER || ippGetCount(seconds) != 1)
            return Refuse(client, seconds, "svr47-pair-seconds is an integer");
        settings.pairSeconds = ippGetInteger(seconds, 0);
    }
    std::string error;
    // The merged pair is checked, so a request with only the seconds also has the stored folder
    // checked again.
    if (!SetEveningSettings(id, settings.hotFolder, settings.pairSeconds, error))
        return Refuse(client, folder ? folder : seconds, error);
    if (folder) ippDeleteAttribute(request, folder);
    if (seconds) ippDeleteAttribute(request, seconds);
    return true;
}

void AddEveningAttributes(ipp_t* response, int printerId) {
    EveningStore* store = EveningStore::Installed();
    if (!store) return;
    const EveningSettings settings = store->Of(printerId);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, kHotFolderAttribute, nullptr,
                 settings.hotFolder.c_str());
    ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_INTEGER, kPairSecondsAttribute,
                  settings.pairSeconds);
}
