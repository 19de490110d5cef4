// The program's texts in the user-interface language, and its message boxes
// (captioned with the program file's name without extension).
#pragma once

#include <string>

#include "platform/window/window.h"

std::u16string ProgramText(DWORD id);
std::u16string ProgramCaption();
int ShowProgramMessage(HWND owner, DWORD textId, UINT type);
