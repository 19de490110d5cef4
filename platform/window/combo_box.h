// Combo boxes (class "COMBOBOX") of dialogs: a list of texts, each with a
// 32-bit item value, and the selected item. The list is unsorted unless the
// style says CBS_SORT. Every change a person could see is traced ("combo add",
// "combo select", "combo reset"). Up and Down move the selection and notify
// the parent with CBN_SELCHANGE, as a keyboard choice does.
#pragma once

#include <string>
#include <vector>

#include "platform/window/dialog_item.h"

inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD WS_VSCROLL = 0x00200000;

inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
// Removes item wParam; inserts the text lParam at index wParam (-1: at the
// end), even in a sorted list. Both answer the new count or index, or CB_ERR.
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
// The item's text: lParam points at a std::u16string to fill (this
// platform's form of the text buffer).
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD CBN_SELCHANGE = 1;

// Registers the class (once per process) so that templates can hold combo
// boxes.
void EnsureComboBoxClass();
// Gives a created "COMBOBOX" window its behaviour. False when it is no window.
bool AttachComboBox(HWND hwnd);
// The texts of the box's list and the selected index (-1: none); false when
// `hwnd` is no combo box.
bool ComboBoxItems(HWND hwnd, std::vector<std::u16string>* items, int* selected);

class ComboBox : public DialogItem {
  public:
    int AddString(const std::u16string& text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index);
    void ResetContent();
    // CB_ERR for an index out of range.
    LRESULT GetItemData(int index) const;
    int SetItemData(int index, LRESULT data);
    std::u16string GetLBText(int index) const;
};
