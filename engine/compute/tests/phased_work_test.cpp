// The phases of blocks that the reach step's threads share: every block of
// every phase runs exactly once, each phase's serial end runs once, after all
// of its blocks and before any block of the next phase, and an end that
// returns false stops the work; for teams of the size planned, smaller and
// larger.
#include "compute/phased_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace limnova {
namespace {

struct Case {
    std::int32_t phases, blocks, planned, team, stop_after;  // stop_after: the phase whose end returns false, or -1
};

class PhasedWorkCases : public ::testing::TestWithParam<Case> {};

TEST_P(PhasedWorkCases, EveryBlockOnceAndEachEndBetweenItsPhases) {
    const Case c = GetParam();
    PhasedWork work(c.phases, c.blocks, c.planned);
    const auto cells = static_cast<std::size_t>(c.phases) * static_cast<std::size_t>(c.blocks);
    std::vector<std::atomic<int>> runs(cells);
    std::vector<std::atomic<int>> ends(static_cast<std::size_t>(c.phases));
    std::atomic<int> misplaced{0};
    const auto block = [&](std::int32_t p, std::int32_t b) {
        // The previous phase has ended and this one has not.
        if ((p > 0 && ends[static_cast<std::size_t>(p - 1)].load() != 1) || ends[static_cast<std::size_t>(p)].load() != 0)
            ++misplaced;
        ++runs[static_cast<std::size_t>(p) * static_cast<std::size_t>(c.blocks) + static_cast<std::size_t>(b)];
    };
    const auto finish = [&](std::int32_t p) {
        for (std::int32_t b = 0; b < c.blocks; ++b)
            if (runs[static_cast<std::size_t>(p) * static_cast<std::size_t>(c.blocks) + static_cast<std::size_t>(b)] != 1)
                ++misplaced;
        ++ends[static_cast<std::size_t>(p)];
        return p != c.stop_after;
    };
    std::vector<std::thread> team;
    for (std::int32_t t = 0; t < c.team; ++t) team.emplace_back([&, t] { work.run(t, block, finish); });
    for (std::thread& t : team) t.join();
    EXPECT_EQ(misplaced.load(), 0);
    const std::int32_t last = c.stop_after >= 0 ? c.stop_after : c.phases - 1;
    for (std::int32_t p = 0; p < c.phases; ++p) {
        EXPECT_EQ(ends[static_cast<std::size_t>(p)].load(), p <= last ? 1 : 0) << "phase " << p;
        for (std::int32_t b = 0; b < c.blocks; ++b)
            EXPECT_EQ(runs[static_cast<std::size_t>(p) * static_cast<std::size_t>(c.blocks) + static_cast<std::size_t>(b)].load(),
                      p <= last ? 1 : 0)
                << "phase " << p << " block " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Teams, PhasedWorkCases,
                         ::testing::Values(Case{40, 32, 8, 8, -1},  // the planned team
                                           Case{25, 10, 4, 2, -1},  // fewer threads come than planned
                                           Case{25, 3, 2, 7, -1},   // more threads than runs of blocks
                                           Case{20, 1, 1, 3, -1},   // one block a phase
                                           Case{30, 9, 3, 3, 11},   // an end stops the work
                                           Case{10, 5, 1, 1, -1}),  // one thread alone
                         [](const ::testing::TestParamInfo<Case>& param) {
                             const Case& c = param.param;
                             return "blocks" + std::to_string(c.blocks) + "_planned" + std::to_string(c.planned) +
                                    "_team" + std::to_string(c.team) + (c.stop_after >= 0 ? "_stopped" : "");
                         });

}  // namespace
}  // namespace limnova
