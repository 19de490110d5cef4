// The About dialog (template 100): the driver's title with the system's name
// and the file versions of the package's modules.
#pragma once

#include <string>

#include "ui/pd_dialog.h"

class PDAboutDialog : public PDDialog {
  public:
    PDAboutDialog();
    // Which of the two lines sharing one place stays visible.
    void SetLines(bool showMonitorLine, bool showExtraDllLine) {
        showMonitorLine_ = showMonitorLine;
        showExtraDllLine_ = showExtraDllLine;
    }
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  private:
    void FillModuleLine(int control, const std::u16string& folder, const char16_t* file);

    bool showMonitorLine_ = false;
    bool showExtraDllLine_ = false;
};

// The system's name for a major.minor version ("Windows 7", ..., "Windows").
const char16_t* OperatingSystemName(DWORD major, DWORD minor);
// The file version text of a module file: its FileVersion, "-.--" without
// version information or translation, "*.*" without a FileVersion.
std::u16string ModuleVersionText(const std::u16string& path);
