#include "printer-app/access_control.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "printer-app/pam_check.h"

namespace {

constexpr char kBasic[] = "Basic ";

struct Credentials {
    std::string user;
    std::string password;
};

// The user and password of an "Authorization: Basic" header.
std::optional<Credentials> BasicCredentials(pappl_client_t* client) {
    const char* field = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (!field || std::strncmp(field, kBasic, std::strlen(kBasic)) != 0) return std::nullopt;
    const char* encoded = field + std::strlen(kBasic);
    while (*encoded == ' ') ++encoded;
    char decoded[512];
    int size = sizeof decoded;
    httpDecode64_2(decoded, &size, encoded);
    std::string text(decoded, static_cast<std::size_t>(std::max(size, 0)));
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    return Credentials{text.substr(0, colon), text.substr(colon + 1)};
}

struct Account {
    uid_t uid;
    gid_t gid;
};

std::optional<Account> AccountOf(const std::string& user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return Account{found->pw_uid, found->pw_gid};
}

bool IsMember(const std::string& user, gid_t primary, gid_t group) {
    if (group == static_cast<gid_t>(-1)) return false;
    if (primary == group) return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::optional<gid_t> GroupId(const std::string& name) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return found->gr_gid;
}

std::optional<std::string> GroupName(gid_t gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return std::string(found->gr_name);
}

// The owner may do everything; the admin group's members administer, a
// print group's members print.
bool MayDo(const AdminAccess& access, const std::string& user, bool adminCheck, gid_t group) {
    std::optional<Account> account = AccountOf(user);
    if (!account) return false;
    if (account->uid == access.owner) return true;
    if (adminCheck)
        return !access.adminGroup.empty() && IsMember(user, account->gid, access.adminGid);
    return IsMember(user, account->gid, group);
}

// PAPPL asks this for every request it guards that did not come over the
// local socket: with `group` its admin group for an administrator, or a
// printer's print group. PAPPL 1.3.1 calls it whether or not the request
// carries credentials, and with an authentication callback set it checks no
// password itself.
http_status_t Authorize(pappl_client_t* client, const char* group, gid_t gid, void* data) {
    const auto& access = *static_cast<const AdminAccess*>(data);
    if (!group) return HTTP_STATUS_CONTINUE;  // a printer open to everyone
    std::optional<Credentials> credentials = BasicCredentials(client);
    if (!credentials) return HTTP_STATUS_UNAUTHORIZED;
    std::string why;
    char peer[256];
    httpGetHostname(papplClientGetHTTP(client), peer, sizeof peer);
    if (!PamAccepts(access.pamService, credentials->user, credentials->password, peer, why)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Authentication of '%s' failed: %s",
                       credentials->user.c_str(), why.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    bool adminCheck = access.papplGroup == group;
    if (!MayDo(access, credentials->user, adminCheck, gid)) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "'%s' may not %s.", credentials->user.c_str(),
                       adminCheck ? "administer this server" : "use this printer");
        return HTTP_STATUS_FORBIDDEN;
    }
    papplClientSetUsername(client, credentials->user.c_str());
    return HTTP_STATUS_CONTINUE;
}

}  // namespace

bool SetUpAdminAccess(pappl_system_t* system, const std::string& adminGroup, AdminAccess& access,
                      std::string& error) {
    access.owner = getuid();
    const char* service = papplSystemGetAuthService(system);
    access.pamService = service ? service : "";
    access.adminGroup = adminGroup;
    if (!adminGroup.empty()) {
        std::optional<gid_t> gid = GroupId(adminGroup);
        if (!gid) {
            error = "there is no group " + adminGroup + " for the admin group";
            return false;
        }
        access.adminGid = *gid;
        access.papplGroup = adminGroup;
    } else {
        std::optional<std::string> own = GroupName(getgid());
        access.papplGroup = own.value_or("root");
    }
    papplSystemSetAdminGroup(system, access.papplGroup.c_str());
    papplSystemSetAuthCallback(system, "Basic", Authorize, &access);
    return true;
}

bool MayUsePrinterPage(pappl_client_t* client) {
    return papplClientGetMethod(client) != HTTP_STATE_POST || papplClientHTMLAuthorize(client);
}

// A client without credentials is the user its request names, as in IPP;
// the state of a job may be read whoever asks (as every local client could
// before the server asked for credentials).
void NamePrintingUser(pappl_client_t* client) {
    pappl_job_t* job = papplClientGetJob(client);
    const char* name = nullptr;
    if (job && papplClientGetOperation(client) == IPP_OP_GET_JOB_ATTRIBUTES) {
        name = papplJobGetUsername(job);
    } else if (ipp_attribute_t* named = ippFindAttribute(papplClientGetRequest(client),
                                                         "requesting-user-name", IPP_TAG_NAME)) {
        name = ippGetString(named, 0, nullptr);
    }
    if (name && *name) papplClientSetUsername(client, name);
}

bool PrinterIsOpenToEveryone(pappl_client_t* client) {
    pappl_printer_t* printer = papplClientGetPrinter(client);
    char group[256] = "";
    return printer && !papplPrinterGetPrintGroup(printer, group, sizeof group);
}

bool MayPrint(pappl_client_t* client) {
    NamePrintingUser(client);
    pappl_job_t* job = papplClientGetJob(client);
    const char* owner = job ? papplJobGetUsername(job) : nullptr;
    const char* user = papplClientGetUsername(client);
    if (!owner || (user && std::strcmp(user, owner) == 0)) return true;
    // Another user's job is the administrator's.
    http_status_t status = papplClientIsAuthorized(client);
    if (status == HTTP_STATUS_CONTINUE) return true;
    papplClientRespond(client, status, nullptr, nullptr, 0, 0);
    return false;
}
