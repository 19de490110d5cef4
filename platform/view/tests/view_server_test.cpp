// The view served to real HTTP clients: refusals, the screen as events that
// follow every change, input from the page reaching the dialog, and clients
// that try to hold the view (slow, many, or with endless bodies).
#include "platform/view/view_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/sync/sync.h"
#include "platform/window/framework.h"

namespace {

using Clock = std::chrono::steady_clock;

// The order matters: the tests find the button as controls[0] and the text as controls[1].
// IDCANCEL is 2, which is the number in the request "press 2".
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 81, 55, 16, IDCANCEL, u"BUTTON", u"&Cancel"},
    {WS_VISIBLE | SS_CENTER, 9, 25, 192, 29, 200, u"STATIC", u"用紙がありません。"},
};
// The style lacks WS_VISIBLE, so the dialog starts hidden and a test that wants it on the page
// calls ShowWindow first. The caption "Viewed" is the name that WindowNamed and the press requests
// look for.
constexpr DialogTemplate kDialog = {
    WS_POPUP | WS_CAPTION, 0, 0, 206, 104, u"Viewed", u"Shell", 8, kItems, 2};

// Counts how often Cancel arrives. The counter is atomic because the dialog's thread raises it
// while the test's thread reads it.
class ViewedDialog : public DialogWindow {
  public:
    std::atomic<int> cancels{0};

  protected:
    // Counting comes before the base class acts, so once the dialog has gone from the screen the
    // count already includes that press.
    void OnCancel() override {
        ++cancels;
        DialogWindow::OnCancel();
    }
};

// Runs the dialog on a thread of its own, as a program with windows would, while the test's thread
// plays the browser. The window is created in InitInstance because a window's messages go to the
// thread that created it.
class DialogThread : public UserInterfaceThread {
  public:
    std::atomic<HWND> window{nullptr};
    ViewedDialog dialog;
    BOOL InitInstance() override {
        HWND hwnd = CreateDialogIndirectParamW(kDialog, GetDesktopWindow(), &dialog, 0);
        if (!hwnd) return kFalse;
        // Stored only after creation has succeeded; SetUp waits for this value before a test
        // touches the window.
        window = hwnd;
        return kTrue;
    }
    // DestroyWindow works only on the thread that created the window, so the cleanup is done here
    // and not in TearDown.
    int ExitInstance() override {
        if (window) DestroyWindow(window);
        return UserInterfaceThread::ExitInstance();
    }
};

