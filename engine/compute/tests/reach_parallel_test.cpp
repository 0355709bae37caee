// Results are bitwise identical for every thread count: a network large
// enough for the parallel regions (first and second order, dispersion, instantaneous
// flows changing in time and along the reaches, a local inflow, a distributed
// injection) run with 1, 2, 3, 4 and 8 threads, counts that share the
// reaches' blocks of cells evenly and unevenly.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "compute/reach_volumes.h"
#include "foundation/parallel.h"
#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::kInflowBc;
using testing::kOutletBc;
using testing::link_bc;
using testing::local_bc;

class ReachThreads : public testing::ReachTest {
protected:
    // Face flows of reach r at host level time t: growing along the reach.
    static std::vector<double> flows(std::int32_t cells, double base, double t) {
        std::vector<double> q(static_cast<std::size_t>(cells) + 1);
        for (std::int32_t f = 1; f < cells; ++f)
            q[static_cast<std::size_t>(f - 1)] = base * (1.0 + 0.2 * std::sin(0.001 * f + t)) + 0.01 * f / cells;
        q[static_cast<std::size_t>(cells - 1)] = base * (1.0 + 0.2 * std::sin(t));  // inflow face
        q[static_cast<std::size_t>(cells)] = base * (1.0 + 0.2 * std::sin(0.001 * cells + t)) + 0.01;
        return q;
    }

    std::vector<double> run_network(std::int32_t threads, std::int32_t order) {
        vars = Model();
        ReachTest::SetUp();
        vars.num_threads = threads;
        // Every region takes the threads asked for, whatever its size and however busy the machine.
        vars.adaptive_threads = false;
        vars.flow_compute_type = 2;
        vars.solution_order = order;
        vars.hydro_dt = 2400.0;
        vars.wq_dt = 600.0;
        vars.wq_steps_per_hydro_step = 4;
        const std::int32_t n1 = 30000, n2 = 20000;
        build_chain({{n1, 50.0}, {n2, 40.0}}, true);
        use_constituents({301, 302, 303});
        testing::declare_mass_injections({7});
        testing::inject_in_reach(7, 3, true, 1);
        testing::set_injected_load(7, 302, 4.0);
        testing::list_mass_injections();
        for (std::int32_t r = 1; r <= 2; ++r)
            for (double& d : sd(r).reach_dispersion_coef) d = 5.0;
        auto levels = [&](double t) {
            for (std::int32_t r = 1; r <= 2; ++r) {
                const std::int32_t cells = sd(r).nof_cells;
                std::vector<double> q = flows(cells, r == 1 ? 20.0 : 0.0, t);
                if (r == 2) {
                    // Reach 2 takes reach 1's outflow and the local inflow.
                    const std::vector<double> q1 = flows(n1, 20.0, t);
                    q = flows(cells, q1[static_cast<std::size_t>(n1)] + 5.0, 0.0);
                    q[static_cast<std::size_t>(cells - 1)] = q1[static_cast<std::size_t>(n1)] + 5.0;
                }
                const auto nf = static_cast<std::size_t>(cells + 1);
                const std::int32_t target = sd(r).hydro_host_1 == &vars.hydro_1(sd_index(r)) ? 1 : 2;
                set_level(r, target, q, std::vector<double>(nf, 30.0), std::vector<double>(nf, 6.0));
                std::swap(sd(r).hydro_host_1, sd(r).hydro_host_2);
                T_RESULT res;
                COMPUTE_CELL_VOLUMES_REACH(sd_index(r), res);
                EXPECT_EQ(res.flag, 0) << res.text();
            }
            const double inflow = flows(n1, 20.0, t)[static_cast<std::size_t>(n1 - 1)];
            bc(kInflowBc).flow_host_1 = bc(kInflowBc).flow_host_2;
            bc(kInflowBc).flow_host_2 = inflow;
            bc(local_bc(1)).flow_host_1 = bc(local_bc(1)).flow_host_2;
            bc(local_bc(1)).flow_host_2 = 5.0;
        };
        levels(0.0);
        levels(0.0);
        init_volumes();
        for (std::int32_t j = 1; j <= 3; ++j) {
            bc(kInflowBc).conc(j).value = 1.0 + j;
            bc(local_bc(1)).conc(j).value = 10.0 * j;
            for (std::int32_t r = 1; r <= 2; ++r) {
                std::vector<double> c(static_cast<std::size_t>(sd(r).nof_cells));
                for (std::size_t k = 0; k < c.size(); ++k)
                    c[k] = 5.0 + 4.0 * std::sin(0.01 * static_cast<double>(k) * j);
                set_column(r, j, c);
            }
        }
        for (std::int32_t n = 0; n < 8; ++n) {
            if (n > 0 && n % 4 == 0) levels(0.5 * n);
            const T_RESULT r = step(n);
            EXPECT_EQ(r.flag, 0) << r.text();
        }
        std::vector<double> all;
        auto add = [&](const double* p, std::size_t n) { all.insert(all.end(), p, p + n); };
        for (std::int32_t r = 1; r <= 2; ++r) {
            const T_WQ_SUBDOMAIN& s = sd(r);
            add(s.c_new.data(), s.c_new.count());
            add(s.c_old.data(), s.c_old.count());
            for (const T_HYDRO* h : {s.hydro_old, s.hydro_new, s.hydro_host_1, s.hydro_host_2})
                add(h->volume.data(), static_cast<std::size_t>(h->volume.size()));
        }
        for (const T_JUNCTION& j : vars.junction) {
            add(j.c.data(), static_cast<std::size_t>(j.c.size()));
            add(j.c_sub.data(), j.c_sub.count());
        }
        for (const std::int32_t id : {link_bc(1), kOutletBc}) {
            add(bc(id).c.data(), static_cast<std::size_t>(bc(id).c.size()));
            add(bc(id).c_sub.data(), bc(id).c_sub.count());
        }
        add(vars.total_influx.data(), static_cast<std::size_t>(vars.total_influx.size()));
        add(vars.total_outflux.data(), static_cast<std::size_t>(vars.total_outflux.size()));
        return all;
    }
};

