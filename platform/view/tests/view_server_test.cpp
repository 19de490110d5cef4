// The view served to a real HTTP client: refusals, the screen as events that
// follow every change, and input from the page reaching the dialog.
#include "platform/view/view_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/sync/sync.h"
#include "platform/window/framework.h"

namespace {

// The tests address the controls by this order: controls[0] is the button, controls[1] the text
// with id 200. IDCANCEL is 2, the number in the "press 2" requests.
constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 81, 55, 16, IDCANCEL, u"BUTTON", u"&Cancel"},
    {WS_VISIBLE | SS_CENTER, 9, 25, 192, 29, 200, u"STATIC", u"用紙がありません。"},
};
// Without WS_VISIBLE the dialog starts hidden, so each test that needs it on the page calls
// ShowWindow first.
constexpr DialogTemplate kDialog = {
    WS_POPUP | WS_CAPTION, 0, 0, 206, 104, u"Viewed", u"Shell", 8, kItems, 2};

// Counts the cancels that reach the dialog. The counter is atomic because the dialog's thread
// raises it while the test's thread reads it.
class ViewedDialog : public DialogWindow {
  public:
    std::atomic<int> cancels{0};

  protected:
    void OnCancel() override {
        ++cancels;
        // The base class still does its part, since a test expects the dialog to leave the screen
        // after the press.
        DialogWindow::OnCancel();
    }
};

// Gives the dialog a thread of its own with a message loop, as in a real program, while the test's
// thread plays the browser. A window belongs to the thread that creates it, so it is created in
// InitInstance and destroyed in ExitInstance, both of which run there.
class DialogThread : public UserInterfaceThread {
  public:
    std::atomic<HWND> window{nullptr};
    ViewedDialog dialog;
    BOOL InitInstance() override {
        HWND hwnd = CreateDialogIndirectParamW(kDialog, GetDesktopWindow(), &dialog, 0);
        if (!hwnd) return kFalse;
        // Set once the dialog exists; SetUp waits for this value before a test may use the window.
        // If creation fails it stays null and SetUp fails.
        window = hwnd;
        return kTrue;
    }
    int ExitInstance() override {
        if (window) DestroyWindow(window);
        return UserInterfaceThread::ExitInstance();
    }
};

// Polls every 10 ms for up to 500 rounds, about 5 seconds, and looks once more after the last
// sleep.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        Sleep(10);
    }
    return condition();
}

// Each test gets its own server, client and dialog thread. SetUp starts the server first and takes
// the token out of its URL, just as a person opening the printed address would.
class ViewServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; the
        // number is read back through Port().
        server_ = ViewServer::Start({"127.0.0.1", 0}, &error);
        ASSERT_TRUE(server_) << error;
        std::string url = server_->Url();
        // The 6 is the length of "token=", which leaves the bare token at the end of the URL.
        token_ = url.substr(url.find("token=") + 6);
        host_ = "127.0.0.1:" + std::to_string(server_->Port());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        cookie_ = {{"Cookie", "svr47view-" + std::to_string(server_->Port()) + "=" + token_}};
        ASSERT_TRUE(thread_.CreateThread(false));
        ASSERT_TRUE(WaitUntil([&] { return thread_.window.load() != nullptr; }));
    }
    void TearDown() override {
        // WM_QUIT ends the thread's message loop, which leads to ExitInstance. Waiting for the
        // thread keeps the dialog object alive until its window is gone.
        PostThreadMessageW(thread_.ThreadId(), WM_QUIT, 0, 0);
        WaitForSingleObject(*thread_.ThreadHandle(), 5000);
    }

    // Adds the valid cookie to the given headers, so a test can combine a good token with a wrong
    // Host or Origin.
    httplib::Headers Authorised(httplib::Headers extra = {}) const {
        extra.insert(cookie_.begin(), cookie_.end());
        return extra;
    }
    int PostAction(const httplib::Headers& headers, const std::string& line) {
        std::string body = nlohmann::json{{"request", line}}.dump();
        auto result = client_->Post("/action", headers, body, "application/json");
        // A request that got no answer gives -1, which can't be mistaken for an expected 403 or
        // 200.
        return result ? result->status : -1;
    }

    // Reads events until `wanted` holds for one of them (or the stream ends).
    bool EventStreamShows(const std::function<bool(const nlohmann::json&)>& wanted,
                          const std::function<void()>& afterFirst = {}) {
        // The stream holds its connection until it ends, so it gets a client of its own. The 5
        // second read timeout is shorter than the server's 10 second keep-alive, so a stream that
        // falls silent ends here and the result is false.
        httplib::Client events("127.0.0.1", server_->Port());
        events.set_read_timeout(5, 0);
        std::string buffer;
        bool found = false;
        bool first = true;
        events.Get("/events", Authorised(), [&](const char* data, std::size_t length) {
            // Data arrives in arbitrary pieces: one may hold half an event or several. Text is
            // collected and cut at the blank line that ends each event.
            buffer.append(data, length);
            std::size_t end;
            while ((end = buffer.find("\n\n")) != std::string::npos) {
                std::string event = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                // Skips keep-alive comments and the closing event, which starts with "event: ";
                // the 6 below is the length of "data: ".
                if (event.rfind("data: ", 0) != 0) continue;
                if (wanted(nlohmann::json::parse(event.substr(6)))) found = true;
                // Runs after the first event has been checked, so a change made here must show up
                // in a later event.
                if (first && afterFirst) afterFirst();
                first = false;
            }
            // Returning false makes the client drop the stream as soon as the wanted screen was
            // seen.
            return !found;
        });
        return found;
    }

    std::unique_ptr<ViewServer> server_;
    std::string token_;
    std::string host_;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers cookie_;
    DialogThread thread_;
};

