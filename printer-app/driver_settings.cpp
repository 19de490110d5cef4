/*
 * Runs the driver's property sheet as a child process, sends the person's browser to it and stores
 * the record it leaves. Page and PhotoPage answer the browser; Open starts a sheet, or finds the
 * one running, and waits for its address. A watcher thread per sheet reads the child's output,
 * waits for its end and stores the result. The sheets and the failures to store are shared under
 * mutex_, and changed_ tells Open of the watcher's news. Once its watcher runs, a sheet's entry
 * stays until a later Open or the destructor has joined that thread.
 */
#include "printer-app/driver_settings.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "printer-app/atomic_file.h"
#include "printer-app/printer_store.h"
#include "printer-app/proof_photo.h"
#include "printhost/settings_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kLinkLabel[] = "Driver Settings";
constexpr char kPageName[] = "driver-settings";
constexpr char kViewLine[] = "View: ";
// A line of the sheet's output with this in it is not kept as lastLine, which can reach the log
// and the page.
constexpr char kTokenParameter[] = "token=";
constexpr char kPhotoPageName[] = "driver-settings-photo";
constexpr char kForgetPhotoField[] = "forget-proof-photo";
constexpr char kSessionParameter[] = "session";
constexpr char kNameParameter[] = "name";
// Starting the sheet loads the interface library and builds its pages.
constexpr auto kOpenLimit = 20s;

constexpr char kAbout[] =
    "<p>The driver's own Document Properties for this printer open in the browser: paper, "
    "orientation, finish, sharpness, colour adjust, fine adjust curves and more. What you choose "
    "there with OK is what this printer prints with from then on; what a job asks for (paper, "
    "quality, copies, ...) still takes precedence.</p>\n";
constexpr char kProofAbout[] =
    "<p>With a photo of yours, the settings show beside them how it prints: the proof, made by "
    "the driver's own colour work and redrawn as you apply changes.</p>\n";
// Sends the chosen photo before the form: the photo goes as a request of its
// own (proof_photo.h), then the form opens the sheet.
constexpr char kPhotoScript[] = R"(<script>
document.getElementById('proof-photo').form.addEventListener('submit', async (event) => {
  const form = event.target, file = document.getElementById('proof-photo').files[0];
  if (!file || form.dataset.sent) return;
  event.preventDefault();
  const said = document.getElementById('proof-photo-said');
  said.textContent = 'Sending the photo...';
  let answer;
  try {
    answer = await fetch('%s?session=%s&name=' + encodeURIComponent(file.name),
                         {method: 'POST', body: file});
  } catch (failure) {
    said.textContent = 'The photo could not be sent: ' + failure.message;
    return;
  }
  if (!answer.ok) {
    said.textContent = await answer.text();
    return;
  }
  form.dataset.sent = '1';
  form.submit();
});
</script>
)";
// A format: ShowPage passes the server's port and then the page's path.
constexpr char kElsewhere[] =
    "<p><strong>The driver settings open on the machine running the application</strong>, in a "
    "browser there: open <code>http://localhost:%d%s</code> on that machine.</p>\n";

bool IsLoopbackV4(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

// The environment of the sheet's program: the server's, without the desktop,
// so that the program does not open a browser of its own on the server's
// screen; the person's browser is sent to the sheet instead.
std::vector<std::string> SheetEnvironment() {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        // The compared lengths, 8 and 16, take in the equals sign, so a variable whose name merely
        // begins with DISPLAY stays.
        if (std::strncmp(*entry, "DISPLAY=", 8) == 0 ||
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) == 0) {
            continue;
        }
        variables.emplace_back(*entry);
    }
    return variables;
}

// The pointers lead into `strings`, which must outlive them unchanged. The closing null is what
// posix_spawn takes as the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

fs::path SiblingPath(const fs::path& stateFolder, int printerId, const char* extension) {
    fs::path stored = PrinterRecordPath(stateFolder, printerId);
    // Replaces the last extension of the record's own file name, which keeps the sheet's files
    // beside the record and apart for each printer: a record 3.dm would give 3.chosen.dm.
    return stored.replace_extension(extension);
}

