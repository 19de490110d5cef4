/*
 * Renders a photo's proof for a settings record and keeps it on screen in a window of fixed size.
 * Show turns a record into a picture and a text; SetPicture stores the picture as a bitmap, which
 * Paint copies out whenever the window asks to be drawn. The methods ending in Later only note the
 * request and post a private message, so the work runs from HandleMessage once the message loop
 * gets there. Create has to come first, since nothing is posted without a window.
 */
#include "tools/proof_window.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/record_codes.h"
#include "platform/text/utf16.h"
#include "platform/window/common_controls.h"
#include "platform/window/property_sheet.h"
#include "printhost/devmode_fields.h"
#include "printhost/photo_resample.h"
#include "printhost/print_proof.h"

namespace {

constexpr WCHAR kClassName[] = u"SVR47ProofWindow";
// The window's layout in pixels: the picture box, the line of text below it.
constexpr int kMargin = 10;
constexpr int kBox = 400;
constexpr int kTextHeight = 44;
constexpr int kClientWidth = kBox + 2 * kMargin;
// Three margins: above the box, between box and text, and below the text, so 400 + 30 + 44 = 474.
constexpr int kClientHeight = kBox + 3 * kMargin + kTextHeight;
// The frame of a captioned top-level window, as dialogs have it.
constexpr RECT kFrame{3, 3 + 19, 3, 3};
constexpr int kGap = 8;  // between the sheet and the proof

constexpr int kTextId = 100;
constexpr UINT kShowPending = WM_USER + 1;
constexpr UINT kPreviewPending = WM_USER + 3;
constexpr UINT kPlaceBeside = WM_USER + 2;

// An unknown paper field leaves the name empty, and any orientation but landscape reads as
// portrait.
std::string Description(const PDDevMode& record) {
    const DevModeField* paper = FindField("dmPaperSize");
    std::string text = paper ? ValueName(*paper, record.dm.dmPaperSize) : std::string();
    text += Is(record.dm.dmOrientation, Orientation::Landscape) ? ", landscape" : ", portrait";
    return text + ": the print with the sheet's settings, redrawn on Apply";
}

// The size of a picture of width x height fitted into the picture box.
std::pair<int, int> Fitted(int width, int height) {
    // The smaller ratio makes both sides fit, and small pictures are enlarged too: 1864 x 2730
    // gives 400 / 2730, hence 273 x 400. Both sides must be above zero, which SetPicture checks
    // first.
    const double scale = std::min(double(kBox) / width, double(kBox) / height);
    // A very flat picture would round to nothing: 4000 x 2 scales to a height of 0.2, which the
    // clamp lifts to 1.
    return {std::clamp(int(std::lround(width * scale)), 1, kBox),
            std::clamp(int(std::lround(height * scale)), 1, kBox)};
}

// Beside the front-most other visible top-level window of the program.
void PlaceBeside(HWND hwnd) {
    for (HWND other : EnumTopLevelWindows()) {
        RECT sheet{}, own{};
        if (other == hwnd || !IsWindowVisible(other) || !GetWindowRect(other, &sheet) ||
            !GetWindowRect(hwnd, &own)) {
            continue;
        }
        MoveWindow(hwnd, sheet.right + kGap, sheet.top, own.right - own.left, own.bottom - own.top,
                   true);
        return;
    }
}

}  // namespace

ProofWindow::ProofWindow(RgbPicture photo, std::string name, std::filesystem::path library)
    : photo_(std::move(photo)), name_(std::move(name)), library_(std::move(library)) {}

ProofWindow::~ProofWindow() {
    if (hwnd_ && IsWindow(hwnd_)) {
        // The handler is detached first, so that destroying the window does not call back into an
        // object already being torn down.
        SetWindowHandler(hwnd_, nullptr);
        DestroyWindow(hwnd_);
    }
}

bool ProofWindow::Create() {
    WNDCLASSW existing;
    // The class stays registered after the first window, so a second one must not register it
    // again.
    if (!GetClassInfoW(kClassName, &existing)) {
        WNDCLASSW windowClass{0, 0, 0, nullptr, 0, nullptr, kClassName};
        if (!RegisterClassW(windowClass)) return false;
    }
    const std::u16string caption = u"Proof of " + Utf8ToUtf16(name_);
    hwnd_ = CreateWindowExW(0, kClassName, caption.c_str(), WS_OVERLAPPED | WS_CAPTION, 0, 0,
                            kClientWidth + kFrame.left + kFrame.right,
                            kClientHeight + kFrame.top + kFrame.bottom, nullptr, 0, this);
    if (!hwnd_) return false;
    SetWindowFrame(hwnd_, kFrame);
    text_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_LEFT, kMargin,
                            kBox + 2 * kMargin, kBox, kTextHeight, hwnd_, kTextId, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    // Without its text the window counts as failed although it exists by now; the destructor then
    // removes it.
    return text_ != nullptr;
}

