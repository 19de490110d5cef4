// The window table, the per-thread message queues and the window functions.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/sync/sync.h"
#include "platform/window/common_controls.h"
#include "platform/window/gdi.h"
#include "platform/window/keyboard.h"
#include "platform/window/mouse.h"
#include "platform/window/system_icons.h"
#include "platform/window/ui_control.h"
#include "platform/window/ui_trace.h"
#include "platform/window/window.h"

namespace {

// The desktop's handle value. Created windows count up from 0x10, so none of them takes this
// value.
constexpr std::uintptr_t kDesktopId = 1;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// One 4-byte value per pixel of a 32 by 32 picture, 4096 bytes in all; LoadIconW records this as
// the size of a system icon.
constexpr DWORD kSystemIconBytes = 32 * 32 * sizeof(std::uint32_t);
// A call posted with PostCall; wParam names it in the table of calls.
constexpr UINT WM_POSTED_CALL = 0x7F0B;

// A message from one thread to another's window. Sender and receiver share it; result and done are
// written under the receiving queue's lock, and the sender reads them under the same lock.
struct SentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// The inbox of one thread. Its lock guards posted, sent, quit, quitCode and closed. The hook
// fields are set and read by the owning thread alone and need no lock.
struct MessageQueue {
    DWORD threadId = 0;
    // An eventfd that GetMessageW polls. It keeps a count, so a wake written before the poll
    // begins still ends that poll.
    int wakeFd = -1;
    std::mutex lock;
    // Shared by all senders waiting on this queue, so each one checks the done flag of its own
    // message after waking.
    std::condition_variable sentDone;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    // Set once, when the thread ends. Posting and sending test it under the lock, so nothing is
    // queued that nobody would read.
    bool closed = false;
    int hookFd = -1;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;

