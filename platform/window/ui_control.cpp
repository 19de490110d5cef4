#include "platform/window/ui_control.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/text/utf16.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window.h"

namespace {

void RunRequestFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    in.close();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    for (const auto& request : lines) {
        if (!request.empty()) RunUiControlRequest(request);
    }
}

void RunPending(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.' && entry.is_regular_file(ec))
            RunRequestFile(entry.path());
    }
}

void Listen(std::filesystem::path folder, int fd) {
    RunPending(folder);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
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
    if (inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(fd);
        return;
    }
    // The watcher blocks in read(2) for the life of the process.
    std::thread(Listen, folder, fd).detach();
}

bool RunUiControlRequest(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    int controlId = 0;
    std::string caption;
    bool parsed = false;
    if (in >> verb >> controlId && verb == "press") {
        std::string rest;
        std::getline(in, rest);
        try {
            caption = nlohmann::json::parse(rest).get<std::string>();
            parsed = true;
        } catch (const nlohmann::json::exception&) {
            parsed = false;
        }
    }
    if (!parsed) {
        UiTrace("control malformed " + UiTraceQuote(Utf8ToUtf16(line)));
        return false;
    }
    for (HWND window : FindVisibleWindows(Utf8ToUtf16(caption))) {
        if (HWND button = GetDlgItem(window, controlId)) {
            UiTrace("control press " + UiTraceQuote(Utf8ToUtf16(caption)) + " " +
                    std::to_string(controlId) +
                    " hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(button)));
            return PressButton(button);
        }
    }
    UiTrace("control unmatched " + UiTraceQuote(Utf8ToUtf16(line)));
    return false;
}
