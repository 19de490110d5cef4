#include "platform/system/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <vector>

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

// Jobs at work at the same time share the cores: a job takes a second core
// only where every job at work can have two.
TEST(UsableCores, JobsAtWorkShareTheCores) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 4) GTEST_SKIP() << "fewer than four cores";
    std::thread([&] {
        cpu_set_t four;
        CPU_ZERO(&four);
        for (int cpu = 0, taken = 0; taken < 4; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_SET(cpu, &four);
            ++taken;
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof four, &four), 0);
        const int expected[] = {4, 4, 2, 1, 1, 1};
        std::vector<std::unique_ptr<JobAtWorkScope>> jobs;
        for (int atWork = 0; atWork < 6; ++atWork) {
            EXPECT_EQ(CoresForEachJob(), expected[atWork]) << atWork << " jobs at work";
            jobs.push_back(std::make_unique<JobAtWorkScope>());
        }
        jobs.clear();
        EXPECT_EQ(CoresForEachJob(), 4);
    }).join();
}

}  // namespace
