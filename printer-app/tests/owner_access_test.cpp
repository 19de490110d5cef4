// Who is in charge of svr47-printer-app, tried against the real server:
// another local user (65534, through setpriv) changes nothing, over IPP,
// through the web interface's forms or through the control socket, while
// the owner does each (with its password, or on its own socket); a page of
// another site that reaches the loopback port, a request that lists
// devices without an avahi daemon, the driver settings' token, a second
// server and a taken loopback family.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer-app/tests/printer_app_fixture.h"

namespace {

using namespace printer_app_test;

// Another local user, with no rights on the owner's files.
const std::string kOtherUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
// An account PAM takes (its password is right) that is not the owner's.
constexpr char kNobody[] = "nobody";
constexpr char kNobodyPassword[] = "nobody-secret";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Server {
    fs::path state;
    int port = 0;
    fs::path log;
    std::unique_ptr<Child> child;
};

// A change only the owner may make: `attempt` tries it as the user of
// `userInfo` (empty: none) by the shell prefix `as`, `done` tells whether it
// has happened.
struct Change {
    const char* name;
    std::function<bool(const std::string& userInfo, const std::string& as)> attempt;
    std::function<bool()> done;
};

// The first printer's page in the web interface.
const std::string kPage = "/svr47";

class OwnerAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OwnerCredentials::Available()) GTEST_SKIP() << "the server tests run as root";
        // Short: the control socket's path has to fit a socket address.
        root_ = fs::temp_directory_path() /
                ("svr47-own-" + std::to_string(getpid()) + "-" + std::to_string(++testNumber_));
        fs::remove_all(root_);
        for (const char* folder : {"devices", "store", "run", "requests"})
            fs::create_directories(root_ / folder);
        // The other user writes its answers and reads the requests here.
        fs::permissions(root_ / "requests", fs::perms::all);
        env_ = {{"SVR47_ROOT", (root_ / "store").string()},
                {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                {"TMPDIR", (root_ / "run").string()},
                // No avahi daemon answers the server: no system bus.
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()}};
        credentials_ = std::make_unique<OwnerCredentials>(
            root_ / "pam", std::map<std::string, std::string>{{kNobody, kNobodyPassword}});
        ASSERT_EQ(Run(kBin + "/svr47 admin add-driver 'TREMONTANE SVR47D'"), 0) << output_;
        ASSERT_EQ(Run(kBin + "/svr47 admin add-printer svr47 --driver 'TREMONTANE SVR47D' "
                             "--port USB001"),
                  0)
            << output_;
    }

    void TearDown() override {
        servers_.clear();
        if (!HasFailure()) fs::remove_all(root_);
    }

    // Starts a server of the state folder `name` and waits until it answers
    // its sub-commands; with a printer `svr47` when asked.
    Server& StartServer(const std::string& name, const std::vector<std::string>& options = {},
                        bool addPrinter = true) {
        Server& server = *servers_.emplace_back(std::make_unique<Server>());
        server.state = root_ / name;
        server.port = FreeLoopbackPort();
        server.log = server.state / "server.log";
        std::vector<std::string> line{kApp, "server",
                                      "-o", "state-folder=" + server.state.string(),
                                      "-o", "server-port=" + std::to_string(server.port),
                                      "-o", "log-level=debug"};
        for (const std::string& option : options) {
            line.push_back("-o");
            line.push_back(option);
        }
        server.child =
            std::make_unique<Child>(credentials_->Wrap(line), env_, root_ / (name + ".out"));
        bool up = false;
        for (int i = 0; i < 100 && !up && server.child->Running(); ++i) {
            std::this_thread::sleep_for(100ms);
            up = SubCommand(server, "status") == 0;
        }
        EXPECT_TRUE(up) << ReadText(root_ / (name + ".out"));
        if (up && addPrinter) {
            EXPECT_EQ(SubCommand(server, "add -d svr47 -m svr47d -v file://" +
                                             (root_ / "devices").string()),
                      0)
                << output_;
        }
        return server;
    }

    int SubCommand(const Server& server, const std::string& arguments, const std::string& as = "") {
        return Run(as + kApp + " " + arguments + " -o state-folder=" + server.state.string());
    }

    // Runs a shell command with the test's environment; its exit code, and
    // its output in output_.
    int Run(const std::string& command) { return RunShell(env_, command, output_, 60); }

    fs::path WriteRequest(const std::string& name, const std::string& text) {
        fs::path path = root_ / "requests" / name;
        std::ofstream(path) << text;
        return path;
    }

    // An IPP request of ipptool's from a file in the test's own folder.
    int Ipp(const std::string& uri, const std::string& test, const std::string& as = "") {
        return Run(as + "ipptool -t " + Quote(uri) + " " + Quote(test));
    }

    // An operation on a printer with the requesting user's name; ipptool's
    // exit code.
    int PrinterOperation(const std::string& uri, const std::string& operation,
                         const std::string& as = "") {
        fs::path test = WriteRequest(operation + ".test", R"({
  OPERATION )" + operation + R"(
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  STATUS successful-ok
})");
        return Ipp(uri, test.string(), as);
    }

    int CreatePrinter(const Server& server, const std::string& userInfo, const std::string& name,
                      const std::string& as = "") {
        fs::path test = WriteRequest("create-printer.test", R"({
  OPERATION Create-Printer
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri system-uri $uri
  ATTR name requesting-user-name $user
  ATTR keyword printer-service-type print
  ATTR keyword smi55357-driver svr47d
  ATTR uri smi55357-device-uri file://)" + (root_ / "devices").string() +
                                                                R"(
  GROUP printer-attributes-tag
  ATTR name printer-name )" + name + R"(
  STATUS successful-ok
})");
        return Ipp("ipp://" + userInfo + "localhost:" + std::to_string(server.port) + "/ipp/system",
                   test.string(), as);
    }

    static std::string PrinterUri(const Server& server, const std::string& userInfo = "",
                                  const std::string& printer = "svr47") {
        return "ipp://" + userInfo + "localhost:" + std::to_string(server.port) + "/ipp/print/" +
               printer;
    }

    // A request of curl's: the HTTP status (0 when there was no answer), the
    // page in page_.
    int Http(const std::string& arguments, const std::string& as = "") {
        fs::path page = root_ / "requests" / "page";
        fs::remove(page);
        Run(as + "curl -s -o " + page.string() + " -w '%{http_code}' " + arguments);
        std::string code = output_;
        page_ = ReadText(page);
        return std::atoi(code.c_str());
    }

    static std::string WebUrl(const Server& server, const std::string& path) {
        return Quote("http://localhost:" + std::to_string(server.port) + path);
    }

    // The hidden fields of the page's first form, as a form body.
    std::string FormOf(const std::string& page, const std::string& extra) {
        std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)")re");
        std::vector<std::string> fields;
        for (std::sregex_iterator it(page.begin(), page.end(), hidden), end; it != end; ++it) {
            fields.push_back((*it)[1].str() + "=" + (*it)[2].str());
        }
        if (!extra.empty()) fields.push_back(extra);
        std::string body;
        for (const std::string& field : fields) body.append(body.empty() ? "" : "&").append(field);
        return Quote(body);
    }

    std::string PrinterAttributes(const Server& server, const std::string& printer = "svr47") {
        Run("ipptool -tv " + Quote(PrinterUri(server, "", printer)) +
            " get-printer-attributes.test");
        return output_;
    }

    static std::string Owner() { return OwnerCredentials::OwnerUserInfo(); }
    static std::string Nobody() { return std::string(kNobody) + ":" + kNobodyPassword + "@"; }
    static std::string OwnerCurl() {
        return "-u " +
               Quote(OwnerCredentials::OwnerName() + ":" + OwnerCredentials::OwnerPassword());
    }
    static std::string NobodyCurl() {
        return "-u " + Quote(std::string(kNobody) + ":" + kNobodyPassword);
    }

    // Changes over IPP; the first creates the printer "second" the forms use.
    std::vector<Change> IppChanges(Server& server) {
        return {
            {"Create-Printer",
             [this, &server](const std::string& who, const std::string& as) {
                 return CreatePrinter(server, who, "second", as) == 0;
             },
             [this, &server] {
                 return PrinterAttributes(server, "second")
                            .find("printer-name (nameWithoutLanguage) = second") !=
                        std::string::npos;
             }},
            {"Set-Printer-Attributes",
             [this, &server](const std::string& who, const std::string& as) {
                 return Ipp(PrinterUri(server, who), kIpp + "set-printer-defaults.test", as) == 0;
             },
             [this, &server] {
                 Run("ipptool -tv " + Quote(PrinterUri(server)) + " " +
                     Quote(kIpp + "printer-defaults.test"));
                 return output_.find("svr47-sharpness-default (integer) = 6") != std::string::npos;
             }},
            {"Pause-Printer",
             [this, &server](const std::string& who, const std::string& as) {
                 return PrinterOperation(PrinterUri(server, who), "Pause-Printer", as) == 0;
             },
             [this, &server] {
                 return PrinterAttributes(server).find("printer-state (enum) = stopped") !=
                        std::string::npos;
             }},
        };
    }

    // Changes through the web interface's forms, the delete form last.
    std::vector<Change> FormChanges(Server& server) {
        return {
            {"the printer page's pause form",
             [this, &server](const std::string& who, const std::string& as) {
                 if (Http(WebUrl(server, "/second"), as) != 200) return false;
                 return Http(CurlUser(who) + " -d " + FormOf(page_, "action=pause-printer") + " " +
                                 WebUrl(server, "/second"),
                             as) == 200;
             },
             [this, &server] {
                 return PrinterAttributes(server, "second")
                            .find("printer-state (enum) = stopped") != std::string::npos;
             }},
            {"the Driver Settings form",
             [this, &server](const std::string& who, const std::string& as) {
                 // The form's token comes with any page of the printer.
                 if (Http(WebUrl(server, kPage), as) != 200) return false;
                 return Http(CurlUser(who) + " -d " + FormOf(page_, "") + " " +
                                 WebUrl(server, kPage + "/driver-settings"),
                             as) == 303;
             },
             [this, &server] {
                 Http(OwnerCurl() + " " + WebUrl(server, kPage + "/driver-settings"));
                 return page_.find("Return to the Open Driver Settings") != std::string::npos;
             }},
            {"the delete form",
             [this, &server](const std::string& who, const std::string& as) {
                 if (Http(WebUrl(server, kPage), as) != 200) return false;
                 Http(CurlUser(who) + " -d " + FormOf(page_, "") + " " +
                          WebUrl(server, kPage + "/delete"),
                      as);
                 return PrinterAttributes(server).find("client-error-not-found") !=
                        std::string::npos;
             },
             [this, &server] {
                 return PrinterAttributes(server).find("client-error-not-found") !=
                        std::string::npos;
             }},
        };
    }

    // curl's user option for the user of `userInfo` (empty: none).
    static std::string CurlUser(const std::string& userInfo) {
        return userInfo.empty() ? "" : (userInfo == Owner() ? OwnerCurl() : NobodyCurl());
    }

    // Each change is tried by the other user without a password, then with
    // the password of an account that is not the owner's, and has not
    // happened; then the owner does it with its password.
    void ExpectOnlyTheOwnerMakesEach(const std::vector<Change>& changes) {
        for (const Change& change : changes) {
            EXPECT_FALSE(change.attempt("", kOtherUser)) << change.name << "\n" << output_;
            EXPECT_FALSE(change.attempt(Nobody(), kOtherUser)) << change.name << "\n" << output_;
            EXPECT_FALSE(change.done()) << change.name << " by another user\n" << output_;
            EXPECT_TRUE(change.attempt(Owner(), "")) << change.name << "\n" << output_ << page_;
            EXPECT_TRUE(change.done()) << change.name << " by the owner\n" << output_;
        }
    }

    static inline int testNumber_ = 0;
    fs::path root_;
    std::map<std::string, std::string> env_;
    std::string output_;
    std::string page_;
    std::unique_ptr<OwnerCredentials> credentials_;
    std::vector<std::unique_ptr<Server>> servers_;
};

