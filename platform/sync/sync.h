// Synchronisation objects of the platform: manual-reset events, threads that
// start suspended and report an exit code, and waits on one or several of
// them with a time-out.
//
// Every waitable object is backed by a file descriptor that polls readable
// while the object is signalled (an eventfd for events and threads, an
// inotify descriptor for change notifications), so a wait on several objects
// is one poll(2) and a waiting thread uses no processor time at all.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>

#include "platform/win_types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD STILL_ACTIVE = 259;

// Something a thread can wait for.
class Waitable {
  public:
    virtual ~Waitable() = default;
    // A descriptor that polls readable while the object is signalled.
    virtual int WaitFd() const = 0;
};

// A manual-reset event: it stays signalled from Set until Reset.
class Event : public Waitable {
  public:
    // Null when the descriptor cannot be had (or a test injected the fault).
    static std::unique_ptr<Event> Create(bool initiallySet = false);
    ~Event() override;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool Set();
    bool Reset();
    bool IsSet() const;
    int WaitFd() const override { return fd_; }

  private:
    explicit Event(int fd) : fd_(fd) {}
    int fd_;
};

// A thread running one procedure. It is signalled once the procedure has
// returned; its exit code is STILL_ACTIVE until then.
class Thread : public Waitable {
  public:
    using Procedure = std::function<DWORD()>;
    // Starts the thread, held before its procedure until Resume when
    // `suspended`. Null when the thread cannot be created.
    static std::unique_ptr<Thread> Create(Procedure procedure, bool suspended);
    // A thread that was never resumed is released without running its
    // procedure; a running one is left to finish on its own.
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Resume();
    DWORD Id() const;
    bool GetExitCode(DWORD* code) const;
    int WaitFd() const override;

    struct State;

  private:
    explicit Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Waits until one of `objects` is signalled: WAIT_OBJECT_0 + its index (the
// lowest signalled index), WAIT_TIMEOUT, or WAIT_FAILED.
DWORD WaitForMultipleObjects(std::span<const Waitable* const> objects, DWORD milliseconds);
DWORD WaitForSingleObject(const Waitable& object, DWORD milliseconds);

// The platform's identifier of the calling thread (never 0).
DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);

// Fault injection for tests: the next `count` creations fail.
void FailEventCreation(int count);
void FailThreadCreation(int count);