fs::path ChosenPath(const fs::path& stateFolder, int printerId) {
    return SiblingPath(stateFolder, printerId, ".chosen.dm");
}

// The sheet starts from the printer's record.
bool WriteStartRecord(pappl_printer_t* printer, const fs::path& start, std::string& error) {
    PDDevMode record{};
    // The file holds the record's bytes as they lie in memory, sizeof record of them.
    return LoadPrinterRecord(printer, record, error) &&
           WriteFileAtomically(start, {reinterpret_cast<const uint8_t*>(&record), sizeof record},
                               error);
}

// The sheet's program writes the address of its view, then at the end what
// became of the sheet, on its standard output and error (one pipe).
pid_t SpawnSheet(const fs::path& program, std::vector<std::string> arguments, int output,
                 std::string& error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The actions run in the order they are added. The pipe's end is close-on-exec, but its copies
    // made by dup2 are not, so they stay open in the child; the closing of the higher descriptors
    // has to come after the copying, or it would take `output` away first.
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // The server's sockets and files stay the server's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<std::string> environment = SheetEnvironment();
    std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
    pid_t pid = -1;
    // The server keeps SIGTERM and SIGINT for its own stop (service_stop.h):
    // the sheet's program takes them as usual.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the empty mask set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int failed =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself instead of setting errno, hence
    // strerror(failed).
    if (failed) {
        error = program.string() + " cannot be started: " + std::strerror(failed);
        return -1;
    }
    return pid;
}

// "session=TOKEN&name=NAME" of the photo's request.
void ReadPhotoQuery(const char* query, std::string& token, std::string& name) {
    // Cuts the query at each ampersand: "session=ab&name=x" gives the pair "session=ab" and leaves
    // "name=x", after which the rest is empty. A pair is split at its first equals sign, so a
    // value may hold more of them; a pair without one is skipped. A repeated key keeps its last
    // value, and nothing is decoded here.
    std::string rest = query ? query : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find('&');
        const std::string pair = rest.substr(0, end);
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
        if (key == kSessionParameter) token = value;
        if (key == kNameParameter) name = value;
    }
}

// The person's browser goes on to the sheet's view. PAPPL's own redirect
// (papplClientRespondRedirect) writes the address to the log, and the
// address holds the view's token: the answer is written here instead.
bool SendToSheet(pappl_client_t* client, const std::string& url) {
    http_t* http = papplClientGetHTTP(client);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_SERVER, papplSystemGetServerHeader(papplClientGetSystem(client)));
    httpSetField(http, HTTP_FIELD_LOCATION, url.c_str());
    httpSetLength(http, 0);
    // See Other makes the browser follow its POST with a GET, so the form is not sent on to the
    // sheet. The answer has no body, hence the length 0.
    return httpWriteResponse(http, HTTP_STATUS_SEE_OTHER) == 0 && httpWrite2(http, "", 0) >= 0;
}

}  // namespace

