#include "platform/system/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

// A process given fewer cores than the machine has (taskset) splits its work
// for those it has: the count follows the affinity of the calling thread.
TEST(UsableCores, FollowTheAffinityNotTheMachine) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&allowed));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    int seen = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) == 0) seen = UsableCores();
    }).join();
    EXPECT_EQ(seen, 1);
}

}  // namespace
