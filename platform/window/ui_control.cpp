/*
 * Drives the program's windows from text requests, one a line. When SVR47_UI_CONTROL names a
 * folder, a detached thread watches it, reads the files put there and passes their lines to
 * RunUiControlRequest. That function splits a line into a verb, its arguments and a window
 * designator, then offers the request to each window the designator names until one accepts it.
 * The helpers report success as the text of a window handle and failure as an empty text. Each
 * request ends in one trace line from here: carried out, unmatched or malformed.
 */
#include "platform/window/ui_control.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/text/utf16.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/file_dialog.h"
#include "platform/window/keyboard.h"
#include "platform/window/mouse.h"
#include "platform/window/system_menu.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window.h"

namespace {

// Held while a request is carried out. A request that ends the program's
// dialog lets the main thread run to exit while this thread still has to
// trace the request; exit waits for that line, but not for ever, in case the
// main thread stopped answering messages.
std::timed_mutex requestInFlight;
constexpr auto kExitWaitForRequest = std::chrono::seconds(2);

// Takes the lock only to wait for its holder and releases it at once. After a timeout the lock was
// never obtained, so it must not be unlocked, and exit goes on.
void WaitForRequestInFlight() {
    if (requestInFlight.try_lock_for(kExitWaitForRequest)) requestInFlight.unlock();
}

void RunRequestFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    in.close();
    std::error_code ec;
    // The file goes before its first request runs: a later scan of the folder then does not repeat
    // it, even if a request ends the program halfway through the list.
    std::filesystem::remove(file, ec);
    for (const auto& request : lines) {
        if (request.empty()) continue;
        // Locked for each line, not for the whole file, so exit waits for the current request
        // only.
        std::lock_guard<std::timed_mutex> hold(requestInFlight);
        RunUiControlRequest(request);
    }
}

// Names that begin with a dot are passed over, so a writer can fill such a file and then rename it
// to submit it. Directory order is unspecified: requests that depend on each other's order belong
// in one file, whose lines run from top to bottom.
void RunPending(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec))
            RunRequestFile(entry.path());
    }
}

void Listen(std::filesystem::path folder, int fd) {
    // Picks up files that were there before the watch. The watch is already set at this point, so
    // a file that arrives during this scan still causes an event.
    RunPending(folder);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal only interrupts the read; any other failure ends the listener.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        // The events themselves are not looked at. They only wake the thread, and one scan may
        // serve several of them.
        RunPending(folder);
    }
}

}  // namespace

void StartUiControlListener() {
    const char* value = std::getenv("SVR47_UI_CONTROL");
    if (!value || !*value) return;
    std::filesystem::path folder(value);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return;
    // The watch must exist before the thread makes its first scan, or a file arriving between the
    // two could go unnoticed. The events are a writer closing its file and a file being renamed
    // into the folder.
    if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(fd);
        return;
    }
    // The watcher blocks in read(2) for the life of the process.
    std::atexit(WaitForRequestInFlight);
    // The exit handler is registered before the thread starts, so it is in place before the first
    // request can run. From here on the thread alone uses the descriptor.
    std::thread(Listen, folder, fd).detach();
}

