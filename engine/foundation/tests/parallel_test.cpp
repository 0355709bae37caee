#include "foundation/parallel.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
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

}  // namespace
}  // namespace limnova
