// The view: a small web server on the loopback address that shows the
// process's visible windows as a web page and turns what the person does in
// the page into control requests (the same requests SVR47_UI_CONTROL carries,
// see ui_control.h). The page follows every change at once through an event
// stream; nothing polls. What it serves is view_service.h; who may use it,
// view_access.h; how connections are bounded, http_server.h.
#pragma once

#include <memory>
#include <string>

#include "platform/view/view_access.h"

class ViewServer {
  public:
    // Null with `error` set when the address cannot be served.
    static std::unique_ptr<ViewServer> Start(const ViewAddress& address, std::string* error);
    // Tells the open pages that the view ends and closes every connection.
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // The address to open, token included (in its fragment).
    std::string Url() const;
    int Port() const;

  private:
    struct State;
    explicit ViewServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