namespace {

// The words of a request: numbers and names as they are, JSON strings decoded.
bool Tokenize(const std::string& line, std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t') {
            ++at;
            continue;
        }
        if (line[at] == '"') {
            // Finds the closing quote, stepping over a backslash together with the character after
            // it, so that \" does not end the word. The JSON parser gets the word with its quotes.
            // ParseRequest repeats this walk, and the two must agree on where words end.
            std::size_t end = at + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            if (end >= line.size()) return false;
            try {
                words.push_back(
                    nlohmann::json::parse(line.substr(at, end - at + 1)).get<std::string>());
            } catch (const nlohmann::json::exception&) {
                return false;
            }
            at = end + 1;
        } else {
            std::size_t end = line.find_first_of(" \t", at);
            if (end == std::string::npos) end = line.size();
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return true;
}

// The whole word must be a number: "-3" passes, while "12x" and "+3" fail. After "12x" the value
// has still been set to 12, so use it only when the result is true.
bool ToInt(const std::string& word, int& value) {
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && ptr == word.data() + word.size();
}

// The window a request's last word names; the raw word says how it was named.
std::vector<HWND> Windows(const std::string& designator, bool quoted) {
    constexpr std::string_view kHandle = "hwnd=";
    // Only an unquoted word is read as a handle, in decimal as Handle writes it, so a handle from
    // the trace can be used in a later request. In quotes, the same characters are searched for as
    // window text.
    if (!quoted && designator.rfind(kHandle, 0) == 0) {
        std::uintptr_t id = 0;
        std::from_chars(designator.data() + kHandle.size(), designator.data() + designator.size(),
                        id);
        HWND hwnd = reinterpret_cast<HWND>(id);
        if (IsWindow(hwnd)) return {hwnd};
        return {};
    }
    return FindVisibleWindows(Utf8ToUtf16(designator));
}

// Control `id` among the descendants of `window`, a visible one first.
HWND FindControl(HWND window, int id) {
    // Searches level by level, so nearer controls come first. Property sheet pages may repeat an
    // id; the visible control wins, and the first hidden match is returned only when no visible
    // one exists.
    HWND hidden = nullptr;
    std::vector<HWND> pending = GetChildWindows(window);
    while (!pending.empty()) {
        HWND next = pending.front();
        pending.erase(pending.begin());
        if (GetDlgCtrlID(next) == id) {
            if (IsWindowVisible(next)) return next;
            if (!hidden) hidden = next;
        }
        auto children = GetChildWindows(next);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return hidden;
}

// Level by level like FindControl, but the first strip found is taken whether it is visible or
// not.
HWND FindTabStrip(HWND window) {
    std::vector<HWND> pending = GetChildWindows(window);
    while (!pending.empty()) {
        HWND next = pending.front();
        pending.erase(pending.begin());
        if (ControlKindOf(next) == ControlKind::Tab) return next;
        auto children = GetChildWindows(next);
        pending.insert(pending.end(), children.begin(), children.end());
    }
    return nullptr;
}

// An unquoted word is an index and a quoted one an entry's exact text: 2 means index 2, "2" the
// first entry that reads 2. The index is not checked against the list here.
int ListIndexOf(HWND combo, const std::string& word, bool quoted) {
    int index = -1;
    if (!quoted) return ToInt(word, index) ? index : -1;
    std::vector<std::u16string> items;
    ComboBoxItems(combo, &items, nullptr);
    auto it = std::find(items.begin(), items.end(), Utf8ToUtf16(word));
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The key a request names: "enter", "f10", "a" or "7", with modifiers in
// front ("shift+tab", "ctrl+shift+tab", "alt+p"); 0 for anything else.
WPARAM KeyOf(const std::string& name, unsigned& modifiers) {
    static const std::pair<const char*, unsigned> kModifiers[] = {
        {"shift+", kShiftKey}, {"ctrl+", kControlKey}, {"alt+", kAltKey}};
    static const std::pair<const char*, WPARAM> kKeys[] = {
        {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},      {"space", VK_SPACE},
        {"up", VK_UP},        {"down", VK_DOWN},     {"left", VK_LEFT},    {"right", VK_RIGHT},
        {"home", VK_HOME},    {"end", VK_END},       {"pageup", VK_PRIOR}, {"pagedown", VK_NEXT},
        {"f1", VK_F1},        {"f10", VK_F10}};
    std::string_view rest = name;
    modifiers = kNoModifier;
    // Strips prefixes until a pass finds none, so their order is free: "ctrl+shift+tab" loses
    // "ctrl+", then "shift+", and leaves "tab". Each modifier counts once; in "shift+shift+a" the
    // second one stays, matches no key and gives 0.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, bit] : kModifiers) {
            std::string_view p = prefix;
            if (rest.size() > p.size() && rest.substr(0, p.size()) == p && !(modifiers & bit)) {
                modifiers |= bit;
                rest.remove_prefix(p.size());
                found = true;
            }
        }
    }
    for (const auto& [keyName, key] : kKeys)
        if (rest == keyName) return key;
    // Virtual key codes of letters and digits equal their ASCII capitals and digits, so "a" gives
    // 65. A capital in the request is not accepted.
    if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') return rest[0] - 'a' + 'A';
    if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') return static_cast<WPARAM>(rest[0]);
    return 0;
}

std::string Handle(HWND hwnd) {
    return "hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd));
}

// The words between the verb and the designator; quoted[i] tells whether args[i] was a JSON
// string.
struct Request {
    std::string verb;
    std::vector<std::string> args;
    std::vector<bool> quoted;
};

// The control whose id is the request's first argument, of `kind` unless
// that is None; null when there is none.
HWND RequestedControl(const Request& r, HWND window, ControlKind kind) {
    int id = 0;
    if (r.args.empty() || !ToInt(r.args[0], id)) return nullptr;
    HWND found = FindControl(window, id);
    if (!found) return nullptr;
    // A control of the wrong kind ends the search; no other control with the same id is tried.
    if (kind != ControlKind::None && ControlKindOf(found) != kind) return nullptr;
    return found;
}

// A request on one control of the window, by its id; an empty text when
// it does not match.
std::string ApplyToControl(const Request& r, HWND window) {
    // An empty result covers a different verb, unfit arguments, an absent control and a control
    // that refused. Success gives the handle of the control, not of the window.
    const auto& a = r.args;
    int n = 0;
    auto control = [&](ControlKind kind) { return RequestedControl(r, window, kind); };
    if (r.verb == "press" && a.size() == 1) {
        HWND button = control(ControlKind::None);
        return button && PressButton(button) ? Handle(button) : "";
    }
    if (r.verb == "check" && a.size() == 2 && ToInt(a[1], n)) {
        HWND button = control(ControlKind::None);
        return button && UserCheck(button, n != 0) ? Handle(button) : "";
    }
    // The text must be quoted, so that digits or a bare word are not typed by mistake.
    if (r.verb == "type" && a.size() == 2 && r.quoted[1]) {
        HWND edit = control(ControlKind::Edit);
        return edit && UserTypeText(edit, Utf8ToUtf16(a[1])) ? Handle(edit) : "";
    }
    if (r.verb == "choose" && a.size() == 2) {
        HWND combo = control(ControlKind::ComboBox);
        int index = combo ? ListIndexOf(combo, a[1], r.quoted[1]) : -1;
        return combo && UserChooseListEntry(combo, index) ? Handle(combo) : "";
    }
    if (r.verb == "slide" && a.size() == 2 && ToInt(a[1], n)) {
        HWND bar = control(ControlKind::Trackbar);
        return bar && UserMoveTrackbar(bar, n) ? Handle(bar) : "";
    }
    if (r.verb == "spin" && a.size() == 2 && ToInt(a[1], n)) {
        HWND spinner = control(ControlKind::UpDown);
        return spinner && UserStepSpinner(spinner, n) ? Handle(spinner) : "";
    }
    if (r.verb == "focus" && a.size() == 1) {
        HWND found = control(ControlKind::None);
        return found && UserFocus(found) ? Handle(found) : "";
    }
    return "";
}

// A request on the window as a whole; an empty text when it does not match.
std::string ApplyToWindow(const Request& r, HWND window) {
    const auto& a = r.args;
    int n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    if (r.verb == "tab" && a.size() == 1 && ToInt(a[0], n1)) {
        HWND tab = FindTabStrip(window);
        return tab && UserChooseTab(tab, n1) ? Handle(tab) : "";
    }
    if (r.verb == "click" && a.size() == 2 && ToInt(a[0], n1) && ToInt(a[1], n2)) {
        return UserClick(window, {n1, n2}) ? Handle(window) : "";
    }
    if (r.verb == "drag" && a.size() == 4 && ToInt(a[0], n1) && ToInt(a[1], n2) &&
        ToInt(a[2], n3) && ToInt(a[3], n4)) {
        return UserDrag(window, {n1, n2}, {n3, n4}) ? Handle(window) : "";
    }
    // Types the name into the field first and then presses OK, which acts on what the field holds.
    // If the press is refused, the typed name stays.
    if (r.verb == "file" && a.size() == 1 && r.quoted[0]) {
        HWND field = FindControl(window, kFileNameFieldId);
        HWND ok = GetDlgItem(window, IDOK);
        if (!field || !ok || !UserTypeText(field, Utf8ToUtf16(a[0]))) return "";
        return PressButton(ok) ? Handle(window) : "";
    }
    if (r.verb == "key" && a.size() == 1) {
        unsigned modifiers = 0;
        WPARAM key = KeyOf(a[0], modifiers);
        return key && PressKeyWith(window, key, modifiers) ? Handle(window) : "";
    }
    // Negative numbers are refused before the cast, which would turn them into large commands. The
    // command is posted, so success means it was queued, not that the window has handled it.
    if (r.verb == "menu" && a.size() == 1 && ToInt(a[0], n1) && n1 >= 0) {
        // A window under a modal dialog opens no menu.
        return IsWindowEnabled(window) && ChooseSystemMenuItem(window, static_cast<UINT>(n1))
                   ? Handle(window)
                   : "";
    }
    return "";
}

// Carries out a request on one window; an empty text when it does not match.
std::string Apply(const Request& r, HWND window) {
    std::string done = ApplyToControl(r, window);
    return done.empty() ? ApplyToWindow(r, window) : done;
}

// A new verb must be listed here as well as handled in ApplyToControl or ApplyToWindow; otherwise
// its requests count as malformed.
bool KnownVerb(const std::string& verb) {
    static const char* const kVerbs[] = {"press", "check", "type", "choose", "slide", "spin", "tab",
                                         "click", "drag",  "file", "key",    "focus", "menu"};
    return std::find_if(std::begin(kVerbs), std::end(kVerbs),
                        [&](const char* v) { return verb == v; }) != std::end(kVerbs);
}

bool ParseRequest(const std::string& line, Request& request, std::string& designator,
                  bool& designatorQuoted) {
    std::vector<std::string> words;
    if (!Tokenize(line, words) || words.size() < 2) return false;
    // Which words were JSON strings: find them again by position.
    std::vector<bool> quoted;
    std::size_t at = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        bool isQuoted = at < line.size() && line[at] == '"';
        quoted.push_back(isQuoted);
        if (isQuoted) {
            std::size_t end = at + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            at = end + 1;
        } else {
            at = line.find_first_of(" \t", at);
            if (at == std::string::npos) at = line.size();
        }
    }
    if (quoted[0] || !KnownVerb(words[0])) return false;
    request.verb = words[0];
    // With at least two words these ranges are valid, and empty for exactly two. For press 1
    // "Setup" the verb is press, args holds 1, and the designator is Setup, marked as quoted.
    request.args.assign(words.begin() + 1, words.end() - 1);
    request.quoted.assign(quoted.begin() + 1, quoted.end() - 1);
    designator = words.back();
    designatorQuoted = quoted.back();
    return true;
}

}  // namespace

// The optional target is cleared first, so it is non-null only after a request was carried out.
bool RunUiControlRequest(const std::string& line, HWND* target) {
    if (target) *target = nullptr;
    Request request;
    std::string designator;
    bool designatorQuoted = false;
    if (!ParseRequest(line, request, designator, designatorQuoted)) {
        UiTrace("control malformed " + UiTraceQuote(Utf8ToUtf16(line)));
        return false;
    }
    // Stops at the first window that accepts the request, so a designator matching several windows
    // acts on one of them. The trace line follows the action, after anything traced while it ran.
    for (HWND window : Windows(designator, designatorQuoted)) {
        std::string handled = Apply(request, window);
        if (!handled.empty()) {
            UiTrace("control " + line + " " + handled);
            if (target) *target = window;
            return true;
        }
    }
    UiTrace("control unmatched " + UiTraceQuote(Utf8ToUtf16(line)));
    return false;
}
