// What a page reads from the sheet that owns it: its handle at the common UI,
// the common UI's callback and whether the settings may be changed.
#pragma once

#include "platform/window/common_ui.h"

class PDPropPage;

class PDSheet {
  public:
    virtual ~PDSheet() = default;
    // The handle the common UI returned when `page` was added; 0 if none.
    virtual LRESULT PageHandle(const PDPropPage* page) const = 0;

    HANDLE comPropSheet = nullptr;
    PFNCOMPROPSHEET comPropSheetFunction = nullptr;
    bool editable = true;
};