void ProofWindow::Show(const PDDevMode& record) {
    RgbPicture proof;
    std::vector<std::string> warnings;
    std::string error;
    const bool made = ProofOfPhoto(photo_, record, library_, OrientationChoice::Keep, PageFit::Fill,
                                   proof, warnings, error);
    std::string text = made ? Description(record) : "No proof: " + error;
    for (const std::string& warning : warnings) text += "\n" + warning;
    // On failure the empty picture clears the previous proof, which would otherwise stand above
    // the error text.
    SetPicture(made ? proof : RgbPicture{});
    if (text_) SetWindowTextW(text_, Utf8ToUtf16(text).c_str());
    if (hwnd_) InvalidateRect(hwnd_, nullptr, true);
}

void ProofWindow::ShowLater(const PDDevMode& record) {
    // A pointer still set means a message is already under way, so this has to be read before the
    // assignment below.
    const bool waiting = pending_ != nullptr;
    pending_ = &record;
    if (!waiting && hwnd_) PostMessageW(hwnd_, kShowPending, 0, 0);
}

void ProofWindow::PreviewLater(HWND sheet) {
    const bool waiting = previewSheet_ != nullptr;
    previewSheet_ = sheet;
    if (!waiting && hwnd_) PostMessageW(hwnd_, kPreviewPending, 0, 0);
}

void ProofWindow::PlaceBesideLater() {
    if (hwnd_) PostMessageW(hwnd_, kPlaceBeside, 0, 0);
}

void ProofWindow::SetPicture(const RgbPicture& proof) {
    // Cleared before any early return: empty bits tell Paint that there is no proof to draw.
    bits_.clear();
    info_ = BITMAPINFO{};
    if (proof.width <= 0 || proof.height <= 0) return;
    const auto [width, height] = Fitted(proof.width, proof.height);
    RgbPicture shown;
    if (!AllocatePicture(shown, width, height)) return;
    ResampleInto(proof, SourceWindow{0, 0, double(proof.width), double(proof.height)}, shown,
                 PixelRect{0, 0, width, height});
    // Bitmap rows are padded to a multiple of four bytes: 273 pixels take 819 bytes, so the stride
    // is 820.
    const std::size_t stride = (std::size_t(width) * 3 + 3) & ~std::size_t{3};
    bits_.assign(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = shown.Line(y);
        BYTE* out = bits_.data() + stride * y;
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            // The bitmap wants blue first, the picture holds red first.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    // The negative height marks the rows as running from the top down, the order in which they
    // were just written.
    info_.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER),         width, -height, 1, 24, 0,
                                       static_cast<DWORD>(bits_.size()), 0,     0,       0, 0};
}

void ProofWindow::Paint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd_, &paint);
    if (!dc) return;
    const RECT box{kMargin, kMargin, kMargin + kBox, kMargin + kBox};
    HBRUSH face = CreateSolidBrush(kDialogFaceColour);
    // The whole box is filled first, since a proof narrower or lower than the last one would leave
    // its edges showing.
    FillRect(dc, &box, face);
    DeleteObject(face);
    if (!bits_.empty()) {
        const int width = info_.bmiHeader.biWidth, height = -info_.bmiHeader.biHeight;
        // Centred in the box at its own size, without scaling: a width of 273 starts at 10 + 127 /
        // 2 = 73.
        StretchDIBits(dc, kMargin + (kBox - width) / 2, kMargin + (kBox - height) / 2, width,
                      height, 0, 0, width, height, bits_.data(), &info_, DIB_RGB_COLORS, SRCCOPY);
    }
    EndPaint(hwnd_, &paint);
}

LRESULT ProofWindow::HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint();
            return 0;
        case kShowPending:
            // Emptied before Show runs, so that a later request posts a new message.
            if (const PDDevMode* record = std::exchange(pending_, nullptr)) Show(*record);
            return 0;
        case kPreviewPending:
            // The sheet may have been closed between the post and this message.
            if (HWND sheet = std::exchange(previewSheet_, nullptr); IsWindow(sheet)) {
                SendMessageW(sheet, PSM_PREVIEWAPPLY, 0, 0);
            }
            return 0;
        case kPlaceBeside:
            PlaceBeside(hwnd);
            return 0;
        case WM_DESTROY:
            // The text is a child and goes with the window; null handles keep later calls and the
            // destructor off both.
            hwnd_ = text_ = nullptr;
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