// Another user changes nothing over IPP or through the forms, and the owner
// makes each change; the server stays up.
TEST_F(OwnerAccessTest, AnotherUserChangesNothingTheOwnerDoesEach) {
    Server& server = StartServer("state");
    ExpectOnlyTheOwnerMakesEach(IppChanges(server));
    ExpectOnlyTheOwnerMakesEach(FormChanges(server));
    EXPECT_TRUE(server.child->Running());
}

// Printing stays open to every local client: another user prints and reads
// its job's state without a password, and cancels its own job, not
// another's.
TEST_F(OwnerAccessTest, EveryLocalUserPrintsAndCancelsItsOwnJobs) {
    Server& server = StartServer("state");
    ASSERT_EQ(SubCommand(server, "pause -d svr47"), 0) << output_;  // the job waits
    fs::path print = WriteRequest("print.test", R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name guest
  ATTR mimeMediaType document-format image/png
  FILE $filename
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer WITH-VALUE 1
})");
    const std::string photo = SVR47_SOURCE_DIR "/samples/chart-4x6.png";
    ASSERT_EQ(Run(kOtherUser + "ipptool -t -f " + photo + " " + Quote(PrinterUri(server)) + " " +
                  print.string()),
              0)
        << output_;
    EXPECT_EQ(Run(kOtherUser + "ipptool -t -d job-id=1 " + Quote(PrinterUri(server)) + " " +
                  Quote(kIpp + "job-state.test")),
              0)
        << output_;
    fs::path cancel = WriteRequest("cancel.test", R"({
  OPERATION Cancel-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR language attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id 1
  ATTR name requesting-user-name $requester
  STATUS successful-ok
})");
    for (const char* requester : {"mallory", "guest"}) {
        int code = Run(kOtherUser + "ipptool -t -d requester=" + requester + " " +
                       Quote(PrinterUri(server)) + " " + cancel.string());
        EXPECT_EQ(code == 0, std::string(requester) == "guest") << requester << output_;
    }
    Run("ipptool -t -d job-id=1 " + Quote(PrinterUri(server)) + " " +
        Quote(kIpp + "job-state.test"));
    EXPECT_NE(output_.find("job-state (enum) = canceled"), std::string::npos) << output_;
}

