/*
 * Brings the browser view up and down. Start makes a token, listens, builds the service that
 * answers requests, hooks it to window changes and last lets the server hand requests to it. The
 * change listener and the request handler hold a plain pointer to the service, so the destructor
 * silences both before the state is freed.
 */
#include "platform/view/view_server.h"

#include "platform/view/http_server.h"
#include "platform/view/view_service.h"
#include "platform/window/ui_trace.h"

namespace {

// How long stopping waits for the open pages to be told that it ends: the
// program's exit waits for it.
constexpr auto kFarewellTime = std::chrono::milliseconds(200);

}  // namespace

struct ViewServer::State {
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<ViewService> service;
    std::unique_ptr<UiChangeListenerScope> changeListener;
};

std::unique_ptr<ViewServer> ViewServer::Start(const ViewAddress& address, std::string* error) {
    std::string token;
    try {
        token = MakeViewToken();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    auto state = std::make_unique<State>();
    state->server = HttpServer::Listen(address.host, address.port, HttpServerLimits{}, error);
    if (!state->server) return nullptr;
    // The access rules take the port from the listening server, not from the requested address, so
    // listening has to come first.
    state->service =
        std::make_unique<ViewService>(ViewAccess(token, address.host, state->server->Port()));
    ViewService* service = state->service.get();
    state->changeListener = std::make_unique<UiChangeListenerScope>(
        [service](HWND, std::string_view event) { service->OnChange(event); });
    state->server->Start([service](const HttpRequest& request, HttpExchange& exchange) {
        service->Handle(request, exchange);
    });
    return std::unique_ptr<ViewServer>(new ViewServer(std::move(state)));
}

ViewServer::ViewServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ViewServer::~ViewServer() {
    state_->changeListener.reset();
    state_->service->Farewell(kFarewellTime);
    // Members are destroyed in reverse order, the service before the server, so the server must
    // stop here, while its handler's service pointer still holds.
    state_->server->Stop();
}

std::string ViewServer::Url() const {
    return state_->service->Access().PageAddress();
}

int ViewServer::Port() const {
    return state_->server->Port();
}
