#include "platform/window/ui_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace

bool UiTraceEnabled() {
    return TraceFd() >= 0;
}

void UiTrace(std::string_view line) {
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
