#include "platform/window/ui_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/text/utf16.h"

namespace {

int TraceFd() {
    static int fd = [] {
        const char* path = std::getenv("SVR47_UI_TRACE");
        if (!path || !*path) return -1;
        return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }();
    return fd;
}

struct Listeners {
    std::mutex lock;
    std::map<int, std::pair<UiChangeListener, void*>> entries;
    int nextId = 1;
    std::atomic<bool> any{false};
};

Listeners& ChangeListeners() {
    static Listeners listeners;
    return listeners;
}

void NotifyListeners() {
    Listeners& listeners = ChangeListeners();
    if (!listeners.any.load(std::memory_order_acquire)) return;
    std::lock_guard guard(listeners.lock);
    for (auto& [id, entry] : listeners.entries) entry.first(entry.second);
}

}  // namespace

bool UiTraceEnabled() {
    return TraceFd() >= 0 || ChangeListeners().any.load(std::memory_order_acquire);
}

void UiTrace(std::string_view line) {
    int fd = TraceFd();
    if (fd >= 0) {
        std::string text = std::to_string(getpid()) + " " + std::string(line) + "\n";
        // One write per line keeps lines whole when processes share the file.
        [[maybe_unused]] ssize_t n = write(fd, text.data(), text.size());
    }
    NotifyListeners();
}

int AddUiChangeListener(UiChangeListener listener, void* context) {
    Listeners& listeners = ChangeListeners();
    std::lock_guard guard(listeners.lock);
    int id = listeners.nextId++;
    listeners.entries[id] = {listener, context};
    listeners.any.store(true, std::memory_order_release);
    return id;
}

void RemoveUiChangeListener(int id) {
    Listeners& listeners = ChangeListeners();
    std::lock_guard guard(listeners.lock);
    listeners.entries.erase(id);
    listeners.any.store(!listeners.entries.empty(), std::memory_order_release);
}

std::string UiTraceQuote(std::u16string_view text) {
    return nlohmann::json(Utf16ToUtf8(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
