/*
 * Builds events and threads on eventfd descriptors and waits on them with poll. An event is
 * signalled while its counter is above zero; a thread's descriptor is written once, after its
 * procedure returns, and is never read back, so a finished thread stays signalled. Thread object
 * and running thread share one State through a shared_ptr, which lets either outlive the other.
 * Waiting only polls and consumes nothing, so several waiters can see the same signal.
 */
#include "platform/sync/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<int> eventFaults{0};
std::atomic<int> threadFaults{0};
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

// Uses up one injected failure. A failed exchange reloads n, so racing callers cannot take the
// count below zero: after a count of 2, exactly two creations fail and the third goes ahead.
bool TakeFault(std::atomic<int>& faults) {
    int n = faults.load();
    while (n > 0) {
        if (faults.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

bool SignalFd(int fd) {
    std::uint64_t one = 1;
    for (;;) {
        if (write(fd, &one, sizeof one) == sizeof one) return true;
        if (errno != EINTR) return false;
    }
}

bool FdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

}  // namespace

// --- Event ----------------------------------------------------------------

std::unique_ptr<Event> Event::Create(bool initiallySet) {
    if (TakeFault(eventFaults)) return nullptr;
    int fd = eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Event>(new (std::nothrow) Event(fd));
}

Event::~Event() {
    close(fd_);
}

bool Event::Set() {
    // A counter above 1 after concurrent Sets is harmless: Reset drains it.
    return IsSet() || SignalFd(fd_);
}

// One read takes the whole counter back to zero, whatever its value. On an event that is not set,
// the non-blocking descriptor gives EAGAIN, which counts as success; a blocking one would hang
// here.
bool Event::Reset() {
    std::uint64_t value = 0;
    while (read(fd_, &value, sizeof value) < 0) {
        if (errno == EAGAIN) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

bool Event::IsSet() const {
    return FdReadable(fd_);
}

// --- Thread ---------------------------------------------------------------

struct Thread::State {
    int endFd = -1;
    DWORD id = 0;
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::mutex lock;
    std::condition_variable gate;
    bool released = false;
    // Set only by ~Thread, together with released, to let a held thread leave without running its
    // procedure.
    bool abandoned = false;
    std::thread thread;
    ~State() {
        if (endFd >= 0) close(endFd);
    }
};

std::unique_ptr<Thread> Thread::Create(Procedure procedure, bool suspended) {
    if (TakeFault(threadFaults)) return nullptr;
    auto state = std::make_shared<State>();
    state->endFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->endFd < 0) return nullptr;
    state->id = nextThreadId.fetch_add(1);
    state->released = !suspended;
    try {
        // The lambda owns a reference to State, so the descriptor and exit code stay valid for a
        // thread whose Thread object is already gone.
        state->thread = std::thread([state, procedure = std::move(procedure)] {
            currentThreadId = state->id;
            {
                std::unique_lock guard(state->lock);
                state->gate.wait(guard, [&] { return state->released; });
                if (state->abandoned) return;
            }
            DWORD code = procedure();
            // The code is stored before the signal, so a waiter woken by the descriptor never
            // reads STILL_ACTIVE from a procedure that has returned.
            state->exitCode.store(code);
            SignalFd(state->endFd);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return std::unique_ptr<Thread>(new (std::nothrow) Thread(state));
}

// Must not block on a running procedure, yet State's std::thread has to be joined or detached
// before it is destroyed, or the process terminates. A held thread is let go as abandoned and
// joined, since it exits at once; one that has signalled its end is joined too. A running thread
// is detached, as is one that destroys its own Thread object, because a thread cannot join itself.
Thread::~Thread() {
    if (!state_) return;
    {
        std::lock_guard guard(state_->lock);
        if (!state_->released) {
            state_->released = true;
            state_->abandoned = true;
        }
    }
    state_->gate.notify_all();
    bool finished = state_->abandoned || FdReadable(state_->endFd);
    if (state_->thread.get_id() == std::this_thread::get_id() || !finished) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

bool Thread::Resume() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->abandoned) return false;
        state_->released = true;
    }
    state_->gate.notify_all();
    return true;
}

DWORD Thread::Id() const {
    return state_->id;
}

bool Thread::GetExitCode(DWORD* code) const {
    if (!code) return false;
    *code = state_->exitCode.load();
    return true;
}

int Thread::WaitFd() const {
    return state_->endFd;
}

// --- Waiting --------------------------------------------------------------

DWORD WaitForMultipleObjects(std::span<const Waitable* const> objects, DWORD milliseconds) {
    if (objects.empty()) return WAIT_FAILED;
    std::vector<pollfd> fds;
    for (const Waitable* object : objects) {
        if (!object) return WAIT_FAILED;
        fds.push_back(pollfd{object->WaitFd(), POLLIN, 0});
    }
    using Clock = std::chrono::steady_clock;
    // The end time is fixed once, so a poll interrupted by a signal resumes with the time left
    // rather than the full time-out.
    auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = -1;
        if (milliseconds != INFINITE) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WAIT_FAILED;
        if (n == 0) return WAIT_TIMEOUT;
        // Scanning upwards makes the lowest index win: with objects 1 and 2 both signalled, the
        // result is WAIT_OBJECT_0 + 1. A descriptor error met before that ends the wait as failed.
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) return WAIT_FAILED;
            if (fds[i].revents & POLLIN) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
    }
}

DWORD WaitForSingleObject(const Waitable& object, DWORD milliseconds) {
    const Waitable* one[] = {&object};
    return WaitForMultipleObjects(one, milliseconds);
}

DWORD GetCurrentThreadId() {
    // Threads not started by Thread::Create get their number on first asking, from the same
    // counter, so the two kinds do not collide.
    if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
    return currentThreadId;
}

void Sleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void FailEventCreation(int count) {
    eventFaults.store(count);
}

void FailThreadCreation(int count) {
    threadFaults.store(count);
}
