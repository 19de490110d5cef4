// A small HTTP/1.1 server on one IPv4 address, for the view: a thread per
// connection and a bound on everything a client could hold.
//
// - At most `connections` connections at once. When they are all taken, a
//   new one makes room by dropping the oldest connection that no handler
//   has trusted (HttpExchange::Trust: it made an admitted request); with
//   none to drop, the new one is closed at once.
// - A request (head and body) must arrive whole within `request` of its
//   first byte, the first one within `request` of the connection's start;
//   between requests a connection may wait `idle`. Sizes are those of
//   http_request.h. A late or refused request gets its status (408, 400,
//   413, 431, ...) and the connection is closed.
// - A write that the client does not take within `write` ends the
//   connection.
// - Stop ends every connection at once (a handler that streams learns it
//   from Write) and returns when every thread has ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/view/http_request.h"

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpServerLimits {
    std::size_t connections = 32;
    std::chrono::milliseconds request{2000};
    std::chrono::milliseconds idle{30000};
    std::chrono::milliseconds write{5000};
    HttpLimits sizes;
};

// One request's answer, given by the handler.
class HttpExchange {
  public:
    virtual ~HttpExchange() = default;
    // A whole answer. `fields` come after the server's own (Content-Length,
    // Connection).
    virtual void Answer(int status, const HttpFields& fields, std::string_view body) = 0;
    // The head of an answer whose body follows, chunk by chunk, from Write;
    // it ends when the handler returns, and so does the connection.
    virtual bool StartStream(int status, const HttpFields& fields) = 0;
    // False once the client is gone, did not read in time, or the server
    // stops.
    virtual bool Write(std::string_view data) = 0;
    // The connection is someone's the handler admitted: never dropped to
    // make room for another.
    virtual void Trust() = 0;
};

using HttpHandler = std::function<void(const HttpRequest& request, HttpExchange& exchange)>;

class HttpServer {
  public:
    // Listens on `address` (dotted IPv4) and `port` (0: one the system
    // chooses); null with `error` set when that is not possible.
    static std::unique_ptr<HttpServer> Listen(const std::string& address, int port,
                                              const HttpServerLimits& limits, std::string* error);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int Port() const;
    // Starts taking connections; each request goes to `handler` on its
    // connection's thread.
    void Start(HttpHandler handler);
    void Stop();

    // What the server holds (its connections see it too).
    struct State;

  private:
    explicit HttpServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