// The owner's sub-commands and web requests on its own control socket need
// no password; the socket's folder is closed to every other user, and the
// server closes a connection of another user's even when the folder is
// opened to it.
TEST_F(OwnerAccessTest, TheControlSocketIsTheOwnersAlone) {
    Server& server = StartServer("state");
    fs::path socket = server.state / "run/svr47-printer-app.sock";
    struct stat folder {};
    ASSERT_EQ(stat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.st_uid, getuid());

    EXPECT_EQ(
        SubCommand(server, "add -d second -m svr47d -v file://" + (root_ / "devices").string()), 0)
        << output_;
    EXPECT_EQ(SubCommand(server, "modify -d second -o svr47-sharpness-default=6"), 0) << output_;
    EXPECT_EQ(SubCommand(server, "pause -d second"), 0) << output_;
    EXPECT_NE(PrinterAttributes(server, "second").find("printer-state (enum) = stopped"),
              std::string::npos);
    const std::string onSocket = "--unix-socket " + socket.string() + " ";
    ASSERT_EQ(Http(onSocket + "http://localhost/svr47"), 200) << page_;
    EXPECT_EQ(
        Http(onSocket + "-d " + FormOf(page_, "") + " http://localhost/svr47/driver-settings"), 303)
        << page_;
    // (PAPPL 1.3.1's own `delete` sub-command reads every printer's id as 0.)
    ASSERT_EQ(Http(onSocket + "http://localhost/second/delete"), 200) << page_;
    Http(onSocket + "-d " + FormOf(page_, "") + " http://localhost/second/delete");
    EXPECT_NE(PrinterAttributes(server, "second").find("client-error-not-found"),
              std::string::npos);

    EXPECT_NE(SubCommand(server, "pause -d svr47", kOtherUser), 0) << output_;
    EXPECT_EQ(Http(onSocket + "http://localhost/svr47", kOtherUser), 0);
    // Opened to everyone, the socket still takes the owner alone.
    fs::permissions(socket.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    fs::permissions(socket, fs::perms::all);
    EXPECT_EQ(Http(onSocket + "http://localhost/svr47", kOtherUser), 0) << output_;
    EXPECT_EQ(Http(onSocket + "http://localhost/svr47"), 200);
    EXPECT_NE(PrinterAttributes(server).find("printer-state (enum) = idle"), std::string::npos);
    EXPECT_NE(ReadText(server.log).find("Unable to accept client connection: Permission denied"),
              std::string::npos);
}

// The members of the admin group administer too (nobody's own group here).
TEST_F(OwnerAccessTest, TheAdminGroupsMembersAdminister) {
    Server& server = StartServer("state", {"admin-group=nogroup"});
    EXPECT_NE(PrinterOperation(PrinterUri(server), "Pause-Printer", kOtherUser), 0) << output_;
    EXPECT_EQ(PrinterOperation(PrinterUri(server, Nobody()), "Pause-Printer", kOtherUser), 0)
        << output_;
    EXPECT_NE(PrinterAttributes(server).find("printer-state (enum) = stopped"), std::string::npos);

    Server& other = StartServer("other", {"admin-group=no-such-group"}, false);
    EXPECT_EQ(other.child->Wait(10s), 1);
    EXPECT_NE(ReadText(root_ / "other.out").find("there is no group no-such-group"),
              std::string::npos);
}

// A page of another site whose name leads to the loopback address (DNS
// rebinding) names its own host: refused, like every host the server does
// not serve, for pages and IPP alike. Listing devices without an avahi
// daemon lists the others. The server serves on.
TEST_F(OwnerAccessTest, ForeignHostsAndListingWithoutAvahiLeaveTheServerServing) {
    Server& server = StartServer("state");
    const std::string port = std::to_string(server.port);
    struct Case {
        std::string host;
        bool served;
    } cases[] = {
        {"localhost:" + port, true},
        {"127.0.0.1:" + port, true},
        {"[::1]:" + port, true},
        {"127.0.0.1.evil.example:" + port, false},
        {"[::1].evil.example:" + port, false},
        {"printer.local:" + port, false},
        {"localhost:" + std::to_string(server.port + 1), false},
        {"localhost", false},
    };
    fs::path ipp = root_ / "requests/get-printer-attributes.ipp";
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        std::string uri = "ipp://localhost:" + port + "/ipp/print/svr47";
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        cups_file_t* file = cupsFileOpen(ipp.c_str(), "w");
        ippWriteIO(file, reinterpret_cast<ipp_iocb_t>(cupsFileWrite), 1, nullptr, request);
        cupsFileClose(file);
        ippDelete(request);
    }
    for (const Case& c : cases) {
        const std::string host = "-H " + Quote("Host: " + c.host) + " ";
        const int expected = c.served ? 200 : 400;
        EXPECT_EQ(Http(host + WebUrl(server, "/")), expected) << c.host;
        EXPECT_EQ(Http(host + OwnerCurl() + " " + WebUrl(server, "/addprinter")), expected)
            << c.host;
        EXPECT_EQ(Http(host + "-H 'Content-Type: application/ipp' --data-binary @" + ipp.string() +
                       " " + WebUrl(server, "/ipp/print/svr47")),
                  expected)
            << c.host;
    }
    // The Add Printer page as a browser of another site would open it.
    EXPECT_EQ(Http("--resolve 127.0.0.1.evil.example:" + port + ":127.0.0.1 " + OwnerCurl() +
                   " http://127.0.0.1.evil.example:" + port + "/addprinter"),
              400);
    EXPECT_EQ(Http(WebUrl(server, "/addprinter")), 401);
    EXPECT_EQ(Http(OwnerCurl() + " " + WebUrl(server, "/addprinter")), 200);
    EXPECT_NE(page_.find("name=\"device_uri\""), std::string::npos) << page_;
    EXPECT_TRUE(server.child->Running());
    EXPECT_EQ(SubCommand(server, "status"), 0) << output_;
    EXPECT_NE(ReadText(server.log).find("DNS-SD needs the avahi daemon"), std::string::npos);
}

