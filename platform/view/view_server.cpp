#include "platform/view/view_server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/view/page_resources.h"
#include "platform/view/window_snapshot.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"

namespace {

// A page script is a few kilobytes; anything larger is no request of ours.
constexpr std::size_t kLargestRequest = 64 * 1024;
// A burst of changes (a dialog filling its controls) becomes one event.
constexpr auto kSettleTime = std::chrono::milliseconds(15);
// A comment line this often finds out when a page has gone away.
constexpr auto kKeepAliveTime = std::chrono::seconds(10);
// How long stopping waits for the open pages to be told that it ends.
constexpr auto kFarewellTime = std::chrono::seconds(1);
// How long an action waits for the program to take it before it answers
// anyway (the program may be busy, or ending).
constexpr auto kActionTakenTime = std::chrono::seconds(1);
constexpr std::string_view kBeepEvent = "beep ";

// Answers the address with the token: on to the view itself.
const char* const kCookieSetPage =
    "<!DOCTYPE html><meta http-equiv=\"refresh\" content=\"0; url=/\"><title>View</title>"
    "<a href=\"/\">Open the view</a>\n";

const char* const kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

struct ViewServer::State {
    ViewAccess access;
    httplib::Server server;
    std::thread listener;
    std::unique_ptr<UiChangeListenerScope> changeListener;

    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    bool stopping = false;
    int openStreams = 0;
    // Actions the program has taken, and the beeps it sounded: the page
    // knows from them which of its actions an event already shows.
    std::uint64_t applied = 0;
    std::uint64_t beeps = 0;
    std::mutex actionOrder;

    State(std::string token, const ViewAddress& address, int port)
        : access(std::move(token), address.host, port) {}

    void OnChange(std::string_view event) {
        {
            std::lock_guard guard(lock);
            ++generation;
            if (event.substr(0, kBeepEvent.size()) == kBeepEvent) ++beeps;
        }
        changed.notify_all();
    }

    // The screen with what the page needs to know beside it.
    std::string Screen() {
        std::uint64_t taken, sounded;
        {
            std::lock_guard guard(lock);
            taken = applied;
            sounded = beeps;
        }
        nlohmann::json screen = TakeWindowSnapshot();
        screen["applied"] = taken;
        screen["beeps"] = sounded;
        return screen.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // Carries out one action and waits until the program has taken it, so
    // that the page's next action follows it and its events show it.
    std::uint64_t RunAction(const std::string& line, bool& matched) {
        std::lock_guard order(actionOrder);
        HWND target = nullptr;
        matched = RunUiControlRequest(line, &target);
        if (target) {
            auto taken = std::make_shared<bool>(false);
            bool posted = PostCall(target, [this, taken] {
                {
                    std::lock_guard guard(lock);
                    *taken = true;
                }
                changed.notify_all();
            });
            std::unique_lock guard(lock);
            if (posted)
                changed.wait_for(guard, kActionTakenTime, [&] { return *taken || stopping; });
        }
        std::lock_guard guard(lock);
        ++generation;
        changed.notify_all();
        return ++applied;
    }

    void Stop() {
        changeListener.reset();
        {
            std::unique_lock guard(lock);
            stopping = true;
            changed.notify_all();
            // The server stops feeding streams once it stops listening, so
            // the pages hear of the end first.
            changed.wait_for(guard, kFarewellTime, [&] { return openStreams == 0; });
        }
        server.stop();
        if (listener.joinable()) listener.join();
    }

    httplib::Server::HandlerResponse Admit(const httplib::Request& request,
                                           httplib::Response& response) {
        ViewRequestFacts facts;
        facts.changesState = request.method != "GET" && request.method != "HEAD";
        facts.host = request.get_header_value("Host");
        if (request.has_header("Origin")) facts.origin = request.get_header_value("Origin");
        if (request.has_param("token")) facts.queryToken = request.get_param_value("token");
        facts.cookies = request.get_header_value("Cookie");
        switch (CheckViewRequest(access, facts)) {
            case ViewVerdict::Allowed:
                return httplib::Server::HandlerResponse::Unhandled;
            case ViewVerdict::AllowedByQueryToken:
                // The cookie keeps the token; the address bar and history
                // keep only "/". The page itself goes on to "/": a redirect
                // would stay part of a navigation begun on another site (a
                // link of the printer application's pages), and the browser
                // would send that request without the strict cookie.
                response.set_header("Set-Cookie", access.CookieHeader());
                response.set_content(kCookieSetPage, "text/html");
                return httplib::Server::HandlerResponse::Handled;
            case ViewVerdict::ForeignHost:
                Refuse(response, "foreign host");
                return httplib::Server::HandlerResponse::Handled;
            case ViewVerdict::ForeignOrigin:
                Refuse(response, "foreign origin");
                return httplib::Server::HandlerResponse::Handled;
            case ViewVerdict::NoToken:
                Refuse(response, "no valid token");
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Handled;
    }

    static void Refuse(httplib::Response& response, const char* reason) {
        response.status = 403;
        response.set_content(std::string("refused: ") + reason + "\n", "text/plain");
    }

    // Writes the screen whenever it changed since the last event written.
    bool StreamEvents(httplib::DataSink& sink, std::uint64_t& seen, std::string& last) {
        {
            std::unique_lock guard(lock);
            bool woke = changed.wait_for(guard, kKeepAliveTime,
                                         [&] { return stopping || generation != seen; });
            if (stopping) {
                static const std::string kEnd = "event: end\ndata: {}\n\n";
                sink.write(kEnd.data(), kEnd.size());
                sink.done();
                return false;
            }
            if (!woke) {
                static const std::string kComment = ": still here\n\n";
                return sink.write(kComment.data(), kComment.size());
            }
        }
        std::this_thread::sleep_for(kSettleTime);
        {
            std::lock_guard guard(lock);
            seen = generation;
        }
        std::string screen = Screen();
        if (screen == last) return true;
        last = screen;
        std::string event = "data: " + screen + "\n\n";
        return sink.write(event.data(), event.size());
    }

    void Events(httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        // The first event shows the screen as it is now.
        auto seen = std::make_shared<std::uint64_t>(~std::uint64_t{0});
        auto last = std::make_shared<std::string>();
        {
            std::lock_guard guard(lock);
            ++openStreams;
        }
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, seen, last](std::size_t, httplib::DataSink& sink) {
                return StreamEvents(sink, *seen, *last);
            },
            [this](bool) {
                {
                    std::lock_guard guard(lock);
                    --openStreams;
                }
                changed.notify_all();
            });
    }