    ~MessageQueue() {
        if (wakeFd >= 0) close(wakeFd);
    }
    void Wake() {
        std::uint64_t one = 1;
        while (write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // One read takes the whole count: after three wakes it returns 3 and leaves 0. The descriptor
    // does not block, so reading a zero count fails with EAGAIN and ends the loop.
    void Drain() {
        std::uint64_t value;
        while (read(wakeFd, &value, sizeof value) < 0 && errno == EINTR) {
        }
    }
};

// Held by shared pointer: a function that has looked the state up can go on using it after the
// window has left the table, as DestroyWindow does for its last trace and message.
struct WindowState {
    std::uintptr_t id = 0;
    DWORD thread = 0;
    std::u16string className;
    std::u16string text;
    DWORD style = 0;
    // Screen coordinates for a top-level window, the parent's client area for a child. Right and
    // bottom are exclusive: x 10 with width 50 gives right 60.
    RECT rect{};
    HWND parent = nullptr;
    int controlId = 0;
    // Not owned. Whoever supplies it must keep it alive while messages can still reach the window,
    // or replace it through SetWindowHandler.
    WindowHandler* handler = nullptr;
    // The order carries meaning: it is the tab order, and a later child lies above an earlier one.
    std::vector<HWND> children;
    // Used in a top-level window's state, where it names the focused window of that whole tree;
    // SetFocus leaves a child's own field alone.
    HWND focus = nullptr;
    HICON icons[2] = {nullptr, nullptr};
    std::map<int, LPARAM> longs;
    RECT frame{};
    // Taken from the rising nextZ counter; 0 until the window is first shown or raised.
    std::uint64_t z = 0;
    bool topmost = false;
    bool destroying = false;
};

struct ClassEntry {
    WNDCLASSW info;
    std::u16string name;
};

// The state shared by all threads, guarded by one lock that is not recursive. Code holding it must
// use FindLocked instead of Find and must not call a window's handler. No function here holds this
// lock and a queue's lock together, so the two cannot deadlock against each other.
struct WindowSystem {
    std::mutex lock;
    std::map<std::uintptr_t, std::shared_ptr<WindowState>> windows;
    std::map<DWORD, std::shared_ptr<MessageQueue>> queues;
    std::map<std::u16string, ClassEntry> classes;
    std::map<HICON, std::pair<DWORD, DWORD>> icons;  // id, size
    std::uintptr_t nextId = 0x10;
    std::uint64_t nextZ = 1;
    HWND capture = nullptr;
    // A function does not fit in a MSG, so a posted call travels as a number in wParam and the
    // function waits here under that number.
    std::map<WPARAM, std::function<void()>> calls;
    WPARAM nextCall = 1;
};

WindowSystem& System() {
    static WindowSystem system;
    return system;
}

HWND ToHandle(std::uintptr_t id) {
    return reinterpret_cast<HWND>(id);
}
std::uintptr_t ToId(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

// Caller holds the system lock. The desktop's entry is made on its first lookup; its thread stays
// 0, which makes sends to it run on the calling thread and posts to it fail.
std::shared_ptr<WindowState> FindLocked(HWND hwnd) {
    auto& windows = System().windows;
    if (ToId(hwnd) == kDesktopId && !windows.count(kDesktopId)) {
        auto desktop = std::make_shared<WindowState>();
        desktop->id = kDesktopId;
        desktop->className = u"#32769";
        desktop->style = WS_VISIBLE;
        desktop->rect = {0, 0, kScreenWidth, kScreenHeight};
        windows[kDesktopId] = desktop;
    }
    auto it = windows.find(ToId(hwnd));
    return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<WindowState> Find(HWND hwnd) {
    std::lock_guard guard(System().lock);
    return FindLocked(hwnd);
}

std::shared_ptr<MessageQueue> FindQueue(DWORD threadId) {
    std::lock_guard guard(System().lock);
    auto it = System().queues.find(threadId);
    return it == System().queues.end() ? nullptr : it->second;
}

// A child with id 1 in window 16 might read "hwnd=18 parent=16 id=1"; a top-level window gives its
// handle alone.
std::string Label(const WindowState& w) {
    std::string label = "hwnd=" + std::to_string(w.id);
    if (w.parent && ToId(w.parent) != kDesktopId && (w.style & WS_CHILD)) {
        label += " parent=" + std::to_string(ToId(w.parent)) + " id=" + std::to_string(w.controlId);
    }
    return label;
}

// Takes no window lock, so it also works for a caller that already holds it, as CloseQueue does.
void Trace(const WindowState& w, const std::string& event) {
    if (UiTraceEnabled()) UiTrace(Label(w) + " " + event);
}

void CloseQueue(const std::shared_ptr<MessageQueue>& queue);

// Gives each thread its queue on first use and closes it when the thread ends:
// senders still waiting on it are released with a result of 0.
struct QueueHolder {
    // Other threads may hold the queue a little longer than its own thread lives. The descriptor
    // closes with the last reference, so a late Wake cannot write to a closed or reused one.
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (queue) CloseQueue(queue);
    }
};
thread_local QueueHolder queueHolder;

// The holder is thread-local, so testing it needs no lock; the system lock covers just the entry
// that lets other threads find the queue.
std::shared_ptr<MessageQueue> CurrentQueue() {
    if (!queueHolder.queue) {
        auto queue = std::make_shared<MessageQueue>();
        queue->threadId = GetCurrentThreadId();
        queue->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::lock_guard guard(System().lock);
        System().queues[queue->threadId] = queue;
        queueHolder.queue = queue;
    }
    return queueHolder.queue;
}

// Moves the function out and erases its entry in one locked step, so it can run at most once, and
// the caller runs or drops it with the lock released. An unknown id gives an empty function.
std::function<void()> TakeCall(WPARAM id) {
    std::lock_guard guard(System().lock);
    auto it = System().calls.find(id);
    if (it == System().calls.end()) return {};
    std::function<void()> call = std::move(it->second);
    System().calls.erase(it);
    return call;
}

void CloseQueue(const std::shared_ptr<MessageQueue>& queue) {
    std::deque<MSG> unread;
    {
        std::lock_guard guard(queue->lock);
        // Closing and emptying happen under one hold of the lock. A sender or poster gets in
        // before this and is cleaned up below, or comes after it and is refused.
        queue->closed = true;
        unread.swap(queue->posted);
        // These messages were not yet picked up; their result keeps its initial 0, which is what
        // the released senders return.
        for (auto& sent : queue->sent) sent->done = true;
        queue->sent.clear();
        queue->sentDone.notify_all();
    }
    // Dropped calls leave the table without running. This waits until the queue lock is released
    // because TakeCall needs the system lock and destroying a function may run code of its
    // captures.
    for (const MSG& message : unread)
        if (message.message == WM_POSTED_CALL) TakeCall(message.wParam);
    std::lock_guard guard(System().lock);
    System().queues.erase(queue->threadId);
    for (auto it = System().windows.begin(); it != System().windows.end();) {
        // Windows left behind by the thread go without WM_DESTROY or WM_NCDESTROY, as no thread
        // remains to handle them; the trace still reports each one.
        if (it->second->thread == queue->threadId && it->first != kDesktopId) {
            Trace(*it->second, "destroy");
            ForgetWindowSurface(ToHandle(it->first));
            it = System().windows.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs on the calling thread with no lock held, so a handler may use any window function. The
// local reference keeps the state alive even when the handler destroys its own window.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto state = Find(hwnd);
    if (!state) return 0;
    if (state->handler) return state->handler->HandleMessage(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Messages are handled in order of arrival. Each leaves the queue before its handler runs, so a
// message loop nested in that handler goes on with the next one and does not repeat this one.
void HandleSentMessages(MessageQueue& queue) {
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard guard(queue.lock);
            if (queue.sent.empty()) return;
            sent = queue.sent.front();
            queue.sent.pop_front();
        }
        LRESULT result = CallWindow(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        std::lock_guard guard(queue.lock);
        sent->result = result;
        sent->done = true;
        // The condition does not tell which message is finished, so every waiting sender is woken
        // to check its own.
        queue.sentDone.notify_all();
    }
}

// Accepts a null queue, so callers can pass the result of FindQueue straight in; false then, and
// for a closed queue.
bool PostTo(const std::shared_ptr<MessageQueue>& queue, const MSG& message) {
    if (!queue) return false;
    {
        std::lock_guard guard(queue->lock);
        if (queue->closed) return false;
        queue->posted.push_back(message);
    }
    queue->Wake();
    return true;
}

bool IsBuiltInClass(const std::u16string& name) {
    return name == u"BUTTON" || name == u"STATIC" || name == u"#32770" ||
           IsCommonControlClass(name);
}

// A popup with a parent still counts as top-level, and so does a child-style window that has no
// parent or sits on the desktop.
bool IsTopLevel(const WindowState& w) {
    return !(w.style & WS_CHILD) || !w.parent || ToId(w.parent) == kDesktopId;
}

// Climbs parent by parent; null when the window or a link of the chain is no longer in the table.
HWND TopLevelOf(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    while (state && !IsTopLevel(*state)) state = FindLocked(state->parent);
    return state ? ToHandle(state->id) : nullptr;
}

// The first window creation in the process starts the control listener; later ones find the flag
// set.
std::once_flag controlListenerStarted;

// A coordinate held to what a LONG holds.
LONG Saturated(std::int64_t value) {
    return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                      std::numeric_limits<LONG>::max()));
}

// Screen position of the window's own top-left corner (client: false) or of
// its client area (client: true). Caller holds the lock.
POINT ClientOriginLocked(const WindowState& w, bool client) {
    // Adds up, level by level, the placement and the frame of the parent it is measured from. A
    // child at x 10 in a dialog at x 100 with a 3 wide left frame gives 10 + 3 + 100 = 113. The
    // sums are 64-bit, so large coordinates do not overflow before they are clamped.
    std::int64_t x = client ? w.frame.left : 0, y = client ? w.frame.top : 0;
    const WindowState* current = &w;
    while (current) {
        x += current->rect.left;
        y += current->rect.top;
        if (IsTopLevel(*current)) break;
        auto parent = FindLocked(current->parent);
        if (!parent) break;
        x += parent->frame.left;
        y += parent->frame.top;
        // The shared pointer ends with this pass, but the table still owns the parent and the
        // caller's lock keeps it there, so the plain pointer stays valid.
        current = parent.get();
    }
    return {Saturated(x), Saturated(y)};
}

// Statics and group boxes pass the mouse to their parent.
bool IsMouseTransparent(const WindowState& w) {
    // The button kind is a number in the low four bits, not a set of flags, so it is masked out
    // and compared whole.
    constexpr DWORD kButtonTypeMask = 0x0F;
    constexpr DWORD kGroupBox = 0x07;
    if (w.className == u"STATIC") return true;
    return w.className == u"BUTTON" && (w.style & kButtonTypeMask) == kGroupBox;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW& windowClass) {
    if (!windowClass.lpszClassName || !*windowClass.lpszClassName) return 0;
    std::u16string name(windowClass.lpszClassName);
    std::lock_guard guard(System().lock);
    auto& classes = System().classes;
    if (IsBuiltInClass(name) || classes.count(name)) return 0;
    ClassEntry entry{windowClass, name};
    classes[name] = entry;
    // The stored entry must point at its own copy of the name, since the caller's string may not
    // outlive the call. Map entries do not move and classes are not removed, so the pointer stays
    // good, also for GetClassInfoW's callers.
    classes[name].info.lpszClassName = classes[name].name.c_str();
    // The menu name is not copied, so the caller's pointer to it is not kept either.
    classes[name].info.lpszMenuName = nullptr;
    // The size already counts the new class: the first gets 0xC001, the next 0xC002.
    return static_cast<ATOM>(0xC000 + classes.size());
}

// Knows registered classes only; a built-in class name gives false.
bool GetClassInfoW(const WCHAR* className, WNDCLASSW* windowClass) {
    if (!className || !windowClass) return false;
    std::lock_guard guard(System().lock);
    auto it = System().classes.find(className);
    if (it == System().classes.end()) return false;
    *windowClass = it->second.info;
    return true;
}

// The window enters the table before WM_CREATE, so the handler can already use its handle, and
// becomes visible after it. The extended style is ignored. Returns null for an unknown class or
// parent, a -1 from WM_CREATE, or a window destroyed by its own handler on the way.
HWND CreateWindowExW(DWORD, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, int controlId, WindowHandler* handler) {
    if (!className) return nullptr;
    std::call_once(controlListenerStarted, StartUiControlListener);
    auto queue = CurrentQueue();
    auto state = std::make_shared<WindowState>();
    {
        std::lock_guard guard(System().lock);
        std::u16string name(className);
        if (!IsBuiltInClass(name) && !System().classes.count(name)) return nullptr;
        if (parent && !FindLocked(parent)) return nullptr;
        state->id = System().nextId++;
        state->thread = queue->threadId;
        state->className = name;
        state->text = title ? title : u"";
        // Visibility is left out here and set by ShowWindow at the end, which then sees a real
        // change: it traces the show and gives a top-level window its place in front.
        state->style = style & ~WS_VISIBLE;
        state->rect = {x, y, x + width, y + height};
        state->parent = parent;
        state->controlId = controlId;
        // A handler from the caller takes precedence over the one of the common control class;
        // with neither, messages go to DefWindowProcW.
        state->handler = handler ? handler : CommonControlHandler(name);
        // A popup keeps its parent's handle but is not listed as a child, so child searches and
        // the parent's destruction do not reach it.
        if (parent && (style & WS_CHILD))
            FindLocked(parent)->children.push_back(ToHandle(state->id));
        System().windows[state->id] = state;
    }
    HWND hwnd = ToHandle(state->id);
    if (UiTraceEnabled()) {
        std::ostringstream line;
        line << "create class=" << UiTraceQuote(state->className)
             << " text=" << UiTraceQuote(state->text) << " style=0x" << std::hex << style;
        Trace(*state, line.str());
    }
    if (!handler) AttachCommonControl(hwnd, state->className);
    if (CallWindow(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The handler may have destroyed the window during WM_CREATE, so its existence is checked
    // again before showing and before returning.
    if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Works on the owning thread alone. The window hears WM_DESTROY first, while its children still
// exist; then the children go, then its own entry, and WM_NCDESTROY comes last.
bool DestroyWindow(HWND hwnd) {
    auto state = Find(hwnd);
    if (!state || state->id == kDesktopId || state->thread != GetCurrentThreadId()) return false;
    // Stops a second round when a handler calls DestroyWindow again from within WM_DESTROY.
    if (state->destroying) return false;
    state->destroying = true;
    CallWindow(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard guard(System().lock);
        // A copy, because each child removes itself from this list as it is destroyed.
        children = state->children;
    }
    for (HWND child : children) DestroyWindow(child);
    {
        std::lock_guard guard(System().lock);
        if (auto parent = FindLocked(state->parent)) {
            std::erase(parent->children, hwnd);
        }
        System().windows.erase(state->id);
        if (System().capture == hwnd) System().capture = nullptr;
    }
    Trace(*state, "destroy");
    ForgetWindowSurface(hwnd);
    // Calls the handler directly, as CallWindow would no longer find the window. The handler is
    // not touched after this, so it may free itself here.
    if (state->handler) state->handler->HandleMessage(hwnd, WM_NCDESTROY, 0, 0);
    return true;
}

bool IsWindow(HWND hwnd) {
    return hwnd && Find(hwnd) != nullptr;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto state = Find(hwnd);
    if (!state) return 0;
    // A window of the calling thread, or the desktop with thread 0, is called directly; queueing
    // to one's own thread and then waiting would block forever.
    if (state->thread == 0 || state->thread == GetCurrentThreadId()) {
        return CallWindow(hwnd, message, wParam, lParam);
    }
    auto queue = FindQueue(state->thread);
    if (!queue) return 0;
    auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam});
    {
        std::lock_guard guard(queue->lock);
        if (queue->closed) return 0;
        queue->sent.push_back(sent);
    }
    queue->Wake();
    std::unique_lock guard(queue->lock);
    // The done flag is tested before sleeping, so an answer that came between the wake and this
    // line is not missed. CloseQueue sets it too when the receiving thread ends.
    queue->sentDone.wait(guard, [&] { return sent->done; });
    return sent->result;
}

// Without a window the message goes to the calling thread's own queue. The desktop has no thread,
// so posting to it fails.
bool PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostTo(CurrentQueue(), MSG{nullptr, message, wParam, lParam});
    auto state = Find(hwnd);
    if (!state || state->thread == 0) return false;
    return PostTo(FindQueue(state->thread), MSG{hwnd, message, wParam, lParam});
}

bool PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostTo(FindQueue(threadId), MSG{nullptr, message, wParam, lParam});
}

void PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    {
        std::lock_guard guard(queue->lock);
        // A flag instead of a queued message: GetMessageW looks at it after the posted messages
        // have run out, so those are still delivered first.
        queue->quit = true;
        queue->quitCode = exitCode;
    }
    queue->Wake();
}

// Takes the next posted message, running the posted calls in front of it.
bool TakePosted(MessageQueue& queue, MSG* message) {
    for (;;) {
        {
            std::lock_guard guard(queue.lock);
            if (queue.posted.empty()) return false;
            *message = queue.posted.front();
            queue.posted.pop_front();
        }
        if (message->message != WM_POSTED_CALL) {
            // Both GetMessageW and PeekMessageW take their messages through here, so the keyboard
            // layer hears of each one as it leaves the queue.
            KeyboardMessageTaken(*message);
            return true;
        }
        // The call runs with no lock held, so it may post or send; the loop then goes on to the
        // next message.
        if (auto call = TakeCall(message->wParam)) call();
    }
}

// Each pass goes through sent messages, posted messages and the quit flag in that order, and
// sleeps only when all three have nothing.
bool GetMessageW(MSG* message) {
    auto queue = CurrentQueue();
    for (;;) {
        HandleSentMessages(*queue);
        if (TakePosted(*queue, message)) return message->message != WM_QUIT;
        {
            std::lock_guard guard(queue->lock);
            if (queue->quit) {
                // Cleared once reported, so a later message loop on the same thread does not end
                // at once.
                queue->quit = false;
                *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0};
                return false;
            }
        }
        pollfd fds[2] = {{queue->wakeFd, POLLIN, 0}, {queue->hookFd, POLLIN, 0}};
        int n = poll(fds, queue->hookFd >= 0 ? 2 : 1, -1);
        // A poll that fails, for instance interrupted by a signal, just starts the pass again.
        if (n < 0) continue;
        // The count is cleared before the queues are looked at again. A message queued after this
        // raises it anew and ends the next poll at once; clearing it after looking could lose that
        // wake.
        if (fds[0].revents & POLLIN) queue->Drain();
        if (queue->hookFd >= 0 && (fds[1].revents & POLLIN)) queue->hook(queue->hookContext);
    }
}

// Does not look at the quit flag, which waits for GetMessageW. Sent messages are handled even when
// message is null.
bool PeekMessageW(MSG* message) {
    auto queue = CurrentQueue();
    HandleSentMessages(*queue);
    return message && TakePosted(*queue, message);
}

bool PostCall(HWND hwnd, std::function<void()> call) {
    WPARAM id;
    {
        std::lock_guard guard(System().lock);
        // Stored before the message is posted, since the other thread may reach the message before
        // this one returns from posting. If posting fails, the entry is taken out again.
        id = System().nextCall++;
        System().calls[id] = std::move(call);
    }
    if (PostMessageW(hwnd, WM_POSTED_CALL, id, 0)) return true;
    TakeCall(id);
    return false;
}

LRESULT DispatchMessageW(const MSG& message) {
    // Messages posted to a thread have no window and end here; a loop that wants them must look at
    // them before dispatching.
    if (!message.hwnd) return 0;
    if (message.message == WM_PAINT) PaintMessageTaken(message.hwnd);
    if (message.message == WM_USER_MOUSE) {
        DeliverUserMouse(message);
        return 0;
    }
    return CallWindow(message.hwnd, message.message, message.wParam, message.lParam);
}

void EnsureMessageQueue() {
    CurrentQueue();
}

void SetMessageWaitHook(int fd, void (*ready)(void*), void* context) {
    auto queue = CurrentQueue();
    // A null callback removes the hook: with -1, GetMessageW polls the wake descriptor alone.
    queue->hookFd = ready ? fd : -1;
    queue->hook = ready;
    queue->hookContext = context;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto state = Find(hwnd);
    if (!state) return 0;
    switch (message) {
        case WM_CLOSE:
            // Closing a dialog counts as pressing Cancel: its handler gets WM_COMMAND with wParam
            // 2 and decides itself whether to end. Other windows are destroyed.
            if (state->className == u"#32770") {
                return SendMessageW(hwnd, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
            }
            DestroyWindow(hwnd);
            return 0;
        case WM_QUERYENDSESSION:
            return 1;
        case WM_SETTEXT:
            // Must store directly: SetWindowTextW sends WM_SETTEXT to an edit field, which would
            // lead back here without end.
            return StoreWindowText(hwnd, reinterpret_cast<const WCHAR*>(lParam)) ? 1 : 0;
        case WM_SETICON: {
            int which = wParam == ICON_BIG ? ICON_BIG : ICON_SMALL;
            HICON previous;
            {
                std::lock_guard guard(System().lock);
                previous = state->icons[which];
                state->icons[which] = reinterpret_cast<HICON>(lParam);
            }
            Trace(*state, std::string("icon ") + (which == ICON_BIG ? "big=" : "small=") +
                              std::to_string(IconId(reinterpret_cast<HICON>(lParam))));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_NEXTDLGCTL:
            // Handles the form in which wParam is the window to focus; with lParam 0 nothing
            // happens.
            if (lParam) SetFocus(reinterpret_cast<HWND>(wParam));
            return 0;
        case WM_USER_FOCUS:
            if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
                SetFocus(hwnd);
            } else {
                Trace(*state, "input ignored");
            }
            return 0;
        case WM_BUTTON_PRESS:
            if (state->className != u"BUTTON") return 0;
            if ((state->style & kButtonKindMask) == BS_GROUPBOX) return 0;
            // Checked when the press arrives, not when it was posted, so a button hidden or
            // disabled in between ignores it.
            if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) {
                Trace(*state, "press ignored");
                return 0;
            }
            Trace(*state, "press");
            // The low word carries the control id and the high word the code 0, so button 2 sends
            // wParam 2, with its handle in lParam. The send returns after the parent has handled
            // it.
            return SendMessageW(state->parent, WM_COMMAND,
                                MakeWParam(static_cast<WORD>(state->controlId), BN_CLICKED),
                                reinterpret_cast<LPARAM>(hwnd));
        default:
            return 0;
    }
}

// Returns whether the window was visible before. A call that changes nothing is not traced.
bool ShowWindow(HWND hwnd, int command) {
    auto state = Find(hwnd);
    if (!state || state->id == kDesktopId) return false;
    bool wasVisible;
    {
        std::lock_guard guard(System().lock);
        wasVisible = state->style & WS_VISIBLE;
        if (command == SW_HIDE) {
            state->style &= ~WS_VISIBLE;
        } else {
            state->style |= WS_VISIBLE;
            // Only a top-level window that was hidden moves to the front; showing a visible one
            // again keeps its place.
            if (IsTopLevel(*state) && !wasVisible) state->z = System().nextZ++;
        }
    }
    bool visible = command != SW_HIDE;
    if (visible != wasVisible) {
        std::string event = visible ? "show" : "hide";
        if (visible && IsTopLevel(*state)) event += " text=" + UiTraceQuote(state->text);
        Trace(*state, event);
        // A dialog (or page) shown paints itself on a fresh background.
        if (visible && state->className == u"#32770") InvalidateRect(hwnd, nullptr, true);
    }
    return wasVisible;
}

bool UpdateWindow(HWND hwnd) {
    auto state = Find(hwnd);
    if (!state) return false;
    if (IsWindowVisible(hwnd)) Trace(*state, "paint");
    // Sent, not posted, so a pending paint is done before this returns, ahead of messages waiting
    // in the queue.
    if (GetUpdateRect(hwnd, nullptr)) SendMessageW(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool IsWindowVisible(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return false;
    while (state) {
        if (!(state->style & WS_VISIBLE)) return false;
        // A child is visible only if every window up to its top-level one is; a popup does not
        // depend on its parent.
        if (!state->parent || !(state->style & WS_CHILD)) return true;
        state = FindLocked(state->parent);
    }
    return false;
}

bool EnableWindow(HWND hwnd, bool enable) {
    auto state = Find(hwnd);
    if (!state) return false;
    bool wasDisabled;
    {
        std::lock_guard guard(System().lock);
        wasDisabled = state->style & WS_DISABLED;
        if (enable) {
            state->style &= ~WS_DISABLED;
        } else {
            state->style |= WS_DISABLED;
        }
    }
    // Equal values mean a change: disabled before and enabled now, or the other way round.
    // Repeated calls leave no trace.
    if (wasDisabled == enable) Trace(*state, enable ? "enable 1" : "enable 0");
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    auto state = Find(hwnd);
    // Looks at the window's own flag; a disabled parent does not count here.
    return state && !(GetWindowStyle(hwnd) & WS_DISABLED);
}

bool SetWindowTextW(HWND hwnd, const WCHAR* text) {
    // Edit fields see their new text, to tell their parent of the change.
    if (GetClassNameW(hwnd) == WC_EDIT)
        return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
    return StoreWindowText(hwnd, text);
}

bool StoreWindowText(HWND hwnd, const WCHAR* text) {
    auto state = Find(hwnd);
    if (!state) return false;
    // Null counts as empty text. The copy is also what gets traced after the lock is released.
    std::u16string value = text ? text : u"";
    {
        std::lock_guard guard(System().lock);
        state->text = value;
    }
    Trace(*state, "text " + UiTraceQuote(value));
    return true;
}

std::u16string GetWindowTextW(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->text : std::u16string();
}

HWND GetDlgItem(HWND dialog, int controlId) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(dialog);
    if (!state) return nullptr;
    for (HWND child : state->children) {
        // Searches direct children only and returns the first with this id. A listed child may
        // already be gone from the table, so the lookup is checked.
        auto c = FindLocked(child);
        if (c && c->controlId == controlId) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->controlId : 0;
}

bool SetDlgItemTextW(HWND dialog, int controlId, const WCHAR* text) {
    HWND item = GetDlgItem(dialog, controlId);
    return item && SetWindowTextW(item, text);
}

HWND GetParent(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->parent : nullptr;
}

DWORD GetWindowThreadId(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->thread : 0;
}

DWORD GetWindowStyle(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->style : 0;
}

HWND SetFocus(HWND hwnd) {
    HWND top = TopLevelOf(hwnd);
    auto topState = Find(top);
    auto state = Find(hwnd);
    if (!topState || !state) return nullptr;
    HWND previous;
    {
        std::lock_guard guard(System().lock);
        // The focus is kept per top-level window, so the value returned is the window that had it
        // in the same tree. No message is sent.
        previous = topState->focus;
        topState->focus = hwnd;
    }
    Trace(*state, "focus");
    return previous;
}

HWND GetFocus(HWND topLevel) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(topLevel);
    // Expects a top-level window, because that is where SetFocus records the focus.
    return state ? state->focus : nullptr;
}

bool GetWindowRect(HWND hwnd, RECT* rect) {
    if (!rect) return false;
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return false;
    POINT origin = ClientOriginLocked(*state, false);
    *rect = {origin.x, origin.y, origin.x + (state->rect.right - state->rect.left),
             origin.y + (state->rect.bottom - state->rect.top)};
    return true;
}

LPARAM GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return 0;
    auto it = state->longs.find(index);
    return it == state->longs.end() ? 0 : it->second;
}

LPARAM SetWindowLongPtrW(HWND hwnd, int index, LPARAM value) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return 0;
    LPARAM previous = state->longs[index];
    state->longs[index] = value;
    return previous;
}

bool SetWindowFrame(HWND hwnd, const RECT& frame) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return false;
    state->frame = frame;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state || !point) return false;
    POINT origin = ClientOriginLocked(*state, true);
    // With the client area starting at 113, screen x 120 becomes 7. The 64-bit difference is
    // clamped to what a LONG holds.
    point->x = Saturated(static_cast<std::int64_t>(point->x) - origin.x);
    point->y = Saturated(static_cast<std::int64_t>(point->y) - origin.y);
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state || !point) return false;
    POINT origin = ClientOriginLocked(*state, true);
    point->x = Saturated(static_cast<std::int64_t>(point->x) + origin.x);
    point->y = Saturated(static_cast<std::int64_t>(point->y) + origin.y);
    return true;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(parent);
    if (!state) return nullptr;
    for (;;) {
        std::shared_ptr<WindowState> hit;
        // Later children lie above earlier ones.
        for (auto it = state->children.rbegin(); it != state->children.rend() && !hit; ++it) {
            auto child = FindLocked(*it);
            const RECT& r = child ? child->rect : RECT{};
            // Disabled children are found too; hidden and mouse-transparent ones are skipped. Left
            // and top edges belong to the child, right and bottom ones do not.
            if (child && (child->style & WS_VISIBLE) && !IsMouseTransparent(*child) &&
                point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
                hit = child;
            }
        }
        if (!hit) return ToHandle(state->id);
        // Moves the point into the child's client area for the next level: x 25 in a child at 10
        // with a 2 wide frame becomes 13.
        point.x -= hit->rect.left + hit->frame.left;
        point.y -= hit->rect.top + hit->frame.top;
        state = hit;
    }
}