// The driver settings' address holds the token of the sheet's view: it goes
// to the person's browser and never to the log, whatever its level.
TEST_F(OwnerAccessTest, TheSheetsTokenStaysOutOfTheLog) {
    Server& server = StartServer("state");
    ASSERT_EQ(Http(OwnerCurl() + " " + WebUrl(server, "/svr47/driver-settings")), 200) << page_;
    fs::path headers = root_ / "requests/headers";
    ASSERT_EQ(Http("-D " + headers.string() + " " + OwnerCurl() + " -d " + FormOf(page_, "") + " " +
                   WebUrl(server, "/svr47/driver-settings")),
              303)
        << page_ << ReadText(root_ / "state.out");
    std::smatch token;
    std::string answer = ReadText(headers);
    ASSERT_TRUE(std::regex_search(answer, token, std::regex("token=([0-9a-f]+)"))) << answer;
    // The log as the web interface serves it (in part when it is long).
    int served = Http(OwnerCurl() + " " + WebUrl(server, "/logfile.txt"));
    ASSERT_TRUE(served == 200 || served == 206) << served;
    std::string logPage = page_;
    server.child->Stop();
    for (const std::string& log : {ReadText(server.log), logPage, ReadText(root_ / "state.out")}) {
        EXPECT_EQ(log.find(token[1].str()), std::string::npos);
    }
    EXPECT_NE(ReadText(server.log).find("driver-settings"), std::string::npos);
}