bool IsLoopbackPeer(const sockaddr* address) {
    // An unknown peer counts as one from elsewhere.
    if (!address) return false;
    switch (address->sa_family) {
        case AF_LOCAL:
            return true;
        case AF_INET:
            return IsLoopbackV4(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        case AF_INET6: {
            const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
            if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
            if (!IN6_IS_ADDR_V4MAPPED(&a)) return false;
            in_addr v4;
            std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
            return IsLoopbackV4(v4);
        }
        default:
            return false;
    }
}

DriverSettings::~DriverSettings() {
    // The joins below run without mutex_, because a watcher takes it for its last steps and a join
    // under it would wait forever. They cannot be left out: the watchers use this object and its
    // sheets until they return.
    EndSheets();
    for (auto& [id, sheet] : sheets_) {
        if (sheet->watcher.joinable()) sheet->watcher.join();
    }
}

// Only sends the signal; each sheet's watcher then sees the process end and sets `ended`. Calling
// it again does no more than signal the sheets still running.
void DriverSettings::EndSheets() {
    std::lock_guard lock(mutex_);
    for (auto& [id, sheet] : sheets_) {
        // Not yet reaped (see Watch), so the process is still ours.
        if (!sheet->ended) kill(sheet->pid, SIGTERM);
    }
}

void DriverSettings::AddToPrinter(pappl_printer_t* printer) {
    char path[256];
    papplPrinterGetPath(printer, kPageName, path, sizeof path);
    PageData* data;
    {
        std::lock_guard lock(mutex_);
        // PAPPL keeps this address for the callbacks, so pages_ must be a container whose elements
        // do not move when more are added. The entry holds the printer's id, not its pointer, and
        // each request looks the printer up anew.
        data = &pages_.emplace_back(PageData{this, papplPrinterGetID(printer)});
    }
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", Page, data);
    char photoPath[256];
    papplPrinterGetPath(printer, kPhotoPageName, photoPath, sizeof photoPath);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), photoPath, "text/plain",
                                   PhotoPage, data);
    papplPrinterAddLink(
        printer, kLinkLabel, path,
        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

void DriverSettings::Forget(pappl_printer_t* printer) {
    std::lock_guard lock(mutex_);
    auto found = sheets_.find(papplPrinterGetID(printer));
    // Compares the pointer as well as the id, so that a sheet opened for another printer object is
    // left alone.
    if (found == sheets_.end() || found->second->printer != printer) return;
    Sheet& sheet = *found->second;
    // Makes StoreChosen return without storing. The entry itself stays, since its watcher still
    // works with the Sheet.
    sheet.printer = nullptr;
    // Not yet reaped (see Watch), so the process is still ours.
    if (!sheet.ended) kill(sheet.pid, SIGTERM);
}

bool DriverSettings::Page(pappl_client_t* client, void* data) {
    auto* page = static_cast<PageData*>(data);
    pappl_printer_t* printer =
        papplSystemFindPrinter(papplClientGetSystem(client), nullptr, page->printerId, nullptr);
    if (!printer) return false;  // deleted: not found
    // Refused, the answer asks for credentials; a form sent along stays
    // unread, and the connection closes.
    if (!papplClientHTMLAuthorize(client)) return false;
    std::string message;
    // A GET goes straight to the page. A POST ends either in the redirect to the sheet or in the
    // same page with `message` as its banner.
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        cups_option_t* form = nullptr;
        int count = papplClientGetForm(client, &form);
        bool valid = papplClientIsValidForm(client, count, form);
        if (valid && cupsGetOption(kForgetPhotoField, count, form)) {
            std::error_code ec;
            // Has to come before Open, as Start hands the sheet whatever photo it finds. With `ec`
            // given, a photo that is not there is no error.
            fs::remove(ProofPhotoPath(page->owner->places_.stateFolder, page->printerId), ec);
        }
        cupsFreeOptions(count, form);
        http_addr_t* peer = httpGetAddress(papplClientGetHTTP(client));
        std::string url;
        if (!valid) {
            message = "Invalid form data.";
        } else if (!IsLoopbackPeer(peer ? &peer->addr : nullptr)) {
            message = "The driver settings open only on the machine running the application.";
        } else if (page->owner->Open(printer, url, message)) {
            return SendToSheet(client, url);
        }
    }
    page->owner->ShowPage(client, printer, message);
    return true;
}

