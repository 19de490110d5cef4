// The proof of the person's own photo beside the property sheet of
// `svr47 properties --photo`: a window of this program (so the browser view
// shows it like any other) that shows the photo as it will print with a
// settings record, made by the print host's one proof pipeline.
#pragma once

#include <filesystem>
#include <string>

#include "common/devmode.h"
#include "platform/window/gdi.h"
#include "platform/window/window.h"
#include "printhost/photo_picture.h"

class ProofWindow : public WindowHandler {
  public:
    // `photo` is the decoded photo, `name` how the window names it,
    // `library` the rendering library whose data files make the proof.
    ProofWindow(RgbPicture photo, std::string name, std::filesystem::path library);
    ~ProofWindow() override;
    ProofWindow(const ProofWindow&) = delete;
    ProofWindow& operator=(const ProofWindow&) = delete;

    // Creates the window, visible; false when it cannot be.
    bool Create();
    // Makes the proof of `record` and shows it.
    void Show(const PDDevMode& record);
    // The same, once the thread's message loop comes to it: requests made
    // before then (several pages apply in turn) make one proof, of the
    // record as it is then. `record` must outlive the window.
    void ShowLater(const PDDevMode& record);
    // Asks `sheet` to hand its pages' state over for a preview (as Apply
    // hands it, without applying), once the message loop comes to it: the
    // record then reaches ShowLater. Changes made before then ask once.
    void PreviewLater(HWND sheet);
    // Moves the window beside the program's other top-level window (the
    // sheet, made in the meantime) once the message loop comes to it.
    void PlaceBesideLater();

    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

  private:
    void Paint();
    void SetPicture(const RgbPicture& proof);

    RgbPicture photo_;
    std::string name_;
    std::filesystem::path library_;
    HWND hwnd_ = nullptr;
    HWND text_ = nullptr;
    const PDDevMode* pending_ = nullptr;
    HWND previewSheet_ = nullptr;
    // The proof scaled into the picture box, as a top-down 24-bit bitmap.
    BITMAPINFO info_{};
    std::vector<BYTE> bits_;
};