// Each state folder has its server's own control socket: a sub-command
// reaches the server of the folder it names; a second server of the same
// folder does not start. A state folder too deep for a socket's path has its
// socket under $XDG_RUNTIME_DIR.
TEST_F(OwnerAccessTest, EachStateFolderHasItsOwnControlSocket) {
    Server& first = StartServer("first", {}, false);
    Server& deep = StartServer(std::string(100, 'd'), {}, false);
    ASSERT_TRUE(first.child->Running() && deep.child->Running());
    EXPECT_TRUE(fs::exists(first.state / "run/svr47-printer-app.sock"));
    EXPECT_FALSE(fs::exists(deep.state / "run"));
    bool underRuntime = false;
    for (const auto& entry : fs::directory_iterator(root_ / "run")) {
        underRuntime |= fs::exists(entry.path() / "svr47-printer-app.sock");
    }
    EXPECT_TRUE(underRuntime);

    Server& again = StartServer("first", {}, false);
    EXPECT_EQ(again.child->Wait(10s), 1);
    EXPECT_NE(ReadText(root_ / "first.out").find("a server of the state folder"),
              std::string::npos);

    EXPECT_EQ(SubCommand(first, "shutdown"), 0) << output_;
    EXPECT_EQ(first.child->Wait(10s), 0);
    EXPECT_TRUE(deep.child->Running());
    EXPECT_EQ(SubCommand(deep, "status"), 0) << output_;
}

