#include "foundation/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/model.h"

namespace limnova {
namespace {

// The count kept in the model holds for loops started from any thread,
// not only from the thread that set it.
TEST(ParallelLoops, ThreadCountHoldsAcrossHostThreads) {
    vars = Model();
    std::thread setter([] { vars.num_threads = 3; });
    setter.join();
    std::atomic<int> seen{0};
    std::vector<int> hits(1000, 0);
    std::thread worker([&] {
        parallel_for(1, 1000, [&](std::int32_t i) {
            hits[static_cast<std::size_t>(i - 1)] += 1;
            seen = omp_get_num_threads();
        });
    });
    worker.join();
    EXPECT_EQ(seen.load(), 3);
    for (int h : hits) ASSERT_EQ(h, 1);
    vars = Model();
}

// Idle engine threads sleep: unless the user chose a wait policy or a spin
// count, the process runs with OMP_WAIT_POLICY=passive, set before the
// OpenMP run time read its settings. A user's own choice stands (the test
// runs a second time with OMP_WAIT_POLICY=active).
TEST(ParallelLoops, IdleThreadsSleepUnlessTheUserChoseOtherwise) {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    const char* expected = std::getenv("EXPECTED_WAIT_POLICY");
    if (engine_threads_sleep_when_idle()) {
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(std::string(policy), "passive");
    } else {
        EXPECT_TRUE(policy != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr);
    }
    if (expected != nullptr) {
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(std::string(policy), expected);
        EXPECT_FALSE(engine_threads_sleep_when_idle());
    }
}

}  // namespace
}  // namespace limnova