// Polls 500 times with 10 ms between, so it gives up after about five seconds. The last check
// catches a condition that came true during the final sleep.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection of a client that writes what it likes, when it likes.
class RawClient {
  public:
    // A failed connection does not stop the constructor; it is kept in connected_, and a later
    // Send then returns false.
    explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    }
    ~RawClient() { close(fd_); }
    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes) {
        // The server may already have closed the connection. MSG_NOSIGNAL turns that into a failed
        // send instead of a SIGPIPE that would end the whole test program. A partial write counts
        // as a failure too.
        return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // What the server wrote within `seconds`, up to its closing the
    // connection (then `closed`).
    std::string Receive(double seconds, bool* closed = nullptr) {
        std::string received;
        Clock::time_point until =
            Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        if (closed) *closed = false;
        while (Clock::now() < until) {
            pollfd fd{fd_, POLLIN, 0};
            // Worked out anew each round, so many small pieces share one deadline. A negative
            // timeout would make poll wait without end, hence the lower bound of 0.
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                    .count());
            // Running out of time leaves `closed` false, which lets callers tell a silent server
            // from one that hung up.
            if (poll(&fd, 1, std::max(left, 0)) <= 0) break;
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// Starts a server and a dialog thread for each test. The requests go through real sockets, while
// the dialog is also reached directly to set up and check its state.
class ViewServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system pick a free port, so runs side by side do not collide; the port
        // in use is asked from the server afterwards.
        server_ = ViewServer::Start({"127.0.0.1", 0}, &error);
        ASSERT_TRUE(server_) << error;
        std::string url = server_->Url();
        // The token is known only from the printed address, as it is to a user. "#token=" has 7
        // characters, so the rest of the address is the token.
        token_ = url.substr(url.find("#token=") + 7);
        host_ = "127.0.0.1:" + std::to_string(server_->Port());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        ASSERT_TRUE(thread_.CreateThread(false));
        // The thread creates its window in its own time, and a test that began earlier would read
        // a null handle.
        ASSERT_TRUE(WaitUntil([&] { return thread_.window.load() != nullptr; }));
    }
    void TearDown() override {
        // WM_QUIT ends the thread's message loop, which leads to ExitInstance and the window's
        // destruction. The wait keeps the fixture's members alive until then, for at most five
        // seconds.
        PostThreadMessageW(thread_.ThreadId(), WM_QUIT, 0, 0);
        WaitForSingleObject(*thread_.ThreadHandle(), 5000);
    }

    httplib::Headers Authorised(httplib::Headers extra = {}) const {
        extra.emplace("Authorization", "Bearer " + token_);
        return extra;
    }
    // A request as the page itself sends it: the token plus the view's own origin, which a change
    // needs and a mere read does not.
    httplib::Headers FromThePage() const { return Authorised({{"Origin", "http://" + host_}}); }
    // Returns the HTTP status, or -1 when no answer came, so a broken connection cannot pass for a
    // refusal.
    int PostAction(const httplib::Headers& headers, const std::string& line) {
        std::string body = nlohmann::json{{"request", line}}.dump();
        auto result = client_->Post("/action", headers, body, "application/json");
        return result ? result->status : -1;
    }
    // The request as raw text for RawClient. "Connection: close" makes the server hang up after
    // its answer, so Receive returns then instead of waiting for its deadline.
    std::string Request(const std::string& path) const {
        return "GET " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\nAuthorization: Bearer " +
               token_ + "\r\nConnection: close\r\n\r\n";
    }

    // Reads events until `wanted` holds for one of them (or the stream ends).
    bool EventStreamShows(const std::function<bool(const nlohmann::json&)>& wanted,
                          const std::function<void()>& afterFirst = {}) {
        httplib::Client events("127.0.0.1", server_->Port());
        // A read that brings nothing for five seconds ends the stream, so a missing event makes
        // the test fail instead of hang.
        events.set_read_timeout(5, 0);
        std::string buffer;
        bool found = false;
        bool first = true;
        events.Get("/events", Authorised(), [&](const char* data, std::size_t length) {
            buffer.append(data, length);
            std::size_t end;
            // Pieces from the network do not line up with events: one may hold half an event or
            // several. Whole events end with a blank line and are cut off here, and the rest waits
            // in the buffer for the next piece.
            while ((end = buffer.find("\n\n")) != std::string::npos) {
                std::string event = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                // Skips what carries no screen, such as the closing "event: end", which would not
                // parse as JSON.
                if (event.rfind("data: ", 0) != 0) continue;
                if (wanted(nlohmann::json::parse(event.substr(6)))) found = true;
                // Called once the first event has been looked at, so a change made here can only
                // show in a later event.
                if (first && afterFirst) afterFirst();
                first = false;
            }
            // Returning false makes httplib drop the stream, the only way to leave it while the
            // server keeps it open.
            return !found;
        });
        return found;
    }

    std::unique_ptr<ViewServer> server_;
    std::string token_;
    std::string host_;
    std::unique_ptr<httplib::Client> client_;
    DialogThread thread_;
};

// Gives a JSON null when no window has the caption, so callers test is_object() or is_null()
// before they read a member.
nlohmann::json WindowNamed(const nlohmann::json& screen, const std::string& caption) {
    for (const auto& window : screen["windows"])
        if (window["caption"] == caption) return window;
    return nullptr;
}

}  // namespace

