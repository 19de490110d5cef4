/*
 * Implements the combo box control: its items, their data and the selection live in one map keyed
 * by window handle and guarded by combosLock. HandleMessage deals with keys, choices and
 * destruction and passes the rest to ListMessage, whose cases run a small change through
 * WithState. The ComboBox methods only send these messages, while ComboBoxItems reads the map
 * directly. AttachComboBox has to come first, since the list messages answer CB_ERR for a window
 * without an entry.
 */
#include "platform/window/combo_box.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/window/common_controls.h"
#include "platform/window/keyboard.h"
#include "platform/window/ui_trace.h"

namespace {

struct Item {
    std::u16string text;
    // The caller's own value, stored and handed back without being interpreted; 0 until it is set.
    LRESULT data = 0;
};

struct ComboState {
    std::vector<Item> items;
    // Either -1 for no selection or a valid index into items. Whatever adds or removes items must
    // keep it so, because Selection uses it as an index without a further check.
    int selected = -1;
};

// Not recursive: code that runs under it must not send a list message to a combo box or call
// WithState again, or the thread would block on itself.
std::mutex combosLock;
std::map<HWND, ComboState> combos;

void Trace(HWND hwnd, const std::string& event) {
    if (!UiTraceEnabled()) return;
    UiTrace("hwnd=" + std::to_string(reinterpret_cast<std::uintptr_t>(hwnd)) +
            " id=" + std::to_string(GetDlgCtrlID(hwnd)) + " combo " + event);
}

// WPARAM is unsigned, so a -1 cast to it is a huge number and fails this one comparison.
bool ValidIndex(const ComboState& state, WPARAM index) {
    return index < state.items.size();
}

// Runs `change` on the box's state under the lock; the traced event it
// returns (if any) is written after the lock is released.
template <typename Change>
LRESULT WithState(HWND hwnd, Change change) {
    std::string event;
    LRESULT result;
    {
        std::lock_guard guard(combosLock);
        auto it = combos.find(hwnd);
        // A window that was never attached or is already destroyed ends here, and `change` does
        // not run.
        if (it == combos.end()) return CB_ERR;
        result = change(it->second, event);
    }
    if (!event.empty()) Trace(hwnd, event);
    return result;
}

std::string Selection(const ComboState& state) {
    std::string text = "select index=" + std::to_string(state.selected);
    // With no selection the trace is just "select index=-1".
    if (state.selected >= 0) text += " text=" + UiTraceQuote(state.items[state.selected].text);
    return text;
}

LRESULT AddString(ComboState& state, const std::u16string& text, bool sorted, std::string& event) {
    std::size_t at = state.items.size();
    // A sorted box puts the text after all entries that are less or equal, so equal texts keep the
    // order in which they came: adding "b" to "a", "b", "c" gives index 2. The comparison goes by
    // UTF-16 code units, which places "Z" before "a".
    if (sorted) {
        at = 0;
        while (at < state.items.size() && state.items[at].text <= text) ++at;
    }
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, 0});
    // Keeps the selection on the same item: with index 2 selected, an insertion at 1 moves it to
    // 3. No selection stays -1, as `at` is at least 0.
    if (state.selected >= static_cast<int>(at)) ++state.selected;
    event = "add index=" + std::to_string(at) + " text=" + UiTraceQuote(text);
    return static_cast<LRESULT>(at);
}

LRESULT InsertString(ComboState& state, int index, const std::u16string& text, std::string& event) {
    // An index equal to the count is still a valid place, the end of the list. A negative index
    // also appends, and the position is not sorted even in a sorted box.
    if (index > static_cast<int>(state.items.size())) return CB_ERR;
    std::size_t at = index < 0 ? state.items.size() : static_cast<std::size_t>(index);
    state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at), Item{text, 0});
    if (state.selected >= static_cast<int>(at)) ++state.selected;
    event = "add index=" + std::to_string(at) + " text=" + UiTraceQuote(text);
    return static_cast<LRESULT>(at);
}