// Gives JSON null when no window has the caption, so callers test with is_object or is_null.
nlohmann::json WindowNamed(const nlohmann::json& screen, const std::string& caption) {
    for (const auto& window : screen["windows"])
        if (window["caption"] == caption) return window;
    return nullptr;
}

}  // namespace

TEST_F(ViewServerTest, RequestsWithoutTokenFromAnotherHostOrOriginAreRefused) {
    // A missing answer does not count as a refusal.
    auto refused = [](const httplib::Result& result) { return result && result->status == 403; };
    EXPECT_TRUE(refused(client_->Get("/"))) << "no token";
    EXPECT_TRUE(refused(client_->Get("/view.js"))) << "no token";
    EXPECT_TRUE(refused(client_->Get("/?token=" + std::string(64, '0')))) << "wrong token";
    EXPECT_TRUE(refused(client_->Get("/", Authorised({{"Host", "rebound.example:80"}}))));
    EXPECT_TRUE(
        refused(client_->Get("/", Authorised({{"Host", "localhost:" + host_.substr(10)}}))));

    // The dialog is on screen, so a press that got through would find its button; the count
    // staying 0 is then due to the refusals.
    ShowWindow(thread_.window, SW_SHOW);
    const std::string press = "press 2 \"Viewed\"";
    EXPECT_EQ(PostAction(Authorised({{"Origin", "http://rebound.example"}}), press), 403);
    EXPECT_EQ(PostAction(Authorised(), press), 403) << "a change needs the page's origin";
    EXPECT_EQ(PostAction({{"Origin", "http://" + host_}}, press), 403) << "no token";
    // A press that wrongly got through would need a moment to reach the dialog's thread.
    Sleep(100);
    EXPECT_EQ(thread_.dialog.cancels.load(), 0);

    auto page = client_->Get("/?token=" + token_);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << "the token becomes a cookie";
    EXPECT_NE(page->body.find("content=\"0; url=/\""), std::string::npos)
        << "and the page goes on to / by itself, in a navigation of its own";
    EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly; SameSite=Strict"),
              std::string::npos);
    auto script = client_->Get("/view.js", Authorised());
    ASSERT_TRUE(script);
    EXPECT_EQ(script->status, 200);
    EXPECT_FALSE(script->has_header("Access-Control-Allow-Origin"));
    EXPECT_NE(script->get_header_value("Content-Security-Policy").find("script-src 'self'"),
              std::string::npos);
    auto index = client_->Get("/", Authorised());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body.find("<script>"), std::string::npos) << "no inline script";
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
    // A new stream begins with the current screen, and accepting whatever comes first ends it
    // after that one event.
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
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &rect);
    RECT outer;
    GetWindowRect(dialog, &outer);
    POINT client{0, 0};
    ClientToScreen(dialog, &client);
    // GetWindowRect gives screen coordinates, so the client area's origin, also in screen
    // coordinates, is subtracted before comparing.
    EXPECT_EQ(button["x"], rect.left - client.x) << "relative to the client area";
    EXPECT_EQ(button["width"], rect.right - rect.left);
    EXPECT_EQ(window["clientY"], client.y - outer.top) << "frame and caption bar";
    // The caption bar adds to the top edge but not to the left one.
    EXPECT_GT(window["clientY"].get<int>(), window["clientX"].get<int>());

    EXPECT_EQ(PostAction(Authorised({{"Origin", "http://" + host_}}), "press 2 \"Viewed\""), 200);
    // The answer to the request may come before the dialog's thread has counted the press, so the
    // count is awaited.
    EXPECT_TRUE(WaitUntil([&] { return thread_.dialog.cancels.load() == 1; }));

    EXPECT_TRUE(EventStreamShows([](const nlohmann::json& screen) {
        return WindowNamed(screen, "Viewed").is_null();
    })) << "the hidden dialog leaves the page";
}

TEST_F(ViewServerTest, StoppingTheServerEndsThePagesStream) {
    httplib::Client events("127.0.0.1", server_->Port());
    std::string received;
    std::thread reader([&] {
        events.Get("/events", Authorised(), [&](const char* data, std::size_t length) {
            received.append(data, length);
            return true;
        });
    });
    // Waits for a first event, so the stream is known to be open when the server stops.
    ASSERT_TRUE(WaitUntil([&] { return received.find("data: ") != std::string::npos; }));
    // The destructor tells open streams of the end before it closes the server, which is what the
    // last check looks for.
    server_.reset();
    reader.join();
    EXPECT_NE(received.find("event: end"), std::string::npos);
}