HWND SetCapture(HWND hwnd) {
    HWND previous;
    {
        std::lock_guard guard(System().lock);
        if (!FindLocked(hwnd)) return nullptr;
        previous = System().capture;
        System().capture = hwnd;
    }
    if (auto state = Find(hwnd)) Trace(*state, "capture 1");
    return previous;
}

bool ReleaseCapture() {
    HWND previous;
    {
        std::lock_guard guard(System().lock);
        previous = System().capture;
        // Cleared before the window is told, so a handler of WM_CAPTURECHANGED sees no capture,
        // and releasing again from there sends nothing more.
        System().capture = nullptr;
    }
    if (auto state = Find(previous)) {
        Trace(*state, "capture 0");
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    }
    return true;
}

HWND GetCapture() {
    std::lock_guard guard(System().lock);
    return System().capture;
}

bool MoveWindow(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    auto state = Find(hwnd);
    if (!state) return false;
    {
        std::lock_guard guard(System().lock);
        state->rect = {x, y, x + width, y + height};
    }
    Trace(*state, "move x=" + std::to_string(x) + " y=" + std::to_string(y) +
                      " w=" + std::to_string(width) + " h=" + std::to_string(height));
    if (repaint) UpdateWindow(hwnd);
    return true;
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    auto state = Find(hwnd);
    if (!state) return false;
    std::string event;
    {
        std::lock_guard guard(System().lock);
        // The two special handles are compared first, as they are markers and not windows to look
        // up. The z-order step runs whatever the flags say.
        if (insertAfter == HWND_TOPMOST) {
            state->topmost = true;
            state->z = System().nextZ++;
            event = "zorder topmost";
        } else if (insertAfter == HWND_NOTOPMOST) {
            state->topmost = false;
            event = "zorder notopmost";
        } else if (!insertAfter) {
            state->z = System().nextZ++;
            event = "zorder top";
        } else if (auto after = FindLocked(insertAfter); after && after != state &&
                                                         after->parent == state->parent &&
                                                         !IsTopLevel(*state)) {
            // A child placed after a sibling: later children come later in
            // the tab order and lie above the earlier ones.
            if (auto parent = FindLocked(state->parent)) {
                std::erase(parent->children, hwnd);
                // Searched after the removal, which shifts positions. Moving A behind C in A, B, C
                // leaves B, C and then gives B, C, A.
                auto at = std::find(parent->children.begin(), parent->children.end(), insertAfter);
                parent->children.insert(at == parent->children.end() ? at : at + 1, hwnd);
                event = "zorder after=" + std::to_string(ToId(insertAfter));
            }
        }
    }
    if (!event.empty()) Trace(*state, event);
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        if (!(flags & SWP_NOMOVE)) r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        if (!(flags & SWP_NOSIZE)) r.right = r.left + width, r.bottom = r.top + height;
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, false);
    }
    return true;
}