// The selection stays on its item, or goes when its item goes.
LRESULT DeleteString(ComboState& state, WPARAM index, std::string& event) {
    if (!ValidIndex(state, index)) return CB_ERR;
    state.items.erase(state.items.begin() + static_cast<std::ptrdiff_t>(index));
    int at = static_cast<int>(index);
    // With 3 selected, deleting 3 clears the selection and deleting 1 moves it to 2. Once it is -1
    // the next test cannot apply, since `at` is never negative.
    if (state.selected == at) state.selected = -1;
    if (state.selected > at) --state.selected;
    event = "delete index=" + std::to_string(at);
    // Success returns the number of items left, not the index.
    return static_cast<LRESULT>(state.items.size());
}

// Moves the selection one step as the arrow keys do; true when it moved.
bool Step(HWND hwnd, int delta) {
    LRESULT moved = WithState(hwnd, [&](ComboState& s, std::string& event) -> LRESULT {
        // From no selection (-1), down leads to 0, the first item, and up to -2, which is refused.
        // There is no wrapping at either end.
        int next = s.selected + delta;
        if (s.items.empty() || next < 0 || next >= static_cast<int>(s.items.size())) return 0;
        s.selected = next;
        event = Selection(s);
        return 1;
    });
    // CB_ERR from a window without an entry also counts as not moved.
    return moved == 1;
}

// Holds no state of its own, so one object can serve all attached boxes; what differs between them
// is looked up by handle.
class ComboBoxProcedure : public WindowHandler {
  public:
    LRESULT HandleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_KEYDOWN:
                if ((wParam == VK_UP || wParam == VK_DOWN) &&
                    Step(hwnd, wParam == VK_UP ? -1 : 1)) {
                    // Sent only after a real move and after Step has released combosLock, because
                    // the parent may ask the box for its selection while handling this, and that
                    // takes the lock again.
                    SendMessageW(GetParent(hwnd), WM_COMMAND,
                                 MakeWParam(static_cast<WORD>(GetDlgCtrlID(hwnd)), CBN_SELCHANGE),
                                 reinterpret_cast<LPARAM>(hwnd));
                }
                return 0;
            case WM_USER_CHOOSE:
                // Only a choice arriving by this message is held back by a hidden or disabled box;
                // CB_SETCURSEL has no such test, so the program can still set the selection.
                if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) {
                    Trace(hwnd, "input ignored");
                    return 0;
                }
                // Goes through CB_SETCURSEL for the state and the trace. An index that selects
                // nothing is not reported to the parent, while choosing the item already selected
                // is.
                if (HandleMessage(hwnd, CB_SETCURSEL, wParam, 0) == CB_ERR) return 0;
                SendMessageW(GetParent(hwnd), WM_COMMAND,
                             MakeWParam(static_cast<WORD>(GetDlgCtrlID(hwnd)), CBN_SELCHANGE),
                             reinterpret_cast<LPARAM>(hwnd));
                return 0;
            case WM_NCDESTROY: {
                // The window's last message. Without the erase, the map would keep an entry for a
                // dead handle.
                std::lock_guard guard(combosLock);
                combos.erase(hwnd);
                return 0;
            }
            default:
                return ListMessage(hwnd, message, wParam, lParam);
        }
    }

  private:
    // The messages that read and change the list.
    LRESULT ListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case CB_ADDSTRING: {
                if (!lParam) return CB_ERR;
                std::u16string text(reinterpret_cast<const WCHAR*>(lParam));
                // Read before WithState, so the window layer is not called with combosLock held.
                bool sorted = GetWindowStyle(hwnd) & CBS_SORT;
                return WithState(hwnd, [&](ComboState& s, std::string& event) {
                    return AddString(s, text, sorted, event);
                });
            }
            case CB_INSERTSTRING:
                if (!lParam) return CB_ERR;
                return WithState(hwnd, [&](ComboState& s, std::string& event) {
                    // A wParam of -1 becomes a negative int again here, which InsertString takes
                    // as a request to append.
                    return InsertString(s, static_cast<int>(wParam),
                                        reinterpret_cast<const WCHAR*>(lParam), event);
                });
            case CB_DELETESTRING:
                return WithState(hwnd, [&](ComboState& s, std::string& event) {
                    return DeleteString(s, wParam, event);
                });
            case CB_GETCOUNT:
                return WithState(hwnd, [](ComboState& s, std::string&) {
                    return static_cast<LRESULT>(s.items.size());
                });
            case CB_GETCURSEL:
                return WithState(hwnd, [](ComboState& s, std::string&) {
                    return static_cast<LRESULT>(s.selected);
                });
            case CB_SETCURSEL:
                return WithState(hwnd, [&](ComboState& s, std::string& event) -> LRESULT {
                    // An index out of range, -1 included, clears the selection, and the -1
                    // returned then equals CB_ERR.
                    s.selected = ValidIndex(s, wParam) ? static_cast<int>(wParam) : -1;
                    event = Selection(s);
                    return s.selected;
                });
            case CB_RESETCONTENT:
                return WithState(hwnd, [](ComboState& s, std::string& event) -> LRESULT {
                    s = ComboState{};
                    event = "reset";
                    return 0;
                });
            case CB_GETITEMDATA:
                return WithState(hwnd, [&](ComboState& s, std::string&) {
                    return ValidIndex(s, wParam) ? s.items[wParam].data : CB_ERR;
                });
            case CB_SETITEMDATA:
                return WithState(hwnd, [&](ComboState& s, std::string&) -> LRESULT {
                    if (!ValidIndex(s, wParam)) return CB_ERR;
                    s.items[wParam].data = lParam;
                    return 0;
                });
            case CB_GETLBTEXT:
                return WithState(hwnd, [&](ComboState& s, std::string&) -> LRESULT {
                    // lParam must point to a std::u16string, not to a character buffer as in
                    // Win32. The string is replaced, and the result is its length in UTF-16 units.
                    if (!ValidIndex(s, wParam) || !lParam) return CB_ERR;
                    *reinterpret_cast<std::u16string*>(lParam) = s.items[wParam].text;
                    return static_cast<LRESULT>(s.items[wParam].text.size());
                });
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }
};

