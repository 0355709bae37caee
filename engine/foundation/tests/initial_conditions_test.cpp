/*
 * Tests how initial concentrations are set: reach cells are interpolated linearly between the
 * boundary values at their ends, constituent 118 is floored, refused calls leave every array
 * untouched, reach dispersion coefficients are placed at cell faces, and reservoir layers take
 * values from elevation or depth profiles at their mid-elevations. The fixture builds the
 * subdomains, boundaries and constituents and then allocates the concentration arrays. Its stored
 * helper checks that a cell's value is the same in c_old, c_new and every save slot, so each check
 * also proves the setters write all the copies. Light-field allocation is tested at the end.
 */
#include "foundation/initial_conditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "foundation/concentration_arrays.h"
#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::ints;
using testing::reals;
using testing::to_vector;

// Reaches "Upper" (1: two cells of 5) and "Lower" (2: cells 1, 2, 1), a reach
// "Spring" (3: one cell) and the reservoir "Lake" (4: five layers with
// mid-elevations 70, 85, 95, 100, 105). Boundaries: 1 enters Upper, 2 leaves
// Upper, 3 leaves Lower, 4 enters Spring. Constituents 1 and 118.
class InitialConditions : public testing::EngineTest {
protected:
    // Allocation runs last, once the cell counts and constituents it sizes from are set. The
    // refusal test shows that cells added after this point are not held by the arrays.
    void SetUp() override {
        testing::EngineTest::SetUp();
        testing::make_subdomains(4);
        testing::name_subdomain(1, "Upper", 1, 2);
        testing::name_subdomain(2, "Lower", 1, 3);
        testing::name_subdomain(3, "Spring", 1, 1);
        testing::name_subdomain(4, "Lake", 2, 5);
        vars.wq_subdomain(1).length = reals({5.0, 5.0});
        vars.wq_subdomain(2).length = reals({1.0, 2.0, 1.0});
        vars.wq_subdomain(3).length = reals({3.0});
        testing::set_layers(4, 65.0, {10.0, 20.0, 0.0, 10.0, 0.0});
        T_WQ_SUBDOMAIN& lake = vars.wq_subdomain(4);
        lake.elevation_avg = reals({70.0, 85.0, 95.0, 100.0, 105.0});
        // Every reach starts with four -1 coefficients, so the dispersion test can tell which
        // entries an initialisation wrote and which it left.
        for (int i = 1; i <= 3; ++i) vars.wq_subdomain(i).reach_dispersion_coef = reals({-1, -1, -1, -1});
        vars.nof_boundaries = 4;
        vars.boundary_condition.create(4);
        const std::int32_t links[4][2] = {{-1, 1}, {1, -1}, {2, -1}, {-1, 3}};  // us, ds
        for (int b = 1; b <= 4; ++b) {
            vars.boundary_condition(b).us_elem_idx = links[b - 1][0];
            vars.boundary_condition(b).ds_elem_idx = links[b - 1][1];
        }
        testing::make_constituents({1, 118});
        // Method 1 is the one the reservoir profile tests use. Methods 2 and 3 are refused in the
        // failure cases.
        vars.ic_method_reservoir = 1;
        T_RESULT r;
        allocate_wq_concentration_arrays(r);
        ASSERT_EQ(r.flag, 0);
    }

    // The value of constituent c in cell k of subdomain sd, checked to be the
    // same in c_old, c_new and all seven save slots.
    static double stored(int sd, int k, int c) {
        const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
        const double v = s.c_old(k, c);
        EXPECT_EQ(s.c_new(k, c), v) << "cell " << k;
        for (int slot = 1; slot <= kSaveSlots; ++slot) EXPECT_EQ(s.c_hold(k, c, slot), v) << "slot " << slot;
        return v;
    }
    // Reads cells 1 to nof_cells through stored, so a wrong cell count fails the vector comparison
    // as well.
    static std::vector<double> column(int sd, int c) {
        std::vector<double> out;
        for (int k = 1; k <= vars.wq_subdomain(sd).nof_cells; ++k) out.push_back(stored(sd, k, c));
        return out;
    }
};

