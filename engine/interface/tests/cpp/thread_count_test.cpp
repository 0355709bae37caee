// The engine's thread count: a count within the run time's maximum is used
// as asked, anything else gives the maximum, whatever counts came before.
#include <gtest/gtest.h>
#include <omp.h>

#include "adapter.h"
#include "foundation/model.h"
#include "foundation/test_support/engine_test_support.h"

namespace limnova {
namespace {

using ThreadCount = testing::EngineTest;

TEST_F(ThreadCount, ALowerCountDoesNotCapLaterOnes) {
    // 0 asks for the maximum.
    T_RESULT first;
    set_num_threads(0, first);
    const int most = vars.num_threads;
    ASSERT_GE(most, 1);
    const int second = most >= 2 ? 2 : 1;
    struct Case {
        std::int32_t asked;
        int used;
    };
    const Case cases[] = {{1, 1}, {second, second}, {1, 1}, {0, most}, {1, 1}, {most, most}, {1, 1}, {most + 1, most},
                          {-3, most}};
    for (const Case& c : cases) {
        T_RESULT r;
        set_num_threads(c.asked, r);
        ASSERT_EQ(r.flag, 0) << c.asked;
        EXPECT_EQ(vars.num_threads, c.used) << "asked " << c.asked;
        EXPECT_EQ(omp_get_max_threads(), c.used) << "asked " << c.asked;
    }
}

}  // namespace
}  // namespace limnova
