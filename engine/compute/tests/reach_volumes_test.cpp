// Cell volumes from the face flows, the going-dry failure, and reach mass
// conservation when volumes change.
#include <sstream>

#include "reach_test_support.h"

namespace limnova {
namespace {

using testing::kInflowBc;
using testing::kOutletBc;

class ReachVolumes : public testing::ReachTest {
protected:
    // The host's update of one reach the way the reach hydro update does it:
    // the newest level replaces the older one, then the volumes follow.
    T_RESULT host_update(std::int32_t r, const std::vector<double>& q, double a, double w) {
        T_WQ_SUBDOMAIN& s = sd(r);
        const auto n = static_cast<std::size_t>(s.nof_faces);
        const std::int32_t target = s.hydro_host_1 == &vars.hydro_1(sd_index(r)) ? 1 : 2;
        set_level(r, target, q, std::vector<double>(n, a), std::vector<double>(n, w));
        std::swap(s.hydro_host_1, s.hydro_host_2);
        T_RESULT res;
        COMPUTE_CELL_VOLUMES_REACH(sd_index(r), res);
        return res;
    }
};

// The initial volumes' log: a cell's volume is the mean area of its first two
// faces times its length (five decimals); a negative one lists every cell's
// length and mean area and fails. Face 1 is internal, face 2 the inflow face,
// face 3 the outflow face; cells 10 long.
TEST_F(ReachVolumes, InitialVolumesAndTheirLog) {
    struct Case {
        double inflow_area;
        std::vector<std::string> lines;  // from "  Subdomain: Reach 1" on
        std::int32_t flag;
    };
    const Case cases[] = {
        {10.0, {"  Subdomain: Reach 1", "    Cell, volume 1, 150.00000", "    Cell, volume 2, 250.00000"}, 0},
        {-40.0,
         {"  Subdomain: Reach 1", "    Cell, volume 1, -100.00000", "    Cell, volume 2, 250.00000",
          "Error: Cell volume less than zero in subdomain Reach 1", "Stopping compute", "Cell 1",
          "Length, XS area 10.000 -10.000", "Cell 2", "Length, XS area 10.000 25.000"},
         1},
    };
    for (const Case& c : cases) {
        vars = Model();
        SetUp();
        build_chain({{2, 10.0}});
        use_constituents({301});
        const std::vector<double> q(3, 1.0), a{20.0, c.inflow_area, 30.0}, w(3, 5.0);
        set_level(1, 1, q, a, w);
        set_level(1, 2, q, a, w);
        T_RESULT r;
        init_cell_volumes(r);
        EXPECT_EQ(r.flag, c.flag) << r.text();
        EXPECT_EQ(vars.initial_volumes_set, c.flag == 0);
        const std::string log = log_text();
        const std::size_t at = log.rfind("  Subdomain: Reach 1");
        ASSERT_NE(at, std::string::npos);
        std::vector<std::string> lines;
        std::istringstream in(log.substr(at));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        if (c.flag == 0) {
            EXPECT_EQ(vars.hydro_4(sd_index(1)).volume(2), 250.0);
            EXPECT_EQ(vars.hydro_hold(sd_index(1), 7).volume(1), 150.0);
        }
    }
}

TEST_F(ReachVolumes, VolumesFollowTheFaceFlowsOverTheHydrologicStep) {
    vars.hydro_dt = 100.0;
    build_chain({{3, 10.0}});
    use_constituents({301});
    // Faces: 1, 2 internal; 3 inflow; 4 outflow.
    set_level(1, 1, {1.0, 2.0, 3.0, 4.0}, {5, 5, 5, 5}, {2, 2, 2, 2});
    set_level(1, 2, {3.0, 6.0, 5.0, 2.0}, {5, 5, 5, 5}, {2, 2, 2, 2});
    vars.hydro_1(1).volume(1) = 1000.0;
    vars.hydro_1(1).volume(2) = 2000.0;
    vars.hydro_1(1).volume(3) = 3000.0;
    T_RESULT r;
    vars.flow_compute_type = 1;  // the second level's flows
    COMPUTE_CELL_VOLUMES_REACH(1, r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(vars.hydro_2(1).volume(1), 1000.0 + 100.0 * (5.0 - 3.0));
    EXPECT_EQ(vars.hydro_2(1).volume(2), 2000.0 + 100.0 * (3.0 - 6.0));
    EXPECT_EQ(vars.hydro_2(1).volume(3), 3000.0 + 100.0 * (6.0 - 2.0));
    vars.flow_compute_type = 2;  // the mean of both levels
    COMPUTE_CELL_VOLUMES_REACH(1, r);
    EXPECT_EQ(vars.hydro_2(1).volume(1), 1000.0 + 100.0 * (4.0 - 2.0));
    EXPECT_EQ(vars.hydro_2(1).volume(3), 3000.0 + 100.0 * (4.0 - 3.0));
}

TEST_F(ReachVolumes, ANegativeVolumeFailsOnceTheInitialVolumesAreSet) {
    vars.hydro_dt = 100.0;
    build_chain({{2, 10.0}});
    use_constituents({301});
    set_uniform_hydro(1, 1.0, 5.0, 2.0);
    // Before the initial volumes: stored without a word.
    T_RESULT r = host_update(1, {50.0, 0.0, 0.0}, 5.0, 2.0);
    EXPECT_EQ(r.flag, 0);
    EXPECT_LT(sd(1).hydro_host_2->volume(1), 0.0);
    set_uniform_hydro(1, 1.0, 5.0, 2.0);
    init_volumes();  // 50 each
    r = host_update(1, {1.0, 1.5, 1.0}, 5.0, 2.0);
    EXPECT_EQ(r.flag, 0);
    r = host_update(1, {4.0, 0.0, 0.0}, 5.0, 2.0);
    EXPECT_EQ(r.text(), "RIDizava error: Cells in reach Reach 1 going dry, 2024-01-01, 00:00");
    const std::string log = log_text();
    EXPECT_NE(log.find("Error: Cell volume less than zero in subdomain Reach 1\nStopping compute\n" +
                       fixed_text("Cells in reach Reach 1 going dry, 2024-01-01, 00:00", 400) + "\n"),
              std::string::npos);
    EXPECT_EQ(log_lines_with("Face flow ").size(), 3u);
    EXPECT_EQ(log_lines_with("Cell vols ").size(), 2u);
    EXPECT_EQ(log_lines_with("Cell vols 1, 100.000, -300.000").size(), 1u);
    EXPECT_LT(sd(1).hydro_host_2->volume(1), 0.0) << "nothing is rolled back";
}

// With instantaneous flows the working levels' volumes are not interpolated;
// the reach step keeps them current, so the mass in the reach changes exactly
// by what crosses its ends while its volumes change.
TEST_F(ReachVolumes, MassIsConservedWhileVolumesChangeWithInstantaneousFlows) {
    vars.flow_compute_type = 2;
    vars.hydro_dt = 600.0;
    vars.wq_dt = 150.0;
    vars.wq_steps_per_hydro_step = 4;
    vars.solution_order = 2;
    build_chain({{6, 100.0}});
    use_constituents({301});
    for (double& d : sd(1).reach_dispersion_coef) d = 1.0;
    // Faces 1..5 internal, 6 inflow, 7 outflow: the reach fills.
    const std::vector<double> q{7.0, 6.5, 6.0, 5.5, 5.0, 8.0, 4.0};
    for (std::int32_t target : {1, 2})
        set_level(1, target, q, std::vector<double>(7, 20.0), std::vector<double>(7, 4.0));
    set_boundary_flow(kInflowBc, 8.0);
    bc(kInflowBc).conc(1).value = 2.0;
    init_volumes();
    // The host sends its end level again: its volumes now follow the flows.
    set_level(1, sd(1).hydro_host_2 == &vars.hydro_1(1) ? 1 : 2, q, std::vector<double>(7, 20.0),
              std::vector<double>(7, 4.0));
    T_RESULT update;
    COMPUTE_CELL_VOLUMES_REACH(1, update);
    ASSERT_EQ(update.flag, 0);
    set_column(1, 1, {1.0, 4.0, 0.5, 3.0, 2.0, 1.0});
    auto mass = [&]() {
        double m = 0.0;
        for (std::int32_t k = 1; k <= 6; ++k) m += sd(1).hydro_new->volume(k) * sd(1).c_new(k, 1);
        return m;
    };
    double before = 0.0;
    for (std::int32_t k = 1; k <= 6; ++k) before += 2000.0 * sd(1).c_new(k, 1);
    for (std::int32_t n = 0; n < 12; ++n) {
        if (n > 0 && n % 4 == 0) {
            ASSERT_EQ(host_update(1, q, 20.0, 4.0).flag, 0);
        }
        ASSERT_EQ(step(n).flag, 0);
        const double in = 8.0 * 150.0 * 2.0, out = 4.0 * 150.0 * bc(kOutletBc).c(1);
        const double now = mass();
        EXPECT_NEAR(now, before + in - out, 1e-10 * now) << "step " << n;
        before = now;
    }
    EXPECT_NEAR(sd(1).hydro_new->volume(1), 2000.0 + 12 * 150.0 * (8.0 - 7.0), 1e-9);
}

TEST_F(ReachVolumes, BadGeometryFailsCleanly) {
    build_chain({{3, 10.0}});
    use_constituents({301});
    set_uniform_hydro(1, 1.0, 5.0, 2.0);
    sd(1).cell_faces(2, 2) = 9;
    T_RESULT r;
    COMPUTE_CELL_VOLUMES_REACH(1, r);
    EXPECT_EQ(r.text(), "RIDizava error: Computing cell volumes: cell 2 names face 9 of 4");
    sd(1).cell_faces(2, 2) = 2;
    sd(1).face_cells(1, 2) = 4;
    COMPUTE_CELL_VOLUMES_REACH(1, r);
    EXPECT_EQ(r.text(), "RIDizava error: Computing cell volumes: face 1 names cell 4 of 3");
    sd(1).face_cells(1, 2) = 2;
    sd(1).hydro_host_1 = nullptr;
    COMPUTE_CELL_VOLUMES_REACH(1, r);
    EXPECT_EQ(r.text(), "RIDizava error: Computing cell volumes for reach Reach 1");
    T_RESULT none;
    COMPUTE_CELL_VOLUMES_REACH(5, none);
    EXPECT_EQ(none.text(), "RIDizava error: Computing cell volumes: subdomain index 5 names no subdomain");
}

}  // namespace
}  // namespace limnova