// A server that cannot listen on both loopback families does not start,
// and says why.
TEST_F(OwnerAccessTest, ATakenLoopbackFamilyStopsTheServerWithAMessage) {
    struct Case {
        int family;
        const char* address;
        const char* named;
    } cases[] = {{AF_INET, "127.0.0.1", "127.0.0.1"}, {AF_INET6, "::1", "[::1]"}};
    for (const Case& c : cases) {
        int port = FreeLoopbackPort();
        int taken = socket(c.family, SOCK_STREAM, 0);
        sockaddr_storage storage{};
        socklen_t size = 0;
        if (c.family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, c.address, &v4->sin_addr);
            size = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, c.address, &v6->sin6_addr);
            size = sizeof *v6;
        }
        ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&storage), size), 0) << c.address;
        ASSERT_EQ(listen(taken, 1), 0);
        fs::path out = root_ / (std::string("taken-") + std::to_string(c.family) + ".out");
        Child server(
            credentials_->Wrap({kApp, "server", "-o", "state-folder=" + (root_ / "taken").string(),
                                "-o", "server-port=" + std::to_string(port)}),
            env_, out);
        EXPECT_EQ(server.Wait(10s), 1) << c.address;
        close(taken);
        EXPECT_NE(ReadText(out).find(std::string("cannot listen on ") + c.named + " port " +
                                     std::to_string(port) + ": Address already in use"),
                  std::string::npos)
            << ReadText(out);
    }
}

}  // namespace