TEST_F(ViewServerTest, OnlyThePageWithTheTokenFromItsOwnOriginShowsOrChangesAnything) {
    auto status = [](const httplib::Result& result) { return result ? result->status : -1; };
    auto page = client_->Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << "the page itself holds nothing secret";
    EXPECT_EQ(page->body.find("<script>"), std::string::npos) << "no inline script";
    EXPECT_FALSE(page->has_header("Set-Cookie")) << "no credential another port could receive";
    auto script = client_->Get("/view.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_FALSE(script->has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(script->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);

    EXPECT_EQ(status(client_->Get("/events")), 403) << "no token";
    EXPECT_EQ(status(client_->Get("/bitmap/1")), 403) << "no token";
    // The document needs no token, so the answer is the same as without the query. The bitmap
    // request below, with the token in a cookie, shows that a token outside the Authorization
    // field opens nothing.
    EXPECT_EQ(status(client_->Get("/?token=" + token_)), 200) << "a token in the address is no key";
    EXPECT_EQ(status(client_->Get("/bitmap/1", {{"Cookie", "svr47view=" + token_}})), 403);
    EXPECT_EQ(status(client_->Get("/", {{"Host", "rebound.example:80"}})), 403);
    EXPECT_EQ(status(client_->Get("/bitmap/1", Authorised({{"Host", "rebound.example:80"}}))), 403);
    EXPECT_EQ(status(client_->Get("/bitmap/1", Authorised())), 200) << "the desktop's picture";

    ShowWindow(thread_.window, SW_SHOW);
    const std::string press = "press 2 \"Viewed\"";
    EXPECT_EQ(PostAction(Authorised({{"Origin", "http://rebound.example"}}), press), 403);
    EXPECT_EQ(PostAction(Authorised(), press), 403) << "a change needs the page's origin";
    EXPECT_EQ(PostAction({{"Origin", "http://" + host_}}, press), 403) << "no token";
    // Gives a press that slipped through time to reach the dialog's thread; reading the count at
    // once could miss it.
    Sleep(100);
    EXPECT_EQ(thread_.dialog.cancels.load(), 0);
}

TEST_F(ViewServerTest, EventsFollowChangesAndThePagesPressReachesTheDialog) {
    HWND dialog = thread_.window;
    ShowWindow(dialog, SW_SHOW);
    // The first event shows the dialog as it is; a text set afterwards is
    // in a later event without any request from the page.
    bool followed = EventStreamShows(
        [](const nlohmann::json& screen) {
            auto window = WindowNamed(screen, "Viewed");
            return window.is_object() && window["controls"][1]["text"] == "Ready.";
        },
        [&] { SetDlgItemTextW(dialog, 200, u"Ready."); });
    EXPECT_TRUE(followed);

    nlohmann::json window;
    // Accepts the first event whatever it holds, which makes the stream a way to fetch one picture
    // of the current screen.
    EventStreamShows([&](const nlohmann::json& screen) {
        window = WindowNamed(screen, "Viewed");
        return true;
    });
    ASSERT_TRUE(window.is_object());
    const auto& button = window["controls"][0];
    EXPECT_EQ(button["kind"], "button");
    EXPECT_EQ(button["text"], "&Cancel");
    EXPECT_EQ(button["id"], IDCANCEL);
    EXPECT_EQ(window["controls"][1]["kind"], "text");
    EXPECT_EQ(window["controls"][1]["align"], "center");
    RECT rect;
    // The expected numbers come from the window itself, not from the template, whose dialog units
    // are scaled to pixels when the window is created.
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &rect);
    RECT outer;
    GetWindowRect(dialog, &outer);
    POINT client{0, 0};
    // Turns the client area's corner (0, 0) into screen coordinates, the common ground for
    // comparing the button, the frame and the page's values.
    ClientToScreen(dialog, &client);
    EXPECT_EQ(button["x"], rect.left - client.x) << "relative to the client area";
    EXPECT_EQ(button["width"], rect.right - rect.left);
    EXPECT_EQ(window["clientY"], client.y - outer.top) << "frame and caption bar";
    // The caption bar sits on top only, so the client area starts further from the upper edge than
    // from the left one.
    EXPECT_GT(window["clientY"].get<int>(), window["clientX"].get<int>());

    // The answer comes once the dialog has taken the press, and its count
    // of actions is in the events from then on.
    std::string body = nlohmann::json{{"request", "press 2 \"Viewed\""}}.dump();
    auto answer = client_->Post("/action", FromThePage(), body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(thread_.dialog.cancels.load(), 1) << "taken before the answer";
    // Events already under way may still show the dialog. Only one whose count has reached this
    // number includes the press, and a greater count does as well, hence the comparison with >=.
    auto applied = nlohmann::json::parse(answer->body)["applied"].get<int>();
    EXPECT_TRUE(EventStreamShows([&](const nlohmann::json& screen) {
        return screen["applied"].get<int>() >= applied && WindowNamed(screen, "Viewed").is_null();
    })) << "the hidden dialog leaves the page";
}

TEST_F(ViewServerTest, StoppingEndsThePagesStreamAtOnceWhateverConnectionsAreOpen) {
    httplib::Client events("127.0.0.1", server_->Port());
    std::string received;
    // Get does not return while the stream is open, so it needs a thread of its own.
    std::thread reader([&] {
        events.Get("/events", Authorised(), [&](const char* data, std::size_t length) {
            received.append(data, length);
            return true;
        });
    });
    ASSERT_TRUE(WaitUntil([&] { return received.find("data: ") != std::string::npos; }));
    // An idle connection kept for the next request, and a slow one.
    ASSERT_EQ(client_->Get("/view.js")->status, 200);
    RawClient slow(server_->Port());
    // Stops in the middle of the request line, so the server is left waiting for the rest when it
    // is told to stop.
    ASSERT_TRUE(slow.Send("GET / HT"));
    Clock::time_point start = Clock::now();
    server_.reset();
    // Half a second is well under the two seconds a request may take to arrive, so a stop that
    // waited for the slow client would fail here.
    EXPECT_LT(SecondsSince(start), 0.5);
    // Returns only because the server has ended the stream.
    reader.join();
    EXPECT_NE(received.find("event: end"), std::string::npos);
}

TEST_F(ViewServerTest, SlowOrManyClientsNeitherHoldTheViewNorDelayThePage) {
    // Twenty connections that drip a header byte now and then, and more
    // that never send anything: the page is served at once all the same.
    std::vector<std::unique_ptr<RawClient>> slow, silent;
    for (int i = 0; i < 20; ++i) {
        slow.push_back(std::make_unique<RawClient>(server_->Port()));
        ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nX-Drip: "));
    }
    for (int i = 0; i < 40; ++i) silent.push_back(std::make_unique<RawClient>(server_->Port()));
    for (int round = 0; round < 3; ++round) {
        // The result is ignored on purpose: the server may already have closed this connection to
        // make room.
        for (auto& client : slow) client->Send("x");
        Clock::time_point start = Clock::now();
        RawClient page(server_->Port());
        ASSERT_TRUE(page.Send(Request("/bitmap/0")));
        std::string answer = page.Receive(2.0);
        // There is no bitmap 0, and a 404 instead of a 403 shows that the request got past the
        // token check and was really answered.
        EXPECT_EQ(answer.rfind("HTTP/1.1 404", 0), 0u) << answer;
        EXPECT_LT(SecondsSince(start), 1.0);
        Sleep(300);
    }
    // The oldest of the crowd made room for the newer ones; a request must
    // come whole within two seconds of its first byte.
    slow.clear();
    silent.clear();
    RawClient dripping(server_->Port());
    ASSERT_TRUE(dripping.Send("GET / HTTP/1.1\r\nX-Drip: "));
    bool closed = false;
    Clock::time_point start = Clock::now();
    std::string late;
    // A byte goes out about every half second, so a limit counted from the last byte would never
    // strike. Only one counted from the start of the request gives the 408, and it must come
    // within three seconds.
    while (!closed && SecondsSince(start) < 4) {
        dripping.Send("x");
        late += dripping.Receive(0.5, &closed);
    }
    EXPECT_EQ(late.rfind("HTTP/1.1 408", 0), 0u) << late;
    EXPECT_TRUE(closed);
    EXPECT_LT(SecondsSince(start), 3.0);
}

TEST_F(ViewServerTest, BodiesBeyondTheLimitAreRefusedBeforeTheyAreRead) {
    const std::string head = "POST /action HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" +
                             host_ + "\r\nAuthorization: Bearer " + token_ +
                             "\r\nContent-Type: application/json\r\n";
    // Three ways to announce too much. The chunk size 12c00000 is hexadecimal for 314572800 bytes,
    // the same as the Content-Length in the last case. The middle case sends 32768 bytes and then
    // announces 32769 more, 65537 in all, so the chunks have to be added up.
    for (const std::string& announce :
         {std::string("Transfer-Encoding: chunked\r\n\r\n12c00000\r\n"),
          std::string("Transfer-Encoding: chunked\r\n\r\n8000\r\n") + std::string(0x8000, 'x') +
              "\r\n8001\r\n",
          std::string("Content-Length: 314572800\r\n\r\n")}) {
        RawClient client(server_->Port());
        ASSERT_TRUE(client.Send(head + announce));
        bool closed = false;
        // The announced body is never sent in full, so a server that waited for it would stay
        // silent until this deadline.
        std::string answer = client.Receive(2.0, &closed);
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 80);
        EXPECT_TRUE(closed) << "without waiting for the body";
    }
}
