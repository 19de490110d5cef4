/*
 * Accepts IPv4 connections on one thread and serves each on a thread of its own, reading requests
 * with HttpRequestReader and passing them to the handler with an Exchange to answer through.
 * Listen binds, Start launches the acceptor, and Accept hands each socket to Admit, which starts
 * Serve for it. The sockets are non-blocking, so accepting, reading and writing wait in WaitFor,
 * which watches the shared stop descriptor beside the socket. The connection list is touched only
 * under the lock; a connection thread reports its end through an atomic flag and is joined by a
 * later Admit or by Stop.
 */
#include "platform/view/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 64;
constexpr std::size_t kReadSize = 16 * 1024;

// A descriptor that closes with its owner.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// The result is a timeout for poll, where a negative value would mean no limit, so a deadline
// already past gives 0. The upper bound of 1 << 30 ms (about 12 days) keeps Accept's
// time_point::max() within an int.
int MillisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

enum class Wait { Ready, TimedOut, Stopped };

// Waits until `fd` is ready for `events`, the deadline passes or the server
// stops (its stop descriptor becomes readable and stays so).
Wait WaitFor(int fd, short events, int stop, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        int n = poll(fds, 2, MillisecondsUntil(deadline));
        if (n < 0 && errno == EINTR) continue;
        // Stop wins even when `fd` is ready too, and a failing poll is treated the same way so
        // that the caller gives up. An error or hang-up on `fd` counts as Ready: the recv or send
        // that follows reports it.
        if (n < 0 || (fds[1].revents & POLLIN)) return Wait::Stopped;
        if (n == 0) return Wait::TimedOut;
        return Wait::Ready;
    }
}

}  // namespace

// Owned by the server's list and used by its own thread through a raw pointer, so the thread must
// be joined before the entry is erased. The socket is closed only on that erasure; until then Drop
// can use the descriptor without the system having given its number to another file.
struct Connection {
    Descriptor socket;
    Clock::time_point started = Clock::now();
    std::atomic<bool> trusted{false};
    std::atomic<bool> finished{false};
    std::thread thread;

    explicit Connection(int fd) : socket(fd) {}
    // Ends the connection from another thread; its own thread closes it.
    void Drop() { shutdown(socket.Get(), SHUT_RDWR); }
};

// The threads hold this by raw pointer. `limits` and `handler` are set before the acceptor starts
// and not changed by it or the connection threads, so these read them without the lock.
struct HttpServer::State {
    Descriptor listener;
    Descriptor stop{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    HttpServerLimits limits;
    int port = 0;
    HttpHandler handler;
    std::thread acceptor;
    std::mutex lock;
    std::list<std::unique_ptr<Connection>> connections;
    bool stopped = false;

    void Accept();
    void Admit(int fd);
    void Serve(Connection& connection);
    bool WriteAll(Connection& connection, std::string_view data);
};

namespace {

// Answers one request on the connection's thread. The first Answer or StartStream sets `answered_`
// and later ones do nothing; once a write has failed, `failed_` stops further chunks and keeps the
// connection from being reused.
class Exchange : public HttpExchange {
  public:
    Exchange(HttpServer::State& server, Connection& connection, bool keepAlive)
        : server_(server), connection_(connection), keepAlive_(keepAlive) {}

    void Answer(int status, const HttpFields& fields, std::string_view body) override {
        if (answered_) return;
        answered_ = true;
        HttpFields all{{"Content-Length", std::to_string(body.size())},
                       {"Connection", keepAlive_ ? "keep-alive" : "close"}};
        all.insert(all.end(), fields.begin(), fields.end());
        std::string message = HttpResponseHead(status, all);
        message.append(body);
        failed_ = !server_.WriteAll(connection_, message);
    }
    bool StartStream(int status, const HttpFields& fields) override {
        if (answered_) return false;
        answered_ = streaming_ = true;
        HttpFields all{{"Transfer-Encoding", "chunked"}, {"Connection", "close"}};
        all.insert(all.end(), fields.begin(), fields.end());
        failed_ = !server_.WriteAll(connection_, HttpResponseHead(status, all));
        return !failed_;
    }
    bool Write(std::string_view data) override {
        if (!streaming_ || failed_) return false;
        // An empty chunk must not be sent: a chunk of size 0 is what ends the stream.
        if (data.empty()) return true;
        char size[32];
        // The size line is in hexadecimal: 26 bytes of data give "1a" and a CRLF.
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        std::string chunk = size;
        chunk.append(data);
        chunk += "\r\n";
        failed_ = !server_.WriteAll(connection_, chunk);
        return !failed_;
    }
    void Trust() override { connection_.trusted = true; }