TEST_F(ReachThreads, ResultsAreBitwiseIdenticalForEveryThreadCount) {
    for (const std::int32_t order : {1, 2}) {
        const std::vector<double> one = run_network(1, order);
        EXPECT_GE(log_lines_with("Computing reach: Reach 1, Number of substeps").size(), 8u);
        for (const double v : one) ASSERT_TRUE(std::isfinite(v));
        for (const std::int32_t threads : {2, 3, 4, 8}) {
            const std::vector<double> other = run_network(threads, order);
            ASSERT_EQ(other.size(), one.size());
            EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(double)), 0)
                << "order " << order << ", " << threads << " threads";
        }
    }
}

// One long reach stepped on `threads` threads: its flows `q` at both host
// levels (area 30, width 6), volumes from the face areas when `from_areas`.
// The step's result and the reach's concentrations and volumes.
struct LongReachStep {
    T_RESULT result;
    std::vector<double> values;
};

class LongReachThreads : public testing::ReachTest {
protected:
    LongReachStep run(std::int32_t threads, const std::vector<double>& q, bool from_areas) {
        vars = Model();
        ReachTest::SetUp();
        vars.num_threads = threads;
        vars.adaptive_threads = false;
        vars.solution_order = 2;
        build_chain({{static_cast<std::int32_t>(q.size()) - 1, 40.0}});
        use_constituents({301, 302});
        for (double& d : sd(1).reach_dispersion_coef) d = 5.0;
        const auto nf = q.size();
        for (std::int32_t target : {1, 2}) set_level(1, target, q, std::vector<double>(nf, 30.0), std::vector<double>(nf, 6.0));
        set_boundary_flow(kInflowBc, q[nf - 2]);  // the inflow face
        init_volumes();
        vars.conservation_type = from_areas ? 2 : 1;
        for (std::int32_t j = 1; j <= 2; ++j) {
            std::vector<double> c(static_cast<std::size_t>(sd(1).nof_cells));
            for (std::size_t k = 0; k < c.size(); ++k) c[k] = 3.0 + std::cos(0.003 * static_cast<double>(k) * j);
            set_column(1, j, c);
        }
        LongReachStep out;
        out.result = step(0);
        const T_WQ_SUBDOMAIN& s = sd(1);
        out.values.assign(s.c_new.data(), s.c_new.data() + s.c_new.count());
        out.values.insert(out.values.end(), s.hydro_new->volume.data(), s.hydro_new->volume.data() + s.nof_cells);
        return out;
    }
};

// The step's set-up shared out in blocks decides as on one thread: a flow
// that is not a number far from the first block fails the step with the same
// lines, and volumes from the face areas give the same results.
TEST_F(LongReachThreads, SetUpInBlocksDecidesAsOnOneThread) {
    const std::int32_t cells = 30000;
    std::vector<double> q(static_cast<std::size_t>(cells) + 1, 20.0);
    for (std::size_t f = 0; f < q.size(); ++f) q[f] += 0.5 * std::sin(0.01 * static_cast<double>(f));
    std::vector<double> broken = q;
    broken[20000] = std::nan("");
    for (const std::int32_t threads : {1, 3}) {
        const LongReachStep failed = run(threads, broken, false);
        EXPECT_EQ(failed.result.text(), "RIDizava error: Computing reach: Reach 1") << threads << " threads";
        EXPECT_NE(log_text().find("Error: Number of substeps < 0\nWQ Subdomain: Reach 1\nMax CFL: NaN\n"),
                  std::string::npos)
            << threads << " threads";
    }
    const LongReachStep one = run(1, q, true);
    ASSERT_EQ(one.result.flag, 0) << one.result.text();
    const LongReachStep three = run(3, q, true);
    ASSERT_EQ(three.values.size(), one.values.size());
    EXPECT_EQ(std::memcmp(three.values.data(), one.values.data(), one.values.size() * sizeof(double)), 0);
}

// A loop shares out only what repays waking a thread (16,384 values a
// thread), and no more threads than the machine has free; with the
// adaptation off it takes the threads asked for.
TEST(ReachLoopThreads, ThreadsFollowTheWorkAndTheFreeProcessors) {
    vars = Model();
    vars.num_threads = 8;
    struct Case {
        bool adaptive;
        std::int64_t work;
        int least, most;
    };
    for (const Case& c : {Case{false, 16383, 1, 1}, Case{false, 16384, 8, 8}, Case{true, 16383, 1, 1},
                          Case{true, 2 * 16384 - 1, 1, 1}, Case{true, 3 * 16384 + 5, 1, 3},
                          Case{true, std::int64_t{1} << 40, 1, 8}}) {
        vars.adaptive_threads = c.adaptive;
        const int threads = reach_loop_threads(c.work);
        EXPECT_GE(threads, c.least) << c.work;
        EXPECT_LE(threads, c.most) << c.work;
    }
    EXPECT_GE(free_processors(), 1);
    EXPECT_LE(free_processors(), omp_get_num_procs());
    vars = Model();
}

}  // namespace
}  // namespace limnova
