/*
 * Sends each line first to the listeners in this process and then, with the pid in front, to the
 * trace file. The file is opened once, on first use, and stays open. Listeners sit in a map under
 * a mutex, with an atomic count beside it so that a line takes no lock when nobody listens.
 */
#include "platform/window/ui_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/text/utf16.h"

namespace {

int TraceFd() {
    // The result is kept even when it is -1 (no name, or a failed open), so later calls do not try
    // again.
    static int fd = [] {
        const char* path = std::getenv("SVR47_UI_TRACE");
        if (!path || !*path) return -1;
        return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

struct Listeners {
    std::mutex lock;
    std::map<int, UiChangeListener> byId;
    int nextId = 1;
    std::atomic<int> count{0};
};

Listeners& TheListeners() {
    static Listeners listeners;
    return listeners;
}

// The window a trace line starts with ("hwnd=<n> ...").
HWND WindowOfLine(std::string_view line) {
    constexpr std::string_view kPrefix = "hwnd=";
    if (line.substr(0, kPrefix.size()) != kPrefix) return nullptr;
    std::uintptr_t id = 0;
    const char* begin = line.data() + kPrefix.size();
    // Parsing stops at the first non-digit: "hwnd=42 id=7" gives 42.
    std::from_chars(begin, line.data() + line.size(), id);
    return reinterpret_cast<HWND>(id);
}

void TellListeners(std::string_view line) {
    Listeners& listeners = TheListeners();
    if (listeners.count.load() == 0) return;
    HWND hwnd = WindowOfLine(line);
    std::lock_guard guard(listeners.lock);
    // Runs under the lock, which is not recursive: a listener that traced, or opened or ended a
    // scope, would lock it twice.
    for (auto& [id, listener] : listeners.byId) listener(hwnd, line);
}

}  // namespace

bool UiTraceEnabled() {
    return TraceFd() >= 0 || TheListeners().count.load() > 0;
}

void UiTrace(std::string_view line) {
    TellListeners(line);
    int fd = TraceFd();
    if (fd < 0) return;
    std::string text = std::to_string(getpid()) + " " + std::string(line) + "\n";
    // One write per line keeps lines whole when processes share the file.
    [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
}

std::string UiTraceQuote(std::u16string_view text) {
    return nlohmann::json(Utf16ToUtf8(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

UiChangeListenerScope::UiChangeListenerScope(UiChangeListener listener) {
    Listeners& listeners = TheListeners();
    std::lock_guard guard(listeners.lock);
    id_ = listeners.nextId++;
    listeners.byId[id_] = std::move(listener);
    ++listeners.count;
}

UiChangeListenerScope::~UiChangeListenerScope() {
    Listeners& listeners = TheListeners();
    // Waits for a call in progress on another thread, so the listener is not called once the scope
    // has ended.
    std::lock_guard guard(listeners.lock);
    listeners.byId.erase(id_);
    --listeners.count;
}