// Upper has a total length of 10 with cell mid-points at 2.5 and 7.5. Nothing enters it, so its
// upstream end is 0, and boundary 2 gives 10 downstream, which yields 2.5 and 7.5. Spring gets 6
// from boundary 4 entering it and 0 downstream, and its single cell takes (6 + 0) / 2 = 3.
TEST_F(InitialConditions, ReachesInterpolateBetweenTheirBoundaries) {
    T_RESULT r;
    // Boundary index -1 (an unknown id) is skipped; boundary 3 is listed twice,
    // the first entry wins.
    set_initial_concentration_reaches(1, ints({-1, 1, 2, 3, 3, 4}), reals({99, 0, 10, 8, 50, 6}), r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(column(1, 1), (std::vector<double>{2.5, 7.5}));
    // Lower: nothing enters (0 upstream), 8 leaves; mid-points 0.5, 2, 3.5 of 4.
    EXPECT_EQ(column(2, 1), (std::vector<double>{1.0, 4.0, 7.0}));
    EXPECT_EQ(column(3, 1), (std::vector<double>{3.0})) << "one cell: the mean of both ends";
    EXPECT_EQ(column(4, 1), (std::vector<double>(5, 0.0))) << "reservoirs are left alone";
    // The log starts with a blank heading line and lists only the three reaches, matching the
    // reservoir left at zero.
    EXPECT_EQ(log_text(),
              " \nSetting initial concentration for all reaches\nConstituent: C1\n"
              "  Reach: Upper\n    Upstream Val: 0.000\n    Downstream Val: 10.000\n"
              "  Reach: Lower\n    Upstream Val: 0.000\n    Downstream Val: 8.000\n"
              "  Reach: Spring\n    Upstream Val: 6.000\n    Downstream Val: 0.000\n");
}

TEST_F(InitialConditions, AReachWithoutLengthTakesTheMeanOfItsEnds) {
    // With a total length of 0 there is no position to interpolate at, so each cell takes the mean
    // of its ends, (0 + 8) / 2 = 4.
    vars.wq_subdomain(2).length = reals({0.0, 0.0, 0.0});
    T_RESULT r;
    set_initial_concentration_reaches(1, ints({3}), reals({8.0}), r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(column(2, 1), (std::vector<double>(3, 4.0)));
}

TEST_F(InitialConditions, Constituent118IsFlooredEverywhere) {
    T_RESULT r;
    // Constituent index 2 is constituent 118. Values 0 and -4 are raised to 0.001, and Spring,
    // which got no boundary value, is raised from 0 too.
    set_initial_concentration_reaches(2, ints({1, 2}), reals({0.0, -4.0}), r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(column(1, 2), (std::vector<double>{0.001, 0.001}));
    EXPECT_EQ(column(3, 2), (std::vector<double>{0.001}));
    // Profile values of 0 and 0.0005 in the reservoir are raised to the same floor.
    set_initial_concentration_reservoir(4, 2, reals({0.0, 200.0}), reals({0.0, 0.0005}), r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(column(4, 2), (std::vector<double>(5, 0.001)));
}

TEST_F(InitialConditions, RefusedReachCallsChangeNothing) {
    const struct {
        const char* what;
        std::int32_t cidx;
        Array1<std::int32_t> bcs;
        Array1<double> values;
        const char* text;
    } cases[] = {
        {"unknown constituent", 3, ints({1}), reals({1.0}), "Constituent index 3 does not exist"},
        {"lists of different lengths", 1, ints({1, 2}), reals({1.0}), "Initial reach values: 2 boundaries but 1 values"},
        {"value not finite", 1, ints({1}), reals({std::nan("")}), "Initial reach values: a value is not a finite number"},
    };
    for (const auto& c : cases) {
        T_RESULT r;
        set_initial_concentration_reaches(c.cidx, c.bcs, c.values, r);
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text) << c.what;
    }
    // A reach whose arrays do not hold the constituent (cells added later).
    vars.wq_subdomain(2).nof_cells = 4;
    vars.wq_subdomain(2).length = reals({1, 1, 1, 1});
    T_RESULT r;
    set_initial_concentration_reaches(1, ints({1}), reals({5.0}), r);
    EXPECT_EQ(r.text(), "RIDizava error: Concentration arrays of subdomain Lower do not hold constituent index 1 "
                        "for its cells");
    EXPECT_EQ(column(1, 1), (std::vector<double>{0.0, 0.0})) << "checked before anything is written";
}

// Worked faces: Upper's single face sits at 5 of 10, giving 2 + (6 - 2) * 0.5 = 4. Lower's faces
// sit at 1 and 3 of 4, giving 0 + 4 * 0.25 = 1 and 0 + 4 * 0.75 = 3. Entries with no face keep
// their -1.
TEST_F(InitialConditions, DispersionCoefficientsFollowTheReachLength) {
    const struct {
        int sd;
        double du, dd;
        std::vector<double> expected;
    } cases[] = {
        {1, 2.0, 6.0, {4.0, -1, -1, -1}},   // two equal cells: the mean at the middle face
        {2, 0.0, 4.0, {1.0, 3.0, -1, -1}},  // faces at 1/4 and 3/4 of the length
        {3, 5.0, 9.0, {-1, -1, -1, -1}},    // one cell: no coefficient
    };
    for (const auto& c : cases) {
        T_RESULT r;
        init_reach_dispersion_coefs(c.sd, c.du, c.dd, r);
        EXPECT_EQ(r.flag, 0);
        EXPECT_EQ(to_vector(vars.wq_subdomain(c.sd).reach_dispersion_coef), c.expected) << c.sd;
    }
    T_RESULT r;
    init_reach_dispersion_coefs(4, 1.0, 2.0, r);
    EXPECT_EQ(r.text(), "RIDizava error: Subdomain Lake has no dispersion coefficients for its 5 cells (not a reach "
                        "with its geometry set)");
    vars.wq_subdomain(1).length = reals({0.0, 0.0});
    init_reach_dispersion_coefs(1, 1.0, 2.0, r);
    EXPECT_EQ(r.text(), "RIDizava error: Reach Upper has a total length of 0.000: dispersion coefficients cannot be "
                        "placed along it");
    // The refused call leaves the coefficient from the earlier successful call in place.
    EXPECT_EQ(vars.wq_subdomain(1).reach_dispersion_coef(1), 4.0);
    init_reach_dispersion_coefs(0, 1.0, 2.0, r);
    EXPECT_EQ(r.text(), "RIDizava error: Reach dispersion coefficients requested for subdomain index 0, which does "
                        "not exist");
}

// Worked profile (80, 4) to (100, 8): the mid-elevation 70 lies below the first point and takes 4,
// 85 gives 4 + 4 * 5 / 20 = 5, 95 gives 7, and 100 and 105 take 8.
TEST_F(InitialConditions, ReservoirProfileAtTheLayerMidPoints) {
    T_RESULT r;
    set_initial_concentration_reservoir(4, 1, reals({80.0, 100.0}), reals({4.0, 8.0}), r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(column(4, 1), (std::vector<double>{4.0, 5.0, 7.0, 8.0, 8.0}));
    EXPECT_EQ(log_text(),
              " \nSetting initial concentration for reservoir: Lake\nConstituent: C1\nCell, Elev, Val\n"
              "1, 70.000, 4.000\n2, 85.000, 5.000\n3, 95.000, 7.000\n4, 100.000, 8.000\n5, 105.000, 8.000\n");
}

TEST_F(InitialConditions, ReservoirProfileFailures) {
    const struct {
        const char* what;
        std::int32_t method, sd;
        Array1<double> x, v;
        const char* text;
        bool padded_log;
    } cases[] = {
        {"Laplace", 2, 4, reals({80, 100}), reals({4, 8}), "Laplace interpolation for reservoirs not supported yet", true},
        {"other method", 3, 4, reals({80, 100}), reals({4, 8}), "Interpolation method for reservoirs not supported yet", true},
        {"no rows", 1, 4, reals({}), reals({}), "Initial profile for reservoir Lake has 0 elevations and 0 values", false},
        {"lengths differ", 1, 4, reals({80, 100}), reals({4}), "Initial profile for reservoir Lake has 2 elevations and 1 values", false},
        {"NaN elevation", 1, 4, reals({std::nan(""), 100}), reals({4, 8}), "Initial profile for reservoir Lake holds a value that is not a finite number", false},
        {"a reach", 1, 1, reals({80, 100}), reals({4, 8}), "Subdomain Upper has no layer elevations (not a reservoir with its tables set)", false},
        {"unknown subdomain", 1, 5, reals({80, 100}), reals({4, 8}), "Initial profile given for subdomain index 5, which does not exist", false},
    };
    for (const auto& c : cases) {
        // Each case rebuilds the fixture and tears it down again, so every call starts from
        // freshly allocated, zeroed arrays.
        SetUp();
        vars.ic_method_reservoir = c.method;
        T_RESULT r;
        set_initial_concentration_reservoir(c.sd, 1, c.x, c.v, r);
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text) << c.what;
        EXPECT_EQ(column(4, 1), (std::vector<double>(5, 0.0))) << c.what;
        // For the two unsupported methods the log line is padded to kLongTextLength, while the
        // other refusals log their text unpadded.
        const std::string line = c.padded_log ? fixed_text(c.text, kLongTextLength) : std::string(c.text);
        EXPECT_NE(log_text().find(line + "\n"), std::string::npos) << c.what;
        TearDown();
    }
}

// A depth profile (0, 10) with values (20, 5) under a surface at 100.
TEST_F(InitialConditions, DepthProfilesHangFromTheWaterSurface) {
    T_WQ_SUBDOMAIN& lake = vars.wq_subdomain(4);
    lake.ic_profile(1).profile.elev = reals({0.0, 10.0});
    lake.ic_profile(1).profile.param = reals({20.0, 5.0});
    lake.ic_profile(1).profile.n_points = 2;
    lake.ic_profile(1).by_depth = true;
    lake.hydro_new->res_elevation = 100.0;
    T_RESULT r;
    update_initial_conditions_reservoirs(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    // With the surface at 100, depths 0 and 10 become elevations 100 and 90. Mid-elevations 70 and
    // 85 lie below 90 and take 5, 95 lies halfway and takes 12.5, and 100 and 105 take 20.
    EXPECT_EQ(column(4, 1), (std::vector<double>{5.0, 5.0, 12.5, 20.0, 20.0}));
    EXPECT_EQ(column(4, 2), (std::vector<double>(5, 0.0))) << "constituents without a depth profile stay";
    // The depth flag and depths are kept rather than turned into elevations, so a later update can
    // hang the profile from a new surface.
    EXPECT_TRUE(lake.ic_profile(1).by_depth);
    EXPECT_EQ(to_vector(lake.ic_profile(1).profile.elev), (std::vector<double>{0.0, 10.0})) << "the profile stays";

    // The profile claims three points but holds only two rows, so the update is refused.
    lake.ic_profile(1).profile.n_points = 3;
    update_initial_conditions_reservoirs(r);
    EXPECT_EQ(r.text(), "RIDizava error: Depth profile of reservoir Lake holds fewer rows than its 3 points");
    lake.ic_profile(1).profile.n_points = 2;
    vars.ic_method_reservoir = 2;
    update_initial_conditions_reservoirs(r);
    EXPECT_EQ(r.text(), "RIDizava error: Laplace interpolation for reservoirs not supported yet");
    lake.hydro_new = nullptr;
    update_initial_conditions_reservoirs(r);
    EXPECT_EQ(r.text(), "RIDizava error: Reservoir Lake has no water surface for its depth profiles");
}

TEST_F(InitialConditions, LightFieldArraysPerRegion) {
    vars.nof_wq_regions = 3;
    // One value per region in each of the five arrays, all zero.
    ASSERT_TRUE(allocate_light_field_arrays());
    for (const Array1<double>* a : {&vars.lambda0, &vars.lambdas, &vars.lambdam, &vars.lambda1, &vars.lambda2})
        EXPECT_EQ(to_vector(*a), (std::vector<double>(3, 0.0)));
    // A limit of 8 bytes makes these allocations fail. The output names both lambda0 and lambda2,
    // so a failure is reported for each array and does not stop at the first.
    set_allocation_byte_limit(8);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(allocate_light_field_arrays());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The limit is cleared right after the call, before any check runs, so it cannot reach
    // allocations made later.
    clear_allocation_byte_limit();
    EXPECT_NE(out.find("ERROR in allocation of 1D array lambda0"), std::string::npos);
    EXPECT_NE(out.find("ERROR in allocation of 1D array lambda2"), std::string::npos);
}

}  // namespace
}  // namespace limnova
