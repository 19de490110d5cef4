/*
 * Answers the view's requests: page files, a live stream of the screen, window pictures and
 * actions. Handle checks access and then routes. Window changes and finished actions raise
 * generation_ under lock_ and notify changed_; an event stream sleeps on that condition, compares
 * the number with the one it last saw and sends the text of ScreenEvent, which is cached by
 * generation and shared between streams. Farewell sets stopping_, which makes the streams send
 * their end event and leave.
 */
#include "platform/view/view_service.h"

#include <charconv>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/view/page_resources.h"
#include "platform/view/window_snapshot.h"
#include "platform/window/ui_control.h"

namespace {

// A burst of changes (a dialog filling its controls) becomes one event.
constexpr auto kSettleTime = std::chrono::milliseconds(15);
// A comment line this often finds out when a page has gone away.
constexpr auto kKeepAliveTime = std::chrono::seconds(10);
// How long an action waits for the program to take it before it answers
// anyway (the program may be busy, or ending).
constexpr auto kActionTakenTime = std::chrono::seconds(1);
constexpr std::string_view kBeepEvent = "beep ";
constexpr std::string_view kBitmapPath = "/bitmap/";

const HttpFields& SecurityFields() {
    static const HttpFields fields = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Cache-Control", "no-store"},
    };
    return fields;
}

void Answer(HttpExchange& exchange, int status, std::string_view type, std::string_view body) {
    HttpFields fields = SecurityFields();
    if (!type.empty()) fields.emplace_back("Content-Type", std::string(type));
    exchange.Answer(status, fields, body);
}

void Refuse(HttpExchange& exchange, int status, std::string_view reason) {
    Answer(exchange, status, "text/plain", "refused: " + std::string(reason) + "\n");
}

const PageResource* PageFile(std::string_view path) {
    for (const PageResource& resource : PageResources())
        if (path == resource.path) return &resource;
    return nullptr;
}

}  // namespace

ViewService::ViewService(ViewAccess access) : access_(std::move(access)) {}

void ViewService::OnChange(std::string_view event) {
    {
        std::lock_guard guard(lock_);
        ++generation_;
        // The trailing space belongs to the prefix. An event shorter than the prefix is simply
        // unequal, since substr clips to what is there.
        if (event.substr(0, kBeepEvent.size()) == kBeepEvent) ++beeps_;
    }
    changed_.notify_all();
}

void ViewService::Farewell(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    stopping_ = true;
    changed_.notify_all();
    // Returns early once the last stream has closed; at the limit it returns even if some are
    // still open.
    changed_.wait_for(guard, limit, [&] { return openStreams_ == 0; });
}

void ViewService::Handle(const HttpRequest& request, HttpExchange& exchange) {
    std::string_view path = request.Path();
    const PageResource* page = PageFile(path);
    bool reads = request.method == "GET";
    ViewRequestFacts facts;
    // Every method except GET is reported as changing state, HEAD included.
    facts.changesState = !reads;
    facts.pageFile = page != nullptr;
    facts.host = request.Field("host").value_or("");
    facts.origin = request.Field("origin");
    facts.authorization = request.Field("authorization");
    switch (CheckViewRequest(access_, facts)) {
        case ViewVerdict::Allowed:
            break;
        case ViewVerdict::ForeignHost:
            return Refuse(exchange, 403, "foreign host");
        case ViewVerdict::ForeignOrigin:
            return Refuse(exchange, 403, "foreign origin");
        case ViewVerdict::NoToken:
            return Refuse(exchange, 403, "no valid token");
    }
    if (page) {
        // A page file asked for with another method ends here with 405 instead of falling through
        // to the 404 below.
        if (!reads) return Refuse(exchange, 405, "the page's files are only read");
        return Answer(exchange, 200, page->contentType, page->content);
    }
    // Only the person with the token gets this far.
    exchange.Trust();
    if (path == "/events" && reads) return Events(exchange);
    if (path.substr(0, kBitmapPath.size()) == kBitmapPath && reads) return Bitmap(path, exchange);
    if (path == "/action" && request.method == "POST") return Action(request, exchange);
    // A known path with the wrong method, such as POST /events, also ends here.
    Refuse(exchange, 404, "no such thing");
}

std::string ViewService::ScreenEvent() {
    std::uint64_t generation, applied, beeps;
    {
        // lock_ is released before screenLock_ is taken: held across the snapshot, it would make
        // OnChange wait until the whole screen had been read.
        std::lock_guard guard(lock_);
        generation = generation_;
        applied = applied_;
        beeps = beeps_;
    }
    std::lock_guard guard(screenLock_);
    // The cached generation starts at the largest 64-bit value, so the first call builds the
    // picture. A stream that arrives during a build waits on screenLock_ and then reuses the text
    // if it asks for the same generation.
    if (screen_.generation != generation) {
        // The counts are read first: whatever they say, the picture taken
        // after them shows.
        nlohmann::json screen = TakeWindowSnapshot();
        screen["applied"] = applied;
        screen["beeps"] = beeps;
        screen_.generation = generation;
        // The replace handler puts a substitute character where text is not valid UTF-8, where the
        // default would throw. An indent of -1 writes no line breaks, so the JSON stays on one
        // data line and the blank line ends the event.
        screen_.event =
            "data: " + screen.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
            "\n\n";
    }
    return screen_.event;
}