    void Action(const httplib::Request& request, httplib::Response& response) {
        std::string contentType = request.get_header_value("Content-Type");
        if (contentType.rfind("application/json", 0) != 0) {
            response.status = 415;
            return;
        }
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("request") || !body["request"].is_string()) {
            response.status = 400;
            response.set_content("expected {\"request\": \"...\"}\n", "text/plain");
            return;
        }
        std::string line = body["request"].get<std::string>();
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
            response.status = 400;
            return;
        }
        bool matched = false;
        std::uint64_t applied = RunAction(line, matched);
        response.set_content(nlohmann::json{{"matched", matched}, {"applied", applied}}.dump(),
                             "application/json");
    }

    // A window's painted picture; the page asks again when its version moves.
    static void Bitmap(const httplib::Request& request, httplib::Response& response) {
        std::uintptr_t id = 0;
        const std::string& digits = request.matches[1].str();
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        std::string png;
        if (error == std::errc() && end == digits.data() + digits.size())
            png = WindowBitmapPng(reinterpret_cast<HWND>(id));
        if (png.empty()) {
            response.status = 404;
            return;
        }
        response.set_content(png, "image/png");
    }

    void Route() {
        server.set_default_headers({
            {"Content-Security-Policy", kSecurityPolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Frame-Options", "DENY"},
            {"Cache-Control", "no-store"},
        });
        server.set_payload_max_length(kLargestRequest);
        server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                return Admit(request, response);
            });
        for (const PageResource& resource : PageResources()) {
            server.Get(resource.path, [&resource](const httplib::Request&, httplib::Response& r) {
                r.set_content(std::string(resource.content), resource.contentType);
            });
        }
        server.Get(R"(/bitmap/(\d+))", [](const httplib::Request& request, httplib::Response& r) {
            Bitmap(request, r);
        });
        server.Get("/events", [this](const httplib::Request&, httplib::Response& r) { Events(r); });
        server.Post("/action", [this](const httplib::Request& request, httplib::Response& r) {
            Action(request, r);
        });
    }
};

std::unique_ptr<ViewServer> ViewServer::Start(const ViewAddress& address, std::string* error) {
    std::string token;
    try {
        token = MakeViewToken();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    int port = address.port;
    auto state = std::make_unique<State>(token, address, 0);
    if (port == 0) {
        port = state->server.bind_to_any_port(address.host);
    } else if (!state->server.bind_to_port(address.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        if (error) *error = "cannot listen on " + address.host + ":" + std::to_string(address.port);
        return nullptr;
    }
    state->access = ViewAccess(token, address.host, port);
    state->Route();
    State* raw = state.get();
    state->changeListener = std::make_unique<UiChangeListenerScope>(
        [raw](HWND, std::string_view event) { raw->OnChange(event); });
    state->listener = std::thread([raw] { raw->server.listen_after_bind(); });
    return std::unique_ptr<ViewServer>(new ViewServer(std::move(state)));
}

ViewServer::ViewServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ViewServer::~ViewServer() {
    state_->Stop();
}

std::string ViewServer::Url() const {
    return state_->access.origin + "/?token=" + state_->access.token;
}

int ViewServer::Port() const {
    std::string host = state_->access.host;
    return std::stoi(host.substr(host.rfind(':') + 1));
}
