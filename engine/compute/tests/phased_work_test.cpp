// The team that shares a reach step's per-cell passes: every block of every
// phase runs exactly once, while its phase is open, and the driver's serial
// work between phases sees every block of the phase before done; for teams of
// the size planned, smaller and larger, and one thread alone.
#include "compute/phased_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace limnova {
namespace {

struct Case {
    std::int32_t phases, blocks, planned, team;
};

class PhasedWorkCases : public ::testing::TestWithParam<Case> {};

TEST_P(PhasedWorkCases, EveryBlockOnceWhileItsPhaseIsOpen) {
    const Case c = GetParam();
    PhasedWork work(c.blocks, c.planned);
    const auto at = [&](std::int32_t p, std::int32_t b) {
        return static_cast<std::size_t>(p) * static_cast<std::size_t>(c.blocks) + static_cast<std::size_t>(b);
    };
    std::vector<std::atomic<int>> runs(at(c.phases, 0));
    std::atomic<std::int32_t> open{-1};
    std::atomic<int> misplaced{0};
    std::vector<std::thread> team;
    for (std::int32_t t = 1; t < c.team; ++t) team.emplace_back([&work, t] { work.serve(t); });
    work.drive([&] {
        for (std::int32_t p = 0; p < c.phases; ++p) {
            // The serial work between phases: the last phase complete, nothing of the next begun.
            for (std::int32_t b = 0; b < c.blocks; ++b) {
                if (p > 0 && runs[at(p - 1, b)].load() != 1) ++misplaced;
                if (runs[at(p, b)].load() != 0) ++misplaced;
            }
            open = p;
            work.phase([&, p](std::int32_t b) {
                if (open.load() != p) ++misplaced;
                ++runs[at(p, b)];
            });
        }
    });
    for (std::thread& t : team) t.join();
    EXPECT_EQ(misplaced.load(), 0);
    for (std::int32_t p = 0; p < c.phases; ++p)
        for (std::int32_t b = 0; b < c.blocks; ++b) EXPECT_EQ(runs[at(p, b)].load(), 1) << "phase " << p << " block " << b;
}

INSTANTIATE_TEST_SUITE_P(Teams, PhasedWorkCases,
                         ::testing::Values(Case{40, 32, 8, 8},  // the planned team
                                           Case{25, 10, 4, 2},  // fewer threads come than planned
                                           Case{25, 3, 2, 7},   // more threads than runs of blocks
                                           Case{20, 1, 1, 3},   // one block a phase
                                           Case{10, 5, 1, 1}),  // the driver alone
                         [](const ::testing::TestParamInfo<Case>& param) {
                             const Case& c = param.param;
                             return "blocks" + std::to_string(c.blocks) + "_planned" + std::to_string(c.planned) +
                                    "_team" + std::to_string(c.team);
                         });

}  // namespace
}  // namespace limnova
