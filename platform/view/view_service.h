// What the view answers, request by request (the server around it is
// http_server.h):
//
//   GET  /, /view.js, ...   the page's files (page_resources.h)
//   GET  /events            the screen as JSON (window_snapshot.h) with
//                           "applied" and "beeps" beside it, one event per
//                           change; "end" when the program stops serving
//   GET  /bitmap/<hwnd>     a window's painted picture as PNG
//   POST /action            {"request": "<control request line>"}; answered
//                           {"matched": bool, "applied": n} once the
//                           program's thread has taken the request
//
// "applied" counts the actions the program has taken; an event whose count
// has reached an action's shows what that action did. "beeps" counts the
// program's beeps (MessageBeep), which a page can only show.
//
// Access rules are in view_access.h. The token is never logged or traced.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/view/http_server.h"
#include "platform/view/view_access.h"

class ViewService {
  public:
    explicit ViewService(ViewAccess access);

    void Handle(const HttpRequest& request, HttpExchange& exchange);
    // A change the window layer reported (UiChangeListener).
    void OnChange(std::string_view event);
    // Tells every open event stream that the view ends and waits up to
    // `limit` for them to close. Requests still on the way are answered.
    void Farewell(std::chrono::milliseconds limit);

    const ViewAccess& Access() const { return access_; }

  private:
    struct Screen {
        std::uint64_t generation = ~std::uint64_t{0};
        std::string event;
    };

    void Events(HttpExchange& exchange);
    void Action(const HttpRequest& request, HttpExchange& exchange);
    static void Bitmap(std::string_view path, HttpExchange& exchange);
    std::uint64_t RunAction(const std::string& line, bool& matched);
    // The event for the screen as it is now, made once for every stream.
    std::string ScreenEvent();

    ViewAccess access_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    std::uint64_t applied_ = 0;
    std::uint64_t beeps_ = 0;
    bool stopping_ = false;
    int openStreams_ = 0;
    Screen screen_;
    std::mutex screenLock_;
    // Actions are carried out one at a time, in the order they came.
    std::mutex actionOrder_;
};