bool DriverSettings::PhotoPage(pappl_client_t* client, void* data) {
    auto* page = static_cast<PageData*>(data);
    pappl_printer_t* printer =
        papplSystemFindPrinter(papplClientGetSystem(client), nullptr, page->printerId, nullptr);
    if (!printer) return false;
    if (!papplClientHTMLAuthorize(client)) return false;
    // The page's session token and the photo's name come in the address: the
    // body is the photo.
    std::string token, name;
    ReadPhotoQuery(papplClientGetOptions(client), token, name);
    // papplClientIsValidForm looks for the token in a form's fields, so the token from the address
    // is dressed up as a form of one field named session. The option points into `token`, which
    // has to outlive the check.
    cups_option_t session{const_cast<char*>("session"), token.data()};
    http_addr_t* peer = httpGetAddress(papplClientGetHTTP(client));
    // Stands for the refusals below that set only a text.
    http_status_t status = HTTP_STATUS_FORBIDDEN;
    std::string said = "The photo was kept.";
    if (papplClientGetMethod(client) != HTTP_STATE_POST) {
        status = HTTP_STATUS_METHOD_NOT_ALLOWED;
        said = "Send the photo with the Driver Settings page.";
    } else if (!papplClientIsValidForm(client, 1, &session)) {
        said = "Invalid form data.";
    } else if (!IsLoopbackPeer(peer ? &peer->addr : nullptr)) {
        said = "The driver settings open only on the machine running the application.";
    } else if (ReceiveProofPhoto(client,
                                 ProofPhotoPath(page->owner->places_.stateFolder, page->printerId),
                                 name, status, said)) {
        status = HTTP_STATUS_OK;
    }
    said += "\n";
    // The length is taken after the newline has been added, so that it matches the bytes written
    // next.
    papplClientRespond(client, status, nullptr, "text/plain", 0, said.size());
    httpWrite2(papplClientGetHTTP(client), said.data(), said.size());
    return true;
}

// A sheet still starting, without its address, does not count as open. This locks mutex_ itself,
// so a caller must not hold it; ShowPage calls it after leaving its own locked block.
bool DriverSettings::IsOpen(int printerId) {
    std::lock_guard lock(mutex_);
    auto found = sheets_.find(printerId);
    return found != sheets_.end() && !found->second->ended && !found->second->url.empty();
}

