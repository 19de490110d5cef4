// Which drivers and jobs the status monitor follows.
#pragma once

#include <string_view>

#include "platform/win_types.h"

inline constexpr std::u16string_view kModelDriverName = u"TREMONTANE SVR47D";

// True only for exactly the model's driver name (same length, same code
// units, case-sensitive); a null name is no match.
bool IsModelDriver(const WCHAR* name);
bool IsModelDriver(std::u16string_view name);
// Printing set, and both printed and deleted clear.
bool IsPrintingStatus(DWORD status);