    // After the handler: the end of a stream, or an answer it forgot.
    void Finish() {
        // The closing zero chunk tells the client the stream is whole; after a failed write it is
        // left out.
        if (streaming_ && !failed_) failed_ = !server_.WriteAll(connection_, "0\r\n\r\n");
        if (!answered_) Answer(500, {}, "");
    }
    bool KeepsConnection() const { return keepAlive_ && !streaming_ && !failed_; }

  private:
    HttpServer::State& server_;
    Connection& connection_;
    bool keepAlive_;
    bool answered_ = false;
    bool streaming_ = false;
    bool failed_ = false;
};

}  // namespace

bool HttpServer::State::WriteAll(Connection& connection, std::string_view data) {
    // One deadline is set for all of `data`, so a client that takes it in small pieces does not
    // gain new time with each.
    Clock::time_point deadline = Clock::now() + limits.write;
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error here; otherwise SIGPIPE
        // could end the whole process.
        ssize_t n = send(connection.socket.Get(), data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(connection.socket.Get(), POLLOUT, stop.Get(), deadline) == Wait::Ready)
            continue;
        return false;
    }
    return true;
}

void HttpServer::State::Serve(Connection& connection) {
    HttpRequestReader reader(limits.sizes);
    // The first request is due from the connection's start; later ones
    // from their first byte, after at most the idle time.
    Clock::time_point due = connection.started + limits.request;
    Clock::time_point idleUntil = due;
    // Starting as true makes a new connection that sends nothing run out after `request`, not
    // `idle`, and get a 408.
    bool started = true;
    char buffer[kReadSize];
    for (;;) {
        // Bytes kept from the last read may already hold the next request, so the reader is asked
        // before the socket is waited on.
        HttpRequestReader::State state = reader.Current();
        while (state == HttpRequestReader::State::NeedMore) {
            if (!started && reader.Started()) {
                started = true;
                due = Clock::now() + limits.request;
            }
            Wait wait =
                WaitFor(connection.socket.Get(), POLLIN, stop.Get(), started ? due : idleUntil);
            if (wait == Wait::Stopped) return;
            if (wait == Wait::TimedOut) {
                // An idle connection with no request begun is closed without an answer, since
                // there is nothing to answer.
                if (started) {
                    Exchange late(*this, connection, false);
                    late.Answer(408, {}, "request not received in time\n");
                }
                return;
            }
            ssize_t n = recv(connection.socket.Get(), buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // The client has closed its side or the connection broke, or Drop shut it down; a
            // half-received request is abandoned.
            if (n <= 0) return;
            if (!started) {
                started = true;
                due = Clock::now() + limits.request;
            }
            state = reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        if (state == HttpRequestReader::State::Refused) {
            Exchange refusal(*this, connection, false);
            refusal.Answer(reader.RefusalStatus(), {{"Content-Type", "text/plain"}},
                           "refused: " + reader.RefusalReason() + "\n");
            return;
        }
        HttpRequest request = reader.Take();
        Exchange exchange(*this, connection, request.keepAlive);
        // The one handler is shared by the connection threads and may run on several at once, so
        // it must guard its own state. It must not let an exception out, as nothing on this thread
        // catches it.
        handler(request, exchange);
        exchange.Finish();
        if (!exchange.KeepsConnection()) return;
        // If bytes of the next request are already here, it has `request` from now; otherwise the
        // connection may wait `idle` and the shorter time starts at the first byte. Time spent in
        // the handler counts against neither.
        started = reader.Started();
        due = Clock::now() + limits.request;
        idleUntil = Clock::now() + limits.idle;
    }
}

void HttpServer::State::Admit(int fd) {
    std::lock_guard guard(lock);
    for (auto it = connections.begin(); it != connections.end();) {
        // Finished threads are joined here, before counting, so ended connections do not take up
        // places.
        if ((*it)->finished) {
            (*it)->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
    std::size_t open = connections.size();
    if (open >= limits.connections) {
        // The oldest connection nobody trusted makes room; its thread ends
        // at once and leaves the list on a later call.
        Connection* oldest = nullptr;
        for (auto& c : connections)
            if (!c->trusted && !c->finished && (!oldest || c->started < oldest->started))
                oldest = c.get();
        if (!oldest) {
            close(fd);
            return;
        }
        // Marking it trusted takes it out of the search above, so the next newcomer picks another
        // connection while this one's thread is still ending.
        oldest->trusted = true;  // dropped once only
        oldest->Drop();
    }
    auto connection = std::make_unique<Connection>(fd);
    Connection* raw = connection.get();
    connections.push_back(std::move(connection));
    // The lock is still held while `thread` is assigned, so no Admit or Stop can try to join it
    // before then, even if the new thread finishes at once.
    raw->thread = std::thread([this, raw] {
        Serve(*raw);
        // The descriptor stays open until the entry is erased, so the shutdown is what lets the
        // client see the end now.
        raw->Drop();
        raw->finished = true;
    });
}

void HttpServer::State::Accept() {
    for (;;) {
        Wait wait = WaitFor(listener.Get(), POLLIN, stop.Get(), Clock::time_point::max());
        if (wait == Wait::Stopped) return;
        // The listener is non-blocking because a client can vanish between the poll and this call;
        // a blocking accept would then sit here and miss the stop.
        int fd = accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            // Out of descriptors or memory: wait a little rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        Admit(fd);
    }
}

std::unique_ptr<HttpServer> HttpServer::Listen(const std::string& address, int port,
                                               const HttpServerLimits& limits, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<HttpServer> {
        if (error)
            *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + what;
        return nullptr;
    };
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton takes only a dotted address, so a host name is refused too.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return fail("not an IPv4 address and port");
    auto state = std::make_unique<State>();
    state->limits = limits;
    state->listener.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    int fd = state->listener.Get();
    if (fd < 0 || state->stop.Get() < 0) return fail(std::strerror(errno));
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(fd, kBacklog) != 0)
        return fail(std::strerror(errno));
    // With port 0 the system picked one in bind; reading the address back gives Port() the real
    // number.
    socklen_t length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    state->port = ntohs(where.sin_port);
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(state)));
}

HttpServer::HttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpServer::~HttpServer() {
    // The threads use the State by raw pointer, so they must have ended before `state_` is
    // destroyed.
    Stop();
}

int HttpServer::Port() const {
    return state_->port;
}

void HttpServer::Start(HttpHandler handler) {
    // The handler is stored before the thread exists, so no request can find it empty. Call once:
    // assigning over a running acceptor would terminate the process.
    state_->handler = std::move(handler);
    state_->acceptor = std::thread([state = state_.get()] { state->Accept(); });
}

// Must not be called from a handler, because it joins the thread that handler runs on.
void HttpServer::Stop() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopped) return;
        // The lock is released after this, since the acceptor may be waiting for it in Admit and
        // could then never be joined.
        state_->stopped = true;
    }
    std::uint64_t one = 1;
    // Nothing reads the eventfd, so this one write keeps it readable and wakes every thread in
    // WaitFor, now or later.
    [[maybe_unused]] ssize_t n = write(state_->stop.Get(), &one, sizeof one);
    // Joined first so that no connection is added to the list while it is being emptied.
    if (state_->acceptor.joinable()) state_->acceptor.join();
    std::lock_guard guard(state_->lock);
    for (auto& connection : state_->connections) {
        // A handler streaming to a fast reader may never wait in poll and so not see the stop; the
        // shutdown makes its next send fail.
        connection->Drop();
        connection->thread.join();
    }
    state_->connections.clear();
}
