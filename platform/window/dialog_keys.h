// The dialog manager's keyboard interface (IsDialogMessage): Tab and
// Shift+Tab move the focus through the tab stops, controls of child dialogs
// (property pages) included at their place; the arrows move it within a group
// of buttons (an automatic radio button taken by the focus is chosen); Enter
// presses the push button that has the focus, or else the default button;
// Escape sends IDCANCEL; Alt with a letter (or the letter alone, when the
// focus is on a button) works the control whose text marks that letter with
// '&': a button is pressed, a check box clicked, a radio button focused and
// chosen, and a label gives the focus to the next tab stop after it.
//
// A control that takes these keys itself (an edit field or a list takes the
// arrows, a tab strip its Left and Right) gets them as WM_KEYDOWN; Space is
// the button's own key.
#pragma once

#include <vector>

#include "platform/window/window.h"

// True when `message` was a dialog key of `dialog` and has been handled.
bool IsDialogMessageW(HWND dialog, const MSG& message);

// The next (or, with `previous`, the one before) tab stop after `control` in
// the dialog, wrapping around; the first (last) one for a null `control`.
// Null when the dialog has none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
// The next (previous) control of the group that holds `control`, wrapping
// within the group.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
// The dialog's default push button: its BS_DEFPUSHBUTTON, or else IDOK.
HWND DefaultButton(HWND dialog);
// The visible, enabled controls of the dialog in tab order, with the
// controls of its visible child dialogs in place of those dialogs.
std::vector<HWND> DialogControls(HWND dialog);
// Gives the focus to a control as the keyboard does: a radio button of a
// group gives it to the group's chosen button.
void FocusDialogControl(HWND control);
