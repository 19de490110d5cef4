/*
 * Mirrors the dialogs on the screen as desktop notifications over the user's D-Bus session and
 * turns a chosen action back into a button press. Start connects, checks that the service answers
 * and launches one worker thread. A change in the user interface merely wakes that thread through
 * an eventfd; the thread then takes a snapshot and shows, replaces or closes notifications to
 * match. Once it runs, the thread alone uses the bus and the map of shown notifications, so
 * neither has a lock. The destructor stops and joins it before the state is released.
 */
#include "platform/view/desktop_notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/view/window_snapshot.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window_query.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kIcon = "printer-error";
constexpr std::int32_t kNeverExpires = 0;
constexpr std::uint8_t kCriticalUrgency = 2;

// What one dialog shows as a notification.
struct Content {
    std::string summary;
    std::string body;
    std::vector<std::pair<std::string, std::string>> actions;  // key, label
    bool operator==(const Content&) const = default;
};

// The id is the one the service gave out. The content is kept to tell whether the dialog has
// changed since.
struct Shown {
    std::uint32_t id = 0;
    Content content;
};

std::string PlainText(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops the mark of a keyboard shortcut and keeps the character after it: "&Cancel"
        // becomes "Cancel" and "&&" becomes "&". An ampersand at the very end stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

Content ContentOf(const nlohmann::json& window) {
    Content content;
    content.summary = window["caption"].get<std::string>();
    for (const auto& control : window["controls"]) {
        if (!control["visible"].get<bool>()) continue;
        std::string kind = control["kind"].get<std::string>();
        std::string text = PlainText(control["text"].get<std::string>());
        if (kind == "text" && !text.empty()) {
            // Several texts become lines of one body, in the order of the snapshot.
            if (!content.body.empty()) content.body += "\n";
            content.body += text;
        } else if (kind == "button" && control["enabled"].get<bool>()) {
            // The key names the button's window, so an action reaches
            // exactly the button it was made from.
            content.actions.emplace_back(std::to_string(control["hwnd"].get<std::uintptr_t>()),
                                         text);
        }
    }
    return content;
}

}  // namespace

struct DesktopNotifications::State {
    sd_bus* bus = nullptr;
    int wakeFd = -1;
    std::unique_ptr<UiChangeListenerScope> changeListener;
    std::atomic<bool> stopping{false};
    std::thread thread;
    // Touched only on the worker thread, by Reconcile, by Run and by Act, which sd_bus_process
    // calls.
    std::map<std::uintptr_t, Shown> shown;  // by dialog window

    // Also cleans up when Start gives up half way, so each handle is tested before it is released.
    ~State() {
        if (bus) sd_bus_flush_close_unref(bus);
        if (wakeFd >= 0) close(wakeFd);
    }

    static void OnChange(void* context) { Wake(static_cast<State*>(context)->wakeFd); }
    static void Wake(int fd) {
        std::uint64_t one = 1;
        // An eventfd adds up its writes, so many changes before the next read cause one wake-up. A
        // write fails for a full counter, and then the thread is being woken anyway.
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }

    bool ServicePresent() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The answer itself is not used; a call that succeeds shows that a notification service is
        // there.
        int r = sd_bus_call_method(bus, kService, kPath, kInterface, "GetCapabilities", &error,
                                   &reply, "");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return r >= 0;
    }

    static int OnAction(sd_bus_message* message, void* context, sd_bus_error*) {
        std::uint32_t id = 0;
        const char* key = nullptr;
        // The signal carries the notification's number and the action's key. One that does not
        // read that way is ignored.
        if (sd_bus_message_read(message, "us", &id, &key) < 0 || !key) return 0;
        static_cast<State*>(context)->Act(id, key);
        return 0;
    }

    void Act(std::uint32_t id, const std::string& key) {
        for (const auto& [window, entry] : shown) {
            if (entry.id != id) continue;
            // The key is compared with the dialog's children as they are now, so a button that has
            // gone since is simply not found.
            for (HWND child : GetChildWindows(reinterpret_cast<HWND>(window))) {
                if (std::to_string(reinterpret_cast<std::uintptr_t>(child)) == key) {
                    UiTrace("notification action id=" + std::to_string(GetDlgCtrlID(child)));
                    PressButton(child);
                    return;
                }
            }
        }
    }

    // Returns the id given by the service, or 0 on failure. A replaces of 0 asks for a new
    // notification; another value updates that one in place.
    std::uint32_t Notify(const Content& content, std::uint32_t replaces) {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::uint32_t id = 0;
        int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Notify");
        // From here r carries the first failure along: each later step is skipped, and the
        // releases at the end still run.
        if (r >= 0)
            r = sd_bus_message_append(call, "susss", program_invocation_short_name, replaces, kIcon,
                                      content.summary.c_str(), content.body.c_str());
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
        // The service expects one flat list of strings, key and label in turn, so two buttons make
        // four strings.
        for (const auto& [key, label] : content.actions) {
            if (r >= 0) r = sd_bus_message_append(call, "ss", key.c_str(), label.c_str());
        }
        if (r >= 0) r = sd_bus_message_close_container(call);
        // One hint, the urgency as a byte, followed by the time-out that ends the argument list.
        if (r >= 0)
            r = sd_bus_message_append(call, "a{sv}i", 1, "urgency", "y", kCriticalUrgency,
                                      kNeverExpires);
        if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
        if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        return r >= 0 ? id : 0;
    }

    void Close(std::uint32_t id) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(bus, kService, kPath, kInterface, "CloseNotification", &error, nullptr,
                           "u", id);
        sd_bus_error_free(&error);
    }

    // Brings the notifications in line with the dialogs on the screen.
    void Reconcile() {
        std::map<std::uintptr_t, Content> wanted;
        nlohmann::json screen = TakeWindowSnapshot();
        for (const auto& window : screen["windows"]) {
            wanted[window["hwnd"].get<std::uintptr_t>()] = ContentOf(window);
        }
        // Closes what has no dialog any more. erase returns the next entry, so the iterator moves
        // on by itself only where nothing is removed.
        for (auto it = shown.begin(); it != shown.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            Close(it->second.id);
            UiTrace("notification close id=" + std::to_string(it->second.id));
            it = shown.erase(it);
        }
        for (auto& [window, content] : wanted) {
            auto it = shown.find(window);
            // Unchanged content is not sent again, so a notification the user has dismissed stays
            // away until its dialog changes.
            if (it != shown.end() && it->second.content == content) continue;
            std::uint32_t replaces = it != shown.end() ? it->second.id : 0;
            std::uint32_t id = Notify(content, replaces);
            // After a failure the map is left as it was, so the next change tries this dialog
            // again.
            if (!id) continue;
            shown[window] = Shown{id, content};
            UiTrace("notification show id=" + std::to_string(id));
        }
    }

    void Run() {
        // Covers dialogs that were on the screen before the listener was in place.
        Reconcile();
        while (!stopping) {
            // The bus may hold messages it has already read from its socket, which poll would not
            // report, so they are all handled before waiting.
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                // Resets the counter before the snapshot is taken, so a change that comes during
                // Reconcile wakes the loop once more.
                [[maybe_unused]] ssize_t n = read(wakeFd, &count, sizeof count);
                if (!stopping) Reconcile();
            }
        }
        // No notification may outlive the thread, since nobody would answer its buttons.
        for (auto& [window, entry] : shown) Close(entry.id);
        shown.clear();
    }
};

// Returns null if there is no session bus, no notification service, or the eventfd or the signal
// match cannot be set up. The caller then has no notifications to stop.
std::unique_ptr<DesktopNotifications> DesktopNotifications::Start() {
    auto state = std::make_unique<State>();
    if (sd_bus_open_user(&state->bus) < 0) {
        state->bus = nullptr;
        return nullptr;
    }
    if (!state->ServicePresent()) return nullptr;
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) return nullptr;
    // Registered before the thread starts, while this thread may still use the bus.
    if (sd_bus_match_signal(state->bus, nullptr, nullptr, kPath, kInterface, "ActionInvoked",
                            &State::OnAction, state.get()) < 0)
        return nullptr;
    // The State stays at the same address when its owner is moved below, so the callbacks and the
    // thread can keep this pointer.
    State* raw = state.get();
    // May be called on whichever thread changed a window, so it does no more than wake the worker.
    // A wake-up before the thread starts stays in the counter.
    state->changeListener = std::make_unique<UiChangeListenerScope>(
        [raw](HWND, std::string_view) { State::Wake(raw->wakeFd); });
    state->thread = std::thread([raw] { raw->Run(); });
    return std::unique_ptr<DesktopNotifications>(new DesktopNotifications(std::move(state)));
}

DesktopNotifications::DesktopNotifications(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

DesktopNotifications::~DesktopNotifications() {
    // The order matters: first the listener goes, then stopping is set, then the thread is woken.
    // Woken before the flag was set, it could return to poll and join would wait for ever.
    state_->changeListener.reset();
    state_->stopping = true;
    State::Wake(state_->wakeFd);
    // The thread works on the State through a raw pointer, so it must have ended before state_ is
    // destroyed.
    state_->thread.join();
}