std::uint64_t GetZOrder(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->z : 0;
}

bool IsTopmost(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state && state->topmost;
}

HICON GetWindowIcon(HWND hwnd, int which) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->icons[which == ICON_BIG ? ICON_BIG : ICON_SMALL] : nullptr;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return kScreenWidth;
        case SM_CYSCREEN:
            return kScreenHeight;
        default:
            return 0;
    }
}

HWND GetDesktopWindow() {
    return ToHandle(kDesktopId);
}

bool PressButton(HWND button) {
    auto state = Find(button);
    if (!state) return false;
    // Posted, so true means the press is queued, not that the button has acted on it.
    return PostMessageW(button, WM_BUTTON_PRESS, 0, 0);
}

std::vector<HWND> EnumTopLevelWindows() {
    std::vector<std::shared_ptr<WindowState>> found;
    {
        std::lock_guard guard(System().lock);
        for (auto& [id, state] : System().windows) {
            if (id != kDesktopId && IsTopLevel(*state)) found.push_back(state);
        }
    }
    // Windows never shown or raised share z 0; the stable sort keeps them in the table's order,
    // which is by handle and so by creation.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->z > b->z; });
    std::vector<HWND> result;
    for (auto& state : found) result.push_back(ToHandle(state->id));
    return result;
}