void ViewService::Events(HttpExchange& exchange) {
    {
        std::lock_guard guard(lock_);
        ++openStreams_;
    }
    // Runs on every way out, also when StartStream or a Write fails, so openStreams_ stays
    // balanced; its notification is what lets Farewell return before its limit.
    struct Closed {
        ViewService* service;
        ~Closed() {
            {
                std::lock_guard guard(service->lock_);
                --service->openStreams_;
            }
            service->changed_.notify_all();
        }
    } closed{this};
    HttpFields fields = SecurityFields();
    fields.emplace_back("Content-Type", "text/event-stream");
    if (!exchange.StartStream(200, fields)) return;
    std::uint64_t seen = ~std::uint64_t{0};  // the first event shows the screen as it is
    std::string last;
    for (;;) {
        {
            std::unique_lock guard(lock_);
            bool woke = changed_.wait_for(guard, kKeepAliveTime,
                                          [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                // The lock is dropped before writing, so however long the page takes to receive,
                // OnChange and the other streams can go on.
                guard.unlock();
                exchange.Write("event: end\ndata: {}\n\n");
                return;
            }
            if (!woke) {
                guard.unlock();
                if (!exchange.Write(": still here\n\n")) return;
                continue;
            }
        }
        std::this_thread::sleep_for(kSettleTime);
        {
            std::lock_guard guard(lock_);
            // Read after the pause and before the snapshot. If changes raise generation_ from 4 to
            // 7 during the pause, seen becomes 7 and one event covers them; a change after this
            // line makes the numbers differ again and wakes the next round.
            seen = generation_;
        }
        std::string event = ScreenEvent();
        // A change may leave the picture as it was, and then nothing is sent. Actions and beeps
        // still get through, because their counts are part of the text.
        if (event == last) continue;
        last = event;
        if (!exchange.Write(event)) return;
    }
}

std::uint64_t ViewService::RunAction(const std::string& line, bool& matched) {
    // Held until the count is taken, so the returned numbers follow the order in which the actions
    // ran.
    std::lock_guard order(actionOrder_);
    HWND target = nullptr;
    matched = RunUiControlRequest(line, &target);
    if (target) {
        // The call lands on the program's thread after the request's own
        // messages: once it ran, the program has taken the request.
        auto taken = std::make_shared<bool>(false);
        // The call may run after the wait below has given up, so it shares ownership of the flag
        // instead of pointing at a local variable.
        bool posted = PostCall(target, [this, taken] {
            {
                std::lock_guard guard(lock_);
                *taken = true;
            }
            changed_.notify_all();
        });
        std::unique_lock guard(lock_);
        // A call that could not be posted is not waited for. Running out of time or stopping is no
        // error: the action is counted and answered all the same.
        if (posted) changed_.wait_for(guard, kActionTakenTime, [&] { return *taken || stopping_; });
    }
    std::uint64_t applied;
    {
        std::lock_guard guard(lock_);
        // Raised together with applied_ so that the streams send the new count even when the
        // action changed nothing on the screen.
        ++generation_;
        applied = ++applied_;
    }
    changed_.notify_all();
    return applied;
}

void ViewService::Action(const HttpRequest& request, HttpExchange& exchange) {
    std::string type = request.Field("content-type").value_or("");
    // Only the beginning is compared, so "application/json; charset=utf-8" passes too.
    if (type.rfind("application/json", 0) != 0) return Refuse(exchange, 415, "expected JSON");
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    // With exceptions turned off, broken JSON parses to a discarded value, which is not an object
    // and is refused here. The checks run left to right, so the field is read only once it is
    // known to exist.
    if (!body.is_object() || !body.contains("request") || !body["request"].is_string())
        return Refuse(exchange, 400, "expected {\"request\": \"...\"}");
    std::string line = body["request"].get<std::string>();
    if (line.find_first_of("\r\n") != std::string::npos)
        return Refuse(exchange, 400, "one request line");
    bool matched = false;
    std::uint64_t applied = RunAction(line, matched);
    Answer(exchange, 200, "application/json",
           nlohmann::json{{"matched", matched}, {"applied", applied}}.dump());
}

void ViewService::Bitmap(std::string_view path, HttpExchange& exchange) {
    std::string_view digits = path.substr(kBitmapPath.size());
    std::uintptr_t id = 0;
    // Only a whole decimal number counts: "12x" stops before the end, while "-1", an empty string
    // or a number too large for a handle fails. These leave png empty and get the same 404 as a
    // window without a picture.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    std::string png;
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
        png = WindowBitmapPng(reinterpret_cast<HWND>(id));
    if (png.empty()) return Refuse(exchange, 404, "no such picture");
    Answer(exchange, 200, "image/png", png);
}
