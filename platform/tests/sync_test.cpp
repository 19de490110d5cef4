// Events, suspended threads and multi-object waits.
#include "platform/sync/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// Checks that events stay set until reset, that a wait on several objects reports the lowest
// signalled one, and that threads can be waited on like events. Threads are created suspended or
// running, and their exit code is read after the wait. The last test makes creation itself fail.
TEST(SyncEvent, ManualResetStaysSetUntilReset) {
    auto event = Event::Create();
    ASSERT_TRUE(event);
    EXPECT_EQ(WaitForSingleObject(*event, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(event->Set());
    EXPECT_TRUE(event->Set());
    EXPECT_EQ(WaitForSingleObject(*event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(*event, 0), WAIT_OBJECT_0) << "a wait must not consume it";
    EXPECT_TRUE(event->Reset());
    EXPECT_FALSE(event->IsSet());
    EXPECT_TRUE(event->Reset()) << "resetting a clear event is harmless";
}

TEST(SyncWait, ReportsLowestSignalledIndexOrTimeout) {
    auto a = Event::Create();
    auto b = Event::Create();
    const Waitable* both[] = {a.get(), b.get()};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(both, 50), WAIT_TIMEOUT);
    // Allows 5 ms less than the requested 50 for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    b->Set();
    EXPECT_EQ(WaitForMultipleObjects(both, INFINITE), WAIT_OBJECT_0 + 1);
    // Nothing has reset b, so both are set now and index 0 wins over index 1.
    a->Set();
    EXPECT_EQ(WaitForMultipleObjects(both, INFINITE), WAIT_OBJECT_0);
}

TEST(SyncThread, SuspendedThreadRunsOnlyAfterResumeAndKeepsItsExitCode) {
    std::atomic<bool> ran{false};
    auto thread = Thread::Create(
        [&] {
            ran = true;
            return DWORD{7};
        },
        true);
    ASSERT_TRUE(thread);
    EXPECT_NE(thread->Id(), 0u);
    EXPECT_NE(thread->Id(), GetCurrentThreadId());
    // Gives a thread that wrongly started at once the time to show itself.
    Sleep(30);
    EXPECT_FALSE(ran);
    DWORD code = 0;
    ASSERT_TRUE(thread->GetExitCode(&code));
    // Until the thread ends, the call succeeds but gives STILL_ACTIVE in place of an exit code.
    EXPECT_EQ(code, STILL_ACTIVE);
    ASSERT_TRUE(thread->Resume());
    EXPECT_EQ(WaitForSingleObject(*thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    thread->GetExitCode(&code);
    EXPECT_EQ(code, 7u);
}

TEST(SyncThread, ThreadWaitsOnItsStopEvent) {
    auto stop = Event::Create();
    auto thread = Thread::Create(
        [&] { return WaitForSingleObject(*stop, INFINITE) == WAIT_OBJECT_0 ? DWORD{0} : DWORD{1}; },
        false);
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(*thread, 50), WAIT_TIMEOUT);
    stop->Set();
    EXPECT_EQ(WaitForSingleObject(*thread, 5000), WAIT_OBJECT_0);
}

TEST(SyncThread, NeverResumedThreadIsReleasedWithoutRunning) {
    std::atomic<bool> ran{false};
    {
        auto thread = Thread::Create(
            [&] {
                ran = true;
                return DWORD{0};
            },
            true);
        // The thread is released at the end of this block without a Resume, so its function must
        // not run.
        ASSERT_TRUE(thread);
    }
    EXPECT_FALSE(ran);
}

TEST(SyncFaults, InjectedCreationFailuresReturnNull) {
    // The argument counts the failures to come: the first Create returns null and the second works
    // again.
    FailEventCreation(1);
    EXPECT_FALSE(Event::Create());
    EXPECT_TRUE(Event::Create());
    FailThreadCreation(1);
    EXPECT_FALSE(Thread::Create([] { return DWORD{0}; }, true));
}