std::vector<HWND> GetChildWindows(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->children : std::vector<HWND>{};
}

std::u16string GetClassNameW(HWND hwnd) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    return state ? state->className : std::u16string();
}

std::vector<HWND> FindVisibleWindows(const std::u16string& caption) {
    std::vector<std::shared_ptr<WindowState>> found;
    {
        std::lock_guard guard(System().lock);
        for (auto& [id, state] : System().windows) {
            // The caption must match exactly. Each visible top-level window got a z of its own
            // when shown, so the plain sort below gives a definite order.
            if (id != kDesktopId && IsTopLevel(*state) && (state->style & WS_VISIBLE) &&
                state->text == caption) {
                found.push_back(state);
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a->z > b->z; });
    std::vector<HWND> result;
    for (auto& state : found) result.push_back(ToHandle(state->id));
    return result;
}

HICON LoadIconW(HMODULE module, DWORD id) {
    DWORD size = 0;
    const void* data = nullptr;
    if (module) {
        data = FindModuleResource(module, RT_ICON, id, 0, &size);
    } else if ((data = SystemIconPixels(id))) {
        size = kSystemIconBytes;
    }
    if (!data) return nullptr;
    // The handle is the address of the picture itself, so loading the same picture again gives the
    // same handle. Nothing is copied: the data must stay in place while the icon is in use.
    HICON icon = reinterpret_cast<HICON>(const_cast<void*>(data));
    std::lock_guard guard(System().lock);
    System().icons[icon] = {id, size};
    return icon;
}

DWORD IconId(HICON icon) {
    std::lock_guard guard(System().lock);
    auto it = System().icons.find(icon);
    return it == System().icons.end() ? 0 : it->second.first;
}

bool IconImage(HICON icon, const void** data, DWORD* size) {
    std::lock_guard guard(System().lock);
    auto it = System().icons.find(icon);
    // The handle is looked up but not read through, so an unknown one simply gives false.
    if (it == System().icons.end()) return false;
    if (data) *data = icon;
    if (size) *size = it->second.second;
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state || !rect) return false;
    // A window 200 wide with frames of 3 on both sides has a client width of 194; a frame wider
    // than the window gives 0, not a negative size.
    const RECT& r = state->rect;
    const RECT& f = state->frame;
    *rect = {0, 0, std::max<LONG>(0, r.right - r.left - f.left - f.right),
             std::max<LONG>(0, r.bottom - r.top - f.top - f.bottom)};
    return true;
}

bool SetWindowHandler(HWND hwnd, WindowHandler* handler) {
    std::lock_guard guard(System().lock);
    auto state = FindLocked(hwnd);
    if (!state) return false;
    // Takes effect with the next message; one already being handled finishes in the old handler,
    // which must live until then. With null, CallWindow turns to DefWindowProcW.
    state->handler = handler;
    return true;
}
