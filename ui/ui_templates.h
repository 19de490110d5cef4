// The dialog templates of the interface driver in English and Japanese.
#pragma once

#include "platform/window/dialog_template.h"

// The template `id` in `language` (1033 or 1041); null for other ids.
const DialogTemplate* UiDialogTemplate(DWORD id, LANGID language);
// Every template id the library carries.
inline constexpr DWORD kUiTemplateIds[] = {100, 101, 110, 120, 125, 127};
