// What the pages' drawing routines share: the window layer's device contexts
// and an owner for the pens and brushes they create.
#pragma once

#include <string>

#include "platform/window/gdi.h"

// Deletes a created pen or brush when it goes out of scope; it must be
// selected out of every device context by then.
class GdiObject {
  public:
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    ~GdiObject() {
        if (object_) DeleteObject(object_);
    }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    HGDIOBJ Get() const { return object_; }

  private:
    HGDIOBJ object_;
};

// The rectangle of control `id` of `dialog` in the dialog's client
// coordinates.
RECT ControlClientRect(HWND dialog, int id);
// Sends a message to control `id` of `dialog`; 0 when there is no such control.
LRESULT SendToControl(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// String `id` of the interface library's table in the user-interface
// language; empty when it is missing.
std::u16string UiString(int id);
