// The controls of dialogs and property pages: push buttons, check boxes,
// radio buttons and group boxes (class "BUTTON"), texts and icons ("STATIC"),
// edit fields ("EDIT"), up-down spinners ("msctls_updown32"), trackbars
// ("msctls_trackbar32") and the tab strip of a property sheet
// ("SysTabControl32"). Combo boxes are in combo_box.h.
//
// Every control gets its behaviour when it is created. Its state (check,
// range, position, buddy, text limit, selection, icon, tabs) is kept beside
// the window and read through ControlStateOf (window_query.h shows it all).
// Hidden and disabled controls keep answering their messages: only what a
// person does (control requests) needs them visible and enabled.
//
// Each change a person could see is traced: "check <n>", "range <min>
// <max>", "pos <n>", "limit <n>", "sel <start> <end>", "tab <index>",
// "icon=<id>", and "beep type=0x<n>" for MessageBeep.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window.h"

// Control class names.
inline constexpr const WCHAR* WC_EDIT = u"EDIT";
inline constexpr const WCHAR* UPDOWN_CLASS = u"msctls_updown32";
inline constexpr const WCHAR* TRACKBAR_CLASS = u"msctls_trackbar32";
inline constexpr const WCHAR* WC_TABCONTROL = u"SysTabControl32";

// Button styles (the low four bits are the kind).
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_RADIOBUTTON = 0x0004;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD kButtonKindMask = 0x000F;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;

// Statics.
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_KIND_MASK = 0x001F;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;

// Edit fields. ES_NUMBER refuses anything but digits typed by a person.
inline constexpr DWORD ES_LEFT = 0x0000;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr WORD EN_CHANGE = 0x0300;
// The limit of an edit field nobody limited.
inline constexpr int kDefaultEditLimit = 30000;

// Up-down spinners. With UDS_SETBUDDYINT the spinner writes its position
// into its buddy as a decimal number and reads the buddy back on UDM_GETPOS32.
// UDS_AUTOBUDDY takes the control made just before it as its buddy;
// UDS_ALIGNRIGHT puts the spinner at the right end of its buddy, as high as
// it, and narrows the buddy by the spinner's width.
inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
inline constexpr DWORD UDS_AUTOBUDDY = 0x0010;
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
inline constexpr DWORD UDS_HORZ = 0x0040;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
inline constexpr UINT UDM_SETRANGE = WM_USER + 101;
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;
inline constexpr UINT UDM_SETPOS = WM_USER + 103;
inline constexpr UINT UDM_GETPOS = WM_USER + 104;
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;
inline constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// What a spinner tells its parent before it moves; the parent may change
// iDelta, or answer non-zero to stop the step.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// Trackbars. A person's move notifies the parent with WM_HSCROLL (WM_VSCROLL
// for TBS_VERT): TB_THUMBPOSITION with the position in the high word, then
// TB_ENDTRACK; lParam is the trackbar.
inline constexpr DWORD TBS_AUTOTICKS = 0x0001;
inline constexpr DWORD TBS_VERT = 0x0002;
inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
inline constexpr UINT TBM_SETRANGE = WM_USER + 6;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_ENDTRACK = 8;

// Tab strips. A person's choice asks the parent first (TCN_SELCHANGING; a
// non-zero answer, returned or left in DWLP_MSGRESULT, keeps the tab), then
// tells it (TCN_SELCHANGE).
inline constexpr UINT TCM_GETITEMCOUNT = 0x1304;
inline constexpr UINT TCM_GETCURSEL = 0x130B;
inline constexpr UINT TCM_SETCURSEL = 0x130C;
inline constexpr UINT TCM_INSERTITEMW = 0x133E;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT TCN_SELCHANGING = static_cast<UINT>(-552);
inline constexpr UINT TCIF_TEXT = 0x0001;
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    const WCHAR* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// MessageBeep sounds.
inline constexpr UINT MB_BEEP_DEFAULT = 0x00000000;
inline constexpr UINT MB_BEEP_QUESTION = 0x00000020;

// The state of a control, as a person would see it.
struct ControlState {
    int check = BST_UNCHECKED;
    int textLimit = kDefaultEditLimit;
    int selectionStart = 0;
    int selectionEnd = 0;
    int rangeMin = 0;
    int rangeMax = 100;
    int position = 0;
    int tickFrequency = 1;
    int pageSize = 0;
    HWND buddy = nullptr;
    HICON icon = nullptr;
    std::vector<std::u16string> tabs;
    int tabSelection = -1;
};

// The kind of control a window is, by class and style.
enum class ControlKind {
    None,
    PushButton,
    CheckBox,
    RadioButton,
    GroupBox,
    Text,
    Icon,
    Edit,
    ComboBox,
    UpDown,
    Trackbar,
    Tab,
};
ControlKind ControlKindOf(HWND hwnd);
const char* ControlKindName(ControlKind kind);
// A copy of the control's state; false when it is no control with state.
bool ControlStateOf(HWND hwnd, ControlState* state);

// What a person does. Each reaches the control's thread as the real input
// would and does nothing unless the control (and its window) is visible and
// enabled; each returns false when `hwnd` is not a control of that kind.
// Sets a check box to `checked` (by clicking it when it differs) or clicks a
// radio button.
bool UserCheck(HWND button, bool checked);
// Replaces the text of an edit field as typing would: characters an
// ES_NUMBER field refuses are dropped with a beep, and the text is cut at
// the field's limit.
bool UserTypeText(HWND edit, const std::u16string& text);
// Clicks the up (steps > 0) or down arrow of a spinner |steps| times, but no
// more often than its range has positions (and at most 10000 times).
bool UserStepSpinner(HWND updown, int steps);
bool UserMoveTrackbar(HWND trackbar, int position);
bool UserChooseTab(HWND tab, int index);
// Chooses entry `index` of a drop-down list (CBN_SELCHANGE to the parent).
bool UserChooseListEntry(HWND combo, int index);
// Gives the focus to a control, as clicking into it does.
bool UserFocus(HWND control);

// Win32 helpers of dialogs.
bool CheckDlgButton(HWND dialog, int controlId, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int controlId);
bool CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
// The decimal number an edit field holds; `translated` false (and 0) when its
// text is no number.
int GetDlgItemInt(HWND dialog, int controlId, bool* translated, bool isSigned);
bool SetDlgItemInt(HWND dialog, int controlId, int value, bool isSigned);
bool MessageBeep(UINT type);

// The private messages that carry a person's actions to a control's thread
// (the modal loops drop them, like keys, for windows under a modal dialog).
inline constexpr UINT WM_USER_CHECK = 0x7F03;
inline constexpr UINT WM_USER_TYPE = 0x7F04;
inline constexpr UINT WM_USER_STEP = 0x7F05;
inline constexpr UINT WM_USER_SLIDE = 0x7F06;
inline constexpr UINT WM_USER_TAB = 0x7F07;
inline constexpr UINT WM_USER_CHOOSE = 0x7F08;
inline constexpr UINT WM_USER_MOUSE = 0x7F09;
inline constexpr UINT WM_USER_FOCUS = 0x7F0A;
bool IsUserActionMessage(UINT message);

// For the window layer: whether a class is one of these controls, the
// behaviour a new control of `className` gets (null: none), and the set-up of
// a control just created.
bool IsCommonControlClass(const std::u16string& className);
WindowHandler* CommonControlHandler(const std::u16string& className);
void AttachCommonControl(HWND hwnd, const std::u16string& className);
