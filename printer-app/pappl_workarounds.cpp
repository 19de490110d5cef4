// Faults of PAPPL 1.3.1 that no callback or setting of its own reaches,
// mended where PAPPL calls a function through the dynamic linker: the
// program's own definition of that function comes first (the linker exports
// it, and the libraries' calls resolve to it), and it calls the library's
// definition after (or instead of) doing what PAPPL leaves out. Linked into
// the program only, never into the tests.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cerrno>

#include "printer-app/access_control.h"
#include "printer-app/control_socket.h"
#include "printer-app/device_browsing.h"
#include "printer-app/host_check.h"

namespace {

template <typename Function>
Function* LibraryDefinition(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// Every connection on a local socket may administer the server: connections
// are taken here, before PAPPL reads a request, only from the owner.
http_t* httpAcceptConnection(int fd, int blocking) {
    static auto* const accept = LibraryDefinition<http_t*(int, int)>("httpAcceptConnection");
    http_t* http = accept(fd, blocking);
    if (!http || AdmitsConnection(http)) return http;
    httpClose(http);
    errno = EACCES;  // PAPPL logs the connection as refused
    return nullptr;
}

// PAPPL's check of a request's Host is loose, and there is no way to check
// it before PAPPL serves the request: PAPPL reads the field here.
const char* httpGetField(http_t* http, http_field_t field) {
    static auto* const get = LibraryDefinition<const char*(http_t*, http_field_t)>("httpGetField");
    const char* value = get(http, field);
    return field == HTTP_FIELD_HOST ? HostAsServed(http, value) : value;
}

// PAPPL registers its printer page through this symbol; the page acts on
// its forms without asking who sent them.
bool _papplPrinterWebHome(pappl_client_t* client, pappl_printer_t* printer) {
    static auto* const page =
        LibraryDefinition<void(pappl_client_t*, pappl_printer_t*)>("_papplPrinterWebHome");
    // Refused, the form stays unread: the connection then closes.
    if (!MayUsePrinterPage(client)) return false;
    page(client, printer);
    return true;
}

// PAPPL asks whether a client may print or act on a job through this
// symbol; with credentials set up it asks every client for them.
bool _papplPrinterIsAuthorized(pappl_client_t* client) {
    static auto* const check =
        LibraryDefinition<bool(pappl_client_t*)>("_papplPrinterIsAuthorized");
    // A print group's members prove who they are, as PAPPL has it.
    return PrinterIsOpenToEveryone(client) ? MayPrint(client) : check(client);
}

// Browsing DNS-SD without the avahi daemon ends the process.
bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void* data,
                     pappl_deverror_cb_t err_cb, void* err_data) {
    static auto* const list = LibraryDefinition<bool(
        pappl_devtype_t, pappl_device_cb_t, void*, pappl_deverror_cb_t, void*)>("papplDeviceList");
    return list(BrowsableDeviceTypes(types, err_cb, err_data), cb, data, err_cb, err_data);
}

}  // extern "C"
