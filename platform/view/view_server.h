// The view: a small web server on the loopback address that shows the
// process's visible windows as a web page and turns what the person does in
// the page into control requests (the same requests SVR47_UI_CONTROL carries,
// see ui_control.h). The page follows every change at once through
// server-sent events; nothing polls.
//
//   GET  /?token=T   the page (trades the token for a cookie, then "/")
//   GET  /view.js, /view.css
//   GET  /events     the screen as JSON (window_snapshot.h), one event per
//                    change; "end" when the program stops serving
//   POST /action     {"request": "<control request line>"} from the page
//
// Access rules are in view_access.h. The token is never logged or traced.
#pragma once

#include <memory>
#include <string>

#include "platform/view/view_access.h"

class ViewServer {
  public:
    // Null with `error` set when the address cannot be served.
    static std::unique_ptr<ViewServer> Start(const ViewAddress& address, std::string* error);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // The address to open, token included.
    std::string Url() const;
    int Port() const;

  private:
    struct State;
    explicit ViewServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
