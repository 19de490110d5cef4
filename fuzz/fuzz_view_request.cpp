// The view's handling of what a connection sends: requests read however
// their bytes arrive (the first byte of an input says in what pieces), the
// access rules, the answers, and the action lines they carry, carried out
// on a dialog with every kind of control that a thread of its own runs.
// Every request must end in an answer, quickly, whatever its numbers.
#include <chrono>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/view/http_request.h"
#include "platform/view/view_service.h"
#include "platform/window/combo_box.h"
#include "platform/window/common_controls.h"
#include "platform/window/framework.h"

namespace {

constexpr int kMostRequests = 8;
const std::string kToken(64, '7');  // the token the seed inputs carry

constexpr DialogItemTemplate kItems[] = {
    {WS_VISIBLE, 5, 5, 40, 8, 1016, u"STATIC", u"&Copies :"},
    {WS_VISIBLE | WS_TABSTOP | ES_NUMBER, 50, 5, 30, 12, 1004, WC_EDIT, u"1"},
    {WS_VISIBLE | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 80, 5, 11, 12,
     1009, UPDOWN_CLASS, u""},
    {WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS, 5, 20, 100, 15, 1066, TRACKBAR_CLASS, u""},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 5, 40, 50, 10, 1001, u"BUTTON",
     u"&Portrait"},
    {WS_VISIBLE | BS_AUTORADIOBUTTON, 60, 40, 50, 10, 1002, u"BUTTON", u"&Landscape"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 5, 55, 60, 10, 1073, u"BUTTON",
     u"Print &finish"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 110, 5, 80, 60, 1000, u"COMBOBOX", u""},
    {WS_VISIBLE | WS_TABSTOP, 110, 25, 80, 12, 0x3020, WC_TABCONTROL, u""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 110, 70, 50, 14, IDOK, u"BUTTON", u"OK"},
    {WS_VISIBLE | WS_TABSTOP, 165, 70, 50, 14, IDCANCEL, u"BUTTON", u"Cancel"},
};
constexpr DialogTemplate kDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                    0,
                                    0,
                                    220,
                                    90,
                                    u"Fuzz",
                                    u"MS Shell Dlg",
                                    8,
                                    kItems,
                                    static_cast<WORD>(std::size(kItems))};

// A painted area that takes the mouse and holds it while the button is down,
// as the curve editor does.
class PaintedArea : public WindowHandler {
  public:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
        if (message == WM_LBUTTONUP) ReleaseCapture();
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

// A dialog that stays, whatever its buttons are told.
class FuzzDialog : public DialogWindow {
  protected:
    void OnOK() override {}
    void OnCancel() override {}
};

class DialogThread : public UserInterfaceThread {
  public:
    BOOL InitInstance() override {
        EnsureComboBoxClass();
        HWND hwnd = CreateDialogIndirectParamW(kDialog, GetDesktopWindow(), &dialog_, 0);
        if (!hwnd) return kFalse;
        AttachComboBox(GetDlgItem(hwnd, 1000));
        for (const char16_t* text : {u"4x6", u"5x7", u"6x8"})
            SendMessageW(GetDlgItem(hwnd, 1000), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        TCITEMW tab{TCIF_TEXT, 0, 0, u"Paper", 0, -1, 0};
        SendMessageW(GetDlgItem(hwnd, 0x3020), TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
        SendMessageW(GetDlgItem(hwnd, 1009), UDM_SETRANGE32, 1, 450);
        SendMessageW(GetDlgItem(hwnd, 1066), TBM_SETRANGEMIN, 0, -200);
        SendMessageW(GetDlgItem(hwnd, 1066), TBM_SETRANGEMAX, 0, 200);
        CreateWindowExW(0, u"#32770", u"", WS_CHILD | WS_VISIBLE, 10, 100, 100, 50, hwnd, 1090,
                        &painted_);
        return kTrue;
    }

  private:
    FuzzDialog dialog_;
    PaintedArea painted_;
};

class RecordedExchange : public HttpExchange {
  public:
    void Answer(int status, const HttpFields&, std::string_view) override {
        FUZZ_CHECK(!answered && status >= 200 && status < 600);
        answered = true;
    }
    bool StartStream(int status, const HttpFields&) override {
        FUZZ_CHECK(!answered && status == 200);
        answered = true;
        return true;
    }
    // One event is enough: the stream ends as a page that went away.
    bool Write(std::string_view data) override {
        FUZZ_CHECK(answered);
        return data.empty();
    }
    void Trust() override {}
    bool answered = false;
};

ViewService& Service() {
    static DialogThread* thread = [] {
        auto* made = new DialogThread;
        FUZZ_CHECK(made->CreateThread(false));
        return made;
    }();
    static ViewService service(ViewAccess(kToken, "127.0.0.1", 8047));
    (void)thread;
    return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ViewService& service = Service();
    if (size == 0) return 0;
    std::size_t piece = 1 + data[0] % 64;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    HttpRequestReader reader;
    int handled = 0;
    for (std::size_t at = 0; at < bytes.size() && handled < kMostRequests; at += piece) {
        HttpRequestReader::State state = reader.Feed(bytes.substr(at, piece));
        while (state == HttpRequestReader::State::Complete && handled < kMostRequests) {
            HttpRequest request = reader.Take();
            FUZZ_CHECK(request.body.size() <= HttpLimits{}.body);
            RecordedExchange exchange;
            auto start = std::chrono::steady_clock::now();
            service.Handle(request, exchange);
            FUZZ_CHECK(exchange.answered);
            // The program takes an action within its wait, or the answer
            // comes without it: never later than that.
            FUZZ_CHECK(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
            ++handled;
            state = reader.Current();
        }
        if (state == HttpRequestReader::State::Refused) {
            FUZZ_CHECK(reader.RefusalStatus() >= 400 && reader.RefusalStatus() < 600);
            break;
        }
    }
    return 0;
}