ComboBoxProcedure procedure;

}  // namespace

void EnsureComboBoxClass() {
    static std::once_flag registered;
    // Threads that arrive during the registration wait until it is done. The class carries no
    // handler; a window gets its behavior from AttachComboBox.
    std::call_once(registered, [] {
        WNDCLASSW windowClass{};
        windowClass.lpszClassName = u"COMBOBOX";
        RegisterClassW(windowClass);
    });
}

// Either output may be null. Both are read under one lock, so the selection fits the items; on
// false neither is touched.
bool ComboBoxItems(HWND hwnd, std::vector<std::u16string>* items, int* selected) {
    std::lock_guard guard(combosLock);
    auto it = combos.find(hwnd);
    if (it == combos.end()) return false;
    if (items) {
        items->clear();
        for (const auto& item : it->second.items) items->push_back(item.text);
    }
    if (selected) *selected = it->second.selected;
    return true;
}

bool AttachComboBox(HWND hwnd) {
    if (!IsWindow(hwnd)) return false;
    {
        std::lock_guard guard(combosLock);
        // The state is in place before the handler is set, so the first list message finds it.
        // Attaching a box again empties it.
        combos[hwnd] = ComboState{};
    }
    return SetWindowHandler(hwnd, &procedure);
}

int ComboBox::AddString(const std::u16string& text) {
    return static_cast<int>(
        SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int ComboBox::GetCount() const {
    return static_cast<int>(SendMessageW(hwnd_, CB_GETCOUNT, 0, 0));
}

int ComboBox::GetCurSel() const {
    return static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0));
}

// An index of -1 clears the selection and returns -1.
int ComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

void ComboBox::ResetContent() {
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
}

LRESULT ComboBox::GetItemData(int index) const {
    return SendMessageW(hwnd_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

int ComboBox::SetItemData(int index, LRESULT data) {
    return static_cast<int>(SendMessageW(hwnd_, CB_SETITEMDATA, static_cast<WPARAM>(index), data));
}

std::u16string ComboBox::GetLBText(int index) const {
    std::u16string text;
    // Passes the string's own address, as CB_GETLBTEXT expects here. An invalid index leaves it
    // empty, the same result as an item with empty text.
    SendMessageW(hwnd_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text));
    return text;
}
