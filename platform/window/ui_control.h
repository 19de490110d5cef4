// Control requests: how a person or a test works a headless program from
// outside.
//
// When SVR47_UI_CONTROL names a folder, the window layer of the process
// watches it (inotify, no polling). Each file written there (complete files
// only: write it under a name starting with '.', then rename it) holds one
// request per line and is deleted once read. A request names what to do and
// ends with the window it is for, W: either a top-level window's caption as a
// JSON string (UTF-8; the front-most visible window with that caption), or
// hwnd=<n> for any window by its handle (as the trace and window_query.h
// give it). <id> is a control id, searched through W and its descendants
// (property pages included; a visible control wins over a hidden one). Texts
// are JSON strings.
//
//   press <id> W                 press a push button
//   check <id> 0|1 W             set a check box, or (1) choose a radio button
//   type <id> "<text>" W         replace an edit field's text by typing
//   choose <id> <index> W        choose entry <index> of a drop-down list
//   choose <id> "<text>" W       choose the entry with that text
//   slide <id> <position> W      move a trackbar
//   spin <id> <steps> W          click a spinner's up (steps > 0) or down arrow
//   tab <index> W                choose a tab of W's tab strip
//   click <x> <y> W              left click at a point of W's client area
//   drag <x1> <y1> <x2> <y2> W   press at one point, move, release at another
//   file "<path>" W              answer the file dialog W with a path
//   key <key> W                  press a key in W: enter, escape, tab, space,
//                                up, down, left, right, home, end, pageup,
//                                pagedown, f1, f10, a letter a-z or a digit,
//                                with any of "shift+", "ctrl+", "alt+" in
//                                front ("shift+tab", "alt+p"); see
//                                keyboard.h and dialog_keys.h
//   focus <id> W                 give the focus to a control, as clicking
//                                into it does
//   menu <id> W                  choose an item of the system menu of W (a
//                                top-level window, enabled), by its command
//
// Every action reaches its window as a person's would: nothing happens unless
// the control and its window are visible and enabled, and a window under a
// modal dialog gets nothing. Every request is traced ("control ..." lines in
// SVR47_UI_TRACE), matched or not.
#pragma once

#include <string>

#include "platform/window/window.h"

// Starts the watcher thread when SVR47_UI_CONTROL is set (once per process).
void StartUiControlListener();
// Carries out one request line; false when it is malformed or matches no
// window and control. `target`, when given, receives the window the request
// went to (its thread carries the request out: PostCall on it runs after).
bool RunUiControlRequest(const std::string& line, HWND* target = nullptr);