void DriverSettings::ShowPage(pappl_client_t* client, pappl_printer_t* printer,
                              const std::string& message) {
    papplClientHTMLPrinterHeader(client, printer, kLinkLabel, 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    int id = papplPrinterGetID(printer);
    std::string banner = message;
    {
        std::lock_guard lock(mutex_);
        // A failure to store happens in the watcher, when the browser has long gone on to the
        // sheet. It waits here for the printer's next page and is then dropped.
        if (auto failed = storeFailures_.find(id); failed != storeFailures_.end()) {
            if (banner.empty())
                banner = "The driver settings chosen are not the printer's: " + failed->second;
            storeFailures_.erase(failed);
        }
    }
    if (!banner.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        // The text can hold output of the sheet's program or a file name, so it is escaped before
        // it goes into the page.
        papplClientHTMLEscape(client, banner.c_str(), banner.size());
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLPuts(client, kAbout);
    papplClientHTMLPuts(client, HasStoredRecord(printer)
                                    ? "<p>The printer prints with its stored driver "
                                      "settings.</p>\n"
                                    : "<p>No driver settings have been stored yet: the "
                                      "printer prints with the driver's defaults.</p>\n");
    http_addr_t* peer = httpGetAddress(papplClientGetHTTP(client));
    if (IsLoopbackPeer(peer ? &peer->addr : nullptr)) {
        char path[256];
        papplPrinterGetPath(printer, kPageName, path, sizeof path);
        // Chooses the wording only; Open looks again when the form arrives.
        const bool open = IsOpen(id);
        // Writes the form's opening tag and its session token. The closing tag comes with the
        // submit button, so what ShowProofPhotoChoice writes in between belongs to the form.
        papplClientHTMLStartForm(client, path, false);
        ShowProofPhotoChoice(client, printer, open);
        papplClientHTMLPrintf(client, "<input type=\"submit\" value=\"%s\"></form>\n",
                              open ? "Return to the Open Driver Settings" : "Open Driver Settings");
    } else {
        char path[256];
        papplPrinterGetPath(printer, kPageName, path, sizeof path);
        papplClientHTMLPrintf(client, kElsewhere,
                              papplSystemGetHostPort(papplClientGetSystem(client)), path);
    }
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
}

void DriverSettings::ShowProofPhotoChoice(pappl_client_t* client, pappl_printer_t* printer,
                                          bool open) {
    std::error_code ec;
    const bool kept =
        fs::exists(ProofPhotoPath(places_.stateFolder, papplPrinterGetID(printer)), ec);
    papplClientHTMLPuts(client, kProofAbout);
    // The file input has no name, so the browser leaves it out of the form; the script sends the
    // photo by itself.
    papplClientHTMLPuts(client,
                        "<p><label>Proof photo: <input type=\"file\" id=\"proof-photo\" "
                        "accept=\"image/jpeg,image/png,image/tiff\"></label> "
                        "<strong id=\"proof-photo-said\"></strong></p>\n");
    // A running sheet got its photo as an argument when it started.
    if (open) {
        papplClientHTMLPuts(client,
                            "<p>A photo chosen now is proved when the settings open "
                            "next.</p>\n");
    }
    if (kept) {
        // A browser sends a checkbox only when it is ticked, so Page need only ask whether the
        // field is there.
        papplClientHTMLPrintf(client,
                              "<p>The photo chosen before is proved beside the settings. "
                              "<label><input type=\"checkbox\" name=\"%s\"> Open without "
                              "it</label></p>\n",
                              kForgetPhotoField);
    }
    char path[256], token[256];
    papplPrinterGetPath(printer, kPhotoPageName, path, sizeof path);
    // The script puts this token into the photo request's address, where PhotoPage checks it.
    papplClientGetCSRFToken(client, token, sizeof token);
    papplClientHTMLPrintf(client, kPhotoScript, path, token);
}

bool DriverSettings::Open(pappl_printer_t* printer, std::string& url, std::string& error) {
    const int id = papplPrinterGetID(printer);
    std::unique_lock lock(mutex_);
    std::unique_ptr<Sheet>& slot = sheets_[id];
    if (slot && slot->ended) {
        // Joining under mutex_ cannot block for long here: the watcher sets `ended` in its last
        // locked block and takes the lock no more.
        slot->watcher.join();
        slot.reset();
    }
    // With a sheet already running, a second request skips the start and gets the same address.
    if (!slot) {
        slot = std::make_unique<Sheet>();
        slot->printer = printer;
        if (!Start(printer, *slot, error)) {
            // No entry may stay behind without a process. After a failed spawn its pid is -1, and
            // the kill in EndSheets would then signal every process this user may signal.
            sheets_.erase(id);
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
            return false;
        }
    }
    Sheet* sheet = slot.get();
    // The wait lets go of mutex_, which Watch needs to hand in the address. It ends with the
    // address, with the end of the process, or after 20 seconds.
    changed_.wait_for(lock, kOpenLimit, [&] { return !sheet->url.empty() || sheet->ended; });
    // The address of a sheet that has ended leads nowhere, so both are checked.
    if (!sheet->url.empty() && !sheet->ended) {
        url = sheet->url;
        return true;
    }
    // The time ran out: the process is stopped, and once its watcher has set `ended` a later Open
    // starts a new one.
    if (!sheet->ended) kill(sheet->pid, SIGTERM);
    error = "The driver settings could not be opened" +
            (sheet->lastLine.empty() ? std::string(".") : ": " + sheet->lastLine);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
    return false;
}

// Runs with mutex_ held by Open, so the new watcher cannot change the sheet before Open waits.
bool DriverSettings::Start(pappl_printer_t* printer, Sheet& sheet, std::string& error) {
    const int id = papplPrinterGetID(printer);
    fs::path chosen = ChosenPath(places_.stateFolder, id);
    fs::path start = SiblingPath(places_.stateFolder, id, ".start.dm");
    std::error_code ec;
    fs::create_directories(start.parent_path(), ec);
    // A file left from an earlier sheet must not pass for this one's choice.
    fs::remove(chosen, ec);
    if (!WriteStartRecord(printer, start, error)) return false;
    // Every value is one argument of its own: no shell sees the printer's name.
    std::vector<std::string> arguments{places_.program.string(),
                                       "properties",
                                       "--view",
                                       std::string("--printer=") + papplPrinterGetName(printer),
                                       "--driver=" + places_.driverFolder.string(),
                                       "--devmode=" + start.string(),
                                       "--output=" + chosen.string()};
    const fs::path photo = ProofPhotoPath(places_.stateFolder, id);
    if (fs::exists(photo, ec)) {
        arguments.push_back("--photo=" + photo.string());
        const std::string name = ProofPhotoName(photo);
        if (!name.empty()) arguments.push_back("--photo-name=" + name);
    }
    int pipeEnds[2];
    // Close-on-exec keeps the pipe out of other programs the server may start meanwhile; one
    // holding the writing end would keep Watch from seeing the end of the output.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        error = std::string("no pipe for the driver settings: ") + std::strerror(errno);
        return false;
    }
    sheet.pid = SpawnSheet(places_.program, arguments, pipeEnds[1], error);
    // The server's own copy of the writing end has to go for the same reason: the reader sees the
    // end only when the last copy is closed.
    close(pipeEnds[1]);
    if (sheet.pid < 0) {
        close(pipeEnds[0]);
        return false;
    }
    // The thread takes over the reading end. The pid is set before it starts, as Watch waits for
    // that process.
    sheet.watcher = std::thread(&DriverSettings::Watch, this, id, &sheet, pipeEnds[0]);
    return true;
}

void DriverSettings::Watch(int printerId, Sheet* sheet, int output) {
    FILE* in = fdopen(output, "r");
    char line[2048];
    // Goes on until the sheet's side of the pipe is closed, usually when its process ends.
    while (in && std::fgets(line, sizeof line, in)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::lock_guard lock(mutex_);
        // The address holds the view's token: it goes to the person's browser
        // and nowhere else.
        if (text.rfind(kViewLine, 0) == 0) {
            // The first address counts; a later View line changes nothing.
            if (sheet->url.empty()) sheet->url = text.substr(std::strlen(kViewLine));
        } else if (!text.empty() && text.find(kTokenParameter) == std::string::npos) {
            sheet->lastLine = text;  // may be logged
        }
        changed_.notify_all();
    }
    if (in) std::fclose(in);
    // Waits without reaping: until `ended` is set the process id stays ours
    // to signal.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(sheet->pid), &info, WEXITED | WNOWAIT);
    // Exit status 0 means that the sheet left a choice to store. Another status, or an end by a
    // signal, stores nothing; `info` starts zeroed, so a failed waitid does not pass for a choice
    // either.
    const bool chosen = info.si_code == CLD_EXITED && info.si_status == 0;
    std::lock_guard lock(mutex_);
    // Comes before `ended` is set, because the next Open may then start a sheet, and Start removes
    // the chosen file.
    if (chosen) StoreChosen(printerId, *sheet);
    // Reaping frees the process id for reuse. As `ended` is set under the same lock, no thread
    // that holds mutex_ finds the id reaped and `ended` still false.
    waitpid(sheet->pid, nullptr, 0);
    sheet->ended = true;
    changed_.notify_all();
}

// Holds mutex_, so that the printer cannot go (Forget) while it is stored.
void DriverSettings::StoreChosen(int printerId, Sheet& sheet) {
    // Forget has cleared the pointer: the printer is going, and nothing is stored for it.
    if (!sheet.printer) return;
    const fs::path chosen = ChosenPath(places_.stateFolder, printerId);
    PDDevMode record{};
    std::string error;
    std::error_code ec;
    // The second call runs only when the file could be read, so `error` tells of the step that
    // failed.
    if (ReadRecordFile(chosen.string(), record, error) &&
        StorePrinterRecord(sheet.printer, record, error)) {
        papplLogPrinter(sheet.printer, PAPPL_LOGLEVEL_INFO,
                        "the driver settings chosen are the printer's stored settings");
        // An earlier failure no longer holds once a record is stored.
        storeFailures_.erase(printerId);
    } else {
        papplLogPrinter(sheet.printer, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        storeFailures_[printerId] = error;
    }
    // Removed whether or not the record was stored, as it has served its purpose by now.
    fs::remove(chosen, ec);
}
