// Control requests: how a person or a test presses a button of a headless
// program from outside.
//
// When SVR47_UI_CONTROL names a folder, the window layer of the process
// watches it (inotify, no polling). Each file written there (complete files
// only: write it under a name starting with '.', then rename it) holds one
// request per line and is deleted once read:
//
//   press <control id> "<caption>"
//
// presses control <control id> of the front-most visible top-level window
// whose caption is <caption> (a JSON string, UTF-8). The press reaches the
// button as a real one would: nothing happens unless the button is visible and
// enabled. Every request is traced ("control ..." lines in SVR47_UI_TRACE),
// matched or not.
#pragma once

#include <string>

// Starts the watcher thread when SVR47_UI_CONTROL is set (once per process).
void StartUiControlListener();
// Carries out one request line; false when it is malformed or matches no
// window and button.
bool RunUiControlRequest(const std::string& line);
