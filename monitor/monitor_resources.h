// The status monitor's resources, compiled into the program: the string
// table (application title, button captions, printer messages) and the
// message dialog's template in English (1033) and Japanese (1041), and the
// dialog's icon.
#pragma once

#include "platform/module/module.h"

inline constexpr DWORD IDR_MAINFRAME_TITLE = 128;
inline constexpr DWORD IDS_BUTTON_OK = 300;
inline constexpr DWORD IDS_BUTTON_CANCEL = 301;
inline constexpr DWORD IDD_MSGDLG = 101;
inline constexpr DWORD IDI_MSGDLG = 130;
inline constexpr int IDC_STATUS_TEXT = 200;

// The module holding the table (one per process).
HMODULE MonitorResourceModule();
