// The model-building adapters: what they store, refuse and derive.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/network_finalisation.h"
#include "network_fixture.h"

namespace limnova {
namespace {

using testing::face_row;
using testing::NetworkTest;
using testing::rows;

// set_subdomain_geo stores the face list of each cell as a marker-terminated row. The expected
// counts show that a row can hold 12 faces or none at all.
TEST_F(NetworkTest, GeometryCountsFacesAndRefusesBadIndexes) {
    ok([](T_RESULT& r) { set_wq_subdomain_ids({4}, r); });
    std::vector<std::int32_t> twelve(12);
    for (int j = 0; j < 12; ++j) twelve[static_cast<std::size_t>(j)] = j;
    ok([&](T_RESULT& r) {
        set_subdomain_geo(4, 1, 3, 12, 9, std::vector<std::int32_t>(24, 0),
                          rows({face_row({0, 1}), twelve, face_row({})}), {1, 2, 3}, {1, 1, 1}, r);
    });
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(1);
    EXPECT_EQ(s.nof_cell_faces(1), 2);
    EXPECT_EQ(s.nof_cell_faces(2), 12);
    EXPECT_EQ(s.nof_cell_faces(3), 0);
    EXPECT_EQ(s.cell_faces(1, 3), INT_MIN) << "the end marker plus one wraps";
    // The test expects a fresh geometry to leave the old hydraulic state's active layer count at
    // -1.
    EXPECT_EQ(s.hydro_old->nof_active_layers, -1);

    // Each table describes two cells and two faces, and the indexes in each message are the
    // zero-based ones that were passed in. In the first case 5 is not below 2. In the second, face
    // 7 is not below 2. In the third, the second length is NaN.
    struct Bad {
        std::vector<std::int32_t> face_cells, cell_faces;
        std::vector<double> lengths;
        const char* text;
    };
    const Bad bad[] = {
        {{-1, 5, 0, 1}, rows({face_row({0}), face_row({1})}), {1, 1},
         "RIDizava error: Geometry of subdomain : face 0 names cell 5, outside the 2 cells"},
        {{-1, 0, 0, 1}, rows({face_row({0, 7}), face_row({1})}), {1, 1},
         "RIDizava error: Geometry of subdomain : cell 0 names face 7, outside the 2 faces"},
        {{-1, 0, 0, 1}, rows({face_row({0}), face_row({1})}), {1, NAN},
         "RIDizava error: Geometry of subdomain : cell 1 has a length that is not a number"},
    };
    for (const auto& b : bad) {
        // The messages show an empty subdomain name because this test never names subdomain 4.
        const T_RESULT r = run([&](T_RESULT& rr) { set_subdomain_geo(4, 2, 2, 2, 0, b.face_cells, b.cell_faces, {5, 6}, b.lengths, rr); });
        EXPECT_EQ(r.text(), b.text);
        EXPECT_EQ(vars.wq_subdomain(1).nof_cells, 3) << "nothing stored";
    }
}

// Unit system 1 multiplies storage and area by 43560, the number of square feet in an acre. System
// 2 keeps storage as given and multiplies area by 10000, the number of square metres in a hectare.
TEST_F(NetworkTest, ReservoirTablesInEnglishAndMetricUnits) {
    struct Case {
        int units;
        double storage_factor, area_factor;
    };
    for (const Case c : {Case{1, 43560.0, 43560.0}, Case{2, 1.0, 10000.0}}) {
        build_subdomains(c.units);
        // The fixture's table values come back scaled by the factor of each unit system.
        EXPECT_EQ(lake().elev_storage_data.param(2), 20.0 * c.storage_factor);
        EXPECT_EQ(lake().elev_area_data.param(1), 5.0 * c.area_factor);
        EXPECT_EQ(lake().layer_vol_max(2), 30.0 * c.storage_factor);
        EXPECT_EQ(lake().layer_vol_min(2), 3.0 * c.storage_factor);
        // Elevations and layer mid-elevations come out the same in both unit systems, so only
        // storage and area are converted.
        EXPECT_EQ(lake().elevation(3), 105.0);
        EXPECT_EQ(lake().elevation_avg(1), 101.0);
        EXPECT_EQ(lake().elevation_avg(2), 103.5);
    }
}

// Tables are flat pairs of elevation and value. A refusal is expected for each of these: one row,
// a repeated elevation, a non-finite area, a reach subdomain, method 3, a negative area, and for
// conic method 2, area elevations that differ from the storage elevations in value (100.5) or in
// count (three rows against two).
TEST_F(NetworkTest, ReservoirTablesAreCheckedBeforeTheyAreStored) {
    build_subdomains();
    struct Case {
        std::int32_t sd;
        std::vector<double> stor, area;
        std::int32_t method;
        const char* text;
    };
    const Case cases[] = {
        {3, {100, 0}, {100, 5, 101, 6}, 1, "Elevation-storage table of reservoir subdomain Lake needs at least two rows, has 1"},
        {3, {100, 0, 100, 5}, {100, 5, 101, 6}, 1, "Elevation-storage table of reservoir subdomain Lake is not strictly ascending at row 2"},
        {3, {100, 0, 101, 5}, {100, NAN, 101, 6}, 1, "Elevation-area table of reservoir subdomain Lake has a value that is not a finite number in row 1"},
        {1, {100, 0, 101, 5}, {100, 5, 101, 6}, 1, "Subdomain Upper reach is a reach; this setting applies to reservoirs only"},
        {3, {100, 0, 101, 5}, {100, 5, 101, 6}, 3, "Elevation-storage interpolation method not recognized for reservoir subdomain: Lake"},
        {3, {100, 0, 101, 5}, {100, 5, 101, -6}, 1, "Elevation-area table of reservoir subdomain Lake has a negative area in row 2"},
        {3, {100, 0, 101, 5}, {100, 5, 100.5, 6}, 2, "Elevation-area table of reservoir subdomain Lake does not have the elevations of the elevation-storage table, which conic interpolation needs"},
        {3, {100, 0, 101, 5}, {100, 5, 101, 6, 102, 7}, 2, "Elevation-area table of reservoir subdomain Lake does not have the elevations of the elevation-storage table, which conic interpolation needs"},
    };
    // The values are captured before the refused calls, so that the checks after the loop can show
    // none of them wrote anything.
    const std::int32_t points = lake().elev_storage_data.n_points;
    const std::int32_t method = lake().stor_interp_method;
    for (const auto& c : cases) {
        const T_RESULT r = run([&](T_RESULT& rr) { set_res_elev_stor_area(c.sd, c.stor, c.area, c.method, rr); });
        EXPECT_EQ(r.text(), std::string("RIDizava error: ") + c.text);
    }
    EXPECT_EQ(lake().elev_storage_data.n_points, points) << "a refused call stores nothing, not even valid tables";
    EXPECT_EQ(lake().stor_interp_method, method);
    // Conic tables on the same elevations are taken.
    ok([](T_RESULT& rr) { set_res_elev_stor_area(3, {100, 0, 102, 20, 105, 50}, {100, 5, 102, 10, 105, 10}, 2, rr); });
    // Method 2 is accepted once the area rows carry exactly the storage elevations 100, 102 and
    // 105.
    EXPECT_EQ(lake().stor_interp_method, 2);
}

// The outlet boundary runs from subdomain index 1 into junction index 1. Because both have index
// 1, the is-junction flags are what tell the two apart. Boundary 1 has no upstream element, which
// is marked -1.
TEST_F(NetworkTest, ConnectionsAndJunctionLists) {
    build_subdomains();
    build_connections();
    const T_BOUNDARY_CONDITION& outlet = vars.boundary_condition(2);
    EXPECT_EQ(outlet.us_elem_idx, 1);
    EXPECT_FALSE(outlet.us_is_jnct);
    EXPECT_EQ(outlet.ds_elem_idx, 1);
    EXPECT_TRUE(outlet.ds_is_jnct);
    EXPECT_EQ(vars.boundary_condition(1).us_elem_idx, -1);
    EXPECT_EQ(vars.max_element_id, 3);
    EXPECT_EQ(vars.nof_computing_elements, 3);
    // The junction's upstream list mixes one subdomain with one junction, and each entry carries
    // its own flag.
    const T_JUNCTION& j = vars.junction(1);
    // Reach 1 (a subdomain) and junction 1 share the index but are listed apart.
    ASSERT_EQ(j.nof_us, 2);
    EXPECT_EQ(j.us_sd_idx(1), 1);
    EXPECT_EQ(j.us_is_jnct(1), 0);
    EXPECT_EQ(j.us_is_jnct(2), 1);
    EXPECT_EQ(j.nof_ds, 2);
    EXPECT_EQ(j.jnct_aux, 0.0);
    ASSERT_TRUE(lake().upstream_jnct_idx.allocated());
    EXPECT_EQ(lake().upstream_jnct_idx.size(), 1);
}

// Boundaries 10 and 11 bring junctions 20 and 21 into subdomain 1, and boundaries 12 and 13 both
// bring junction 20 into subdomain 3. The reach keeps only the first junction it meets, while the
// reservoir gets one entry for each link.
TEST_F(NetworkTest, ReachKeepsItsFirstJunctionReservoirListsEveryLink) {
    build_subdomains();
    ok([](T_RESULT& r) { set_wq_subdomain_junction_ids({20, 21}, r); });
    ok([](T_RESULT& r) { set_wq_subdomain_boundary_ids({10, 11, 12, 13}, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(10, 1, 20, 1, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(11, 1, 21, 1, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(12, 1, 20, 3, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(13, 1, 20, 3, r); });
    ok([](T_RESULT& r) { set_subdomain_junction(20, {10, 12, 13}, r); });
    ok([](T_RESULT& r) { set_subdomain_junction(21, {11}, r); });
    ASSERT_EQ(reach().upstream_jnct_idx.size(), 1);
    EXPECT_EQ(reach().upstream_jnct_idx(1), 1);
    ASSERT_EQ(lake().upstream_jnct_idx.size(), 2) << "two boundaries of junction 20 link the lake";
    EXPECT_EQ(vars.junction(1).nof_us, 1) << "the same upstream junction is listed once";
}

// A diversion keeps its raw downstream host id until set_wq_region_ids resolves it. Junction id 8
// ends up as index 2 with the junction flag cleared. The second round shows the resolution is not
// repeated. If it were, the stored 2 would be looked up as a host id and turn into junction index
// 1. The unknown host 99 resolves to -1 and is logged rather than refused.
TEST_F(NetworkTest, DiversionsResolveOnceAndStayResolved) {
    build_subdomains();
    ok([](T_RESULT& r) { set_wq_subdomain_junction_ids({2, 8}, r); });
    ok([](T_RESULT& r) { set_wq_subdomain_boundary_ids({10, 11, 12, 13}, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(10, kBoundaryDiversion, 1, 8, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(11, kBoundaryDiversion, 1, 99, r); });
    EXPECT_EQ(vars.boundary_condition(1).ds_elem_idx, 8) << "kept as the host id until the regions are set";
    for (int round = 0; round < 2; ++round) {
        ok([](T_RESULT& r) { set_wq_region_ids({7}, r); });
        EXPECT_EQ(vars.boundary_condition(1).ds_elem_idx, 2);
        EXPECT_FALSE(vars.boundary_condition(1).ds_is_jnct);
        EXPECT_EQ(vars.boundary_condition(2).ds_elem_idx, -1);
    }
    EXPECT_NE(log_text().find("Error: subdomain junction id not found 99\n"), std::string::npos);
}

// Boundary 10 enters junction 2 and is ambient for both constituents, 301 (index 1) and 302 (index
// 2). Boundary 12 is ambient only for 302. finalize_initialization runs again after the junction
// list changes, and it reassigns ambient options from the junction's current list.
TEST_F(NetworkTest, AmbientBoundariesSwitchToReceivingWater) {
    build_subdomains();
    ok([](T_RESULT& r) { set_wq_subdomain_junction_ids({2}, r); });
    ok([](T_RESULT& r) { set_wq_subdomain_boundary_ids({10, 11, 12, 13}, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(10, 1, 1, 2, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(11, 6, 2, 3, r); });
    ok([](T_RESULT& r) { set_subdomain_boundary(12, 12, -1, 2, r); });
    ok([](T_RESULT& r) { set_wq_region_ids({7}, r); });
    add_constituents({301, 302});
    ok([](T_RESULT& r) { set_boundary_conc_ambient(10, 301, 1, r); });
    ok([](T_RESULT& r) { set_boundary_conc_ambient(10, 302, 1, r); });
    ok([](T_RESULT& r) { set_boundary_conc_ambient(12, 302, 1, r); });
    // Junction A lists the ambient inflow and a type-6 boundary: it keeps option 1.
    ok([](T_RESULT& r) { set_subdomain_junction(2, {10, 11}, r); });
    ok([](T_RESULT& r) { finalize_initialization(r); });
    EXPECT_EQ(vars.boundary_condition(1).conc(1).ambient_option, 1);
    EXPECT_FALSE(vars.junction(1).ambient_to_receiving);
    // With a type-12 boundary instead: its own concentration of 301 blocks the
    // switch, its ambient 302 does not.
    ok([](T_RESULT& r) { set_subdomain_junction(2, {10, 12}, r); });
    ok([](T_RESULT& r) { finalize_initialization(r); });
    EXPECT_EQ(vars.boundary_condition(1).conc(1).ambient_option, 1);
    EXPECT_EQ(vars.boundary_condition(1).conc(2).ambient_option, 2);
    // Once the switch happens, every ambient boundary at the junction for constituent 2 moves to
    // option 2, and the log names each of them.
    EXPECT_EQ(vars.boundary_condition(3).conc(2).ambient_option, 2);
    EXPECT_TRUE(vars.junction(1).ambient_to_receiving);
    EXPECT_NE(log_text().find("Updating ambient boundary conditions to use receiving water quality instead of junction "
                              "quality\n  Water quality constitient index 2\n  Junction index 1\n"
                              "  Boundary condition index 1\n  Boundary condition index 3\n"),
              std::string::npos);
}

// The three inflows A, B and C all enter junction 2. Entrainment is set only on B, which is
// boundary index 2.
TEST_F(NetworkTest, EntrainmentIsCopiedToTheJunctionsOtherBoundaries) {
    build_subdomains();
    ok([](T_RESULT& r) { set_wq_subdomain_junction_ids({2}, r); });
    ok([](T_RESULT& r) { set_wq_subdomain_boundary_ids({10, 11, 12}, r); });
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) ok([&](T_RESULT& r) { set_subdomain_boundary_name(10 + i, names[i], 1, r); });
    for (int id : {10, 11, 12}) ok([&](T_RESULT& r) { set_subdomain_boundary(id, 1, 1, 3, r); });
    ok([](T_RESULT& r) { set_subdomain_junction(2, {10, 11, 12}, r); });
    ok([](T_RESULT& r) { set_wq_region_ids({7}, r); });
    add_constituents({1, 2});
    // The slope of 0.00001 passed in is stored as 0.0001. The 30-degree half angle is stored in
    // radians, computed as degrees divided by 180 times the constant in the check below.
    ok([](T_RESULT& r) { set_res_entrainment(11, 0.5, 0.2, 0.00001, 30.0, r); });
    const T_ENTRAINMENT& source = vars.boundary_condition(2).entrainment;
    EXPECT_EQ(source.stream_slope, 0.0001);
    EXPECT_DOUBLE_EQ(source.half_angle, 30.0 / 180.0 * 3.1415265359);
    ok([](T_RESULT& r) { finalize_initialization(r); });
    // After finalisation, A and C each hold a copy of B's parameters. Each copy has a
    // concentration vector sized to the two constituents and filled with -1.0.
    for (int b : {1, 3}) {
        const T_ENTRAINMENT& e = vars.boundary_condition(b).entrainment;
        EXPECT_TRUE(e.has_entrainment);
        EXPECT_FALSE(e.flag_2) << "a copy never becomes a source";
        EXPECT_EQ(e.slope_factor, source.slope_factor);
        ASSERT_EQ(e.c.size(), 2);
        EXPECT_EQ(e.c(2), -1.0);
    }
    EXPECT_TRUE(lake().uses_entrainment);
    EXPECT_NE(log_text().find("Finalizing initialization of entrainment for inflow B\n"
                              "  Copying entrainment parameters from B to A\n"
                              "  Copying entrainment parameters from B to C\n"),
              std::string::npos);
}

// Exactly -9999 acts as a sentinel: it sets wind_dz_max to 1000000 and min_dz to -1. A value of
// -9998.9 is stored as given.
TEST_F(NetworkTest, MixingSettings) {
    build_subdomains();
    ok([](T_RESULT& r) { set_dispersion_wind_parameters(3, 0.1, 1, 2, -9999, r); });
    EXPECT_EQ(lake().wind_dz_max, 1000000.0);
    EXPECT_EQ(lake().min_dz, -1.0);
    ok([](T_RESULT& r) { set_dispersion_wind_parameters(3, 0.1, 1, 2, -9998.9, r); });
    EXPECT_EQ(lake().wind_dz_max, -9998.9);
    // stab_a2 is the reciprocal of the value passed, so 1/12.5 gives 0.08. A value of zero stores
    // 0 instead of dividing.
    ok([](T_RESULT& r) { set_dispersion_stability_parameters(3, 12.5, 1, 1, r); });
    EXPECT_DOUBLE_EQ(lake().stab_a2, 0.08);
    ok([](T_RESULT& r) { set_dispersion_stability_parameters(3, 0.0, 1, 1, r); });
    EXPECT_EQ(lake().stab_a2, 0.0);
    // The stored half height is half of the envelope height passed, so 10 gives 5.
    ok([](T_RESULT& r) { set_res_max_outflow_envelope_height(3, 10, r); });
    EXPECT_EQ(lake().outflow_envelope_half_height, 5.0);
    EXPECT_NE(log_text().find("  Stability parameter Ecrit: ************\n"), std::string::npos);
    EXPECT_EQ(run([](T_RESULT& r) { set_res_vert_mixing_method(3, 4, r); }).text(),
              "RIDizava error: Reservoir vertical diffusion method not recognized for reservoir Lake");
    EXPECT_EQ(run([](T_RESULT& r) { set_res_mix_layer_tolerance(3, INFINITY, r); }).text(),
              "RIDizava error: Parameter value Infinity is not a finite number");
    // Cell 1 gets 10 + (30 − 10) / 4 = 15.
    ok([](T_RESULT& r) { set_reach_dispersion_coefs(1, 10, 30, r); });
    EXPECT_DOUBLE_EQ(reach().reach_dispersion_coef(1), 15.0);  // a quarter of the way down
}

// The half angle must lie strictly between 0 and 90 degrees, so the bounds themselves, negative
// angles and NaN are all refused. A refused call leaves the boundary without entrainment.
TEST_F(NetworkTest, EntrainmentHalfAngleMustLieInsideTheQuadrant) {
    build_subdomains();
    build_connections();
    for (double angle : {0.0, 90.0, -5.0, std::nan("")}) {
        const T_RESULT r = run([&](T_RESULT& rr) { set_res_entrainment(12, 0.5, 0.1, 0.01, angle, rr); });
        EXPECT_EQ(r.flag, 1) << angle;
        EXPECT_FALSE(vars.boundary_condition(3).entrainment.has_entrainment);
    }
}

// A zero or negative initial concentration is raised to 0.001 in every cell and every save slot.
// The same floor applies to junctions, as the -3.0 case shows.
TEST_F(NetworkTest, InitialConditions) {
    build_subdomains();
    build_connections();
    add_constituents({1, 118});
    ok([](T_RESULT& r) { set_ic_reach(1, 118, 0.0, r); });
    for (int k = 1; k <= 2; ++k)
        for (int slot = 1; slot <= kSaveSlots; ++slot) EXPECT_EQ(reach().c_hold(k, 2, slot), 0.001);
    EXPECT_EQ(run([](T_RESULT& r) { set_ic_reservoir(1, 1, {100, 105}, {5, 10}, false, r); }).text(),
              "RIDizava error: Set reservoir initial condition called on non-reservoir subdomain Upper reach");
    ok([](T_RESULT& r) { set_ic_interp_method(2, 1, r); });
    // The reservoir profile runs from 10 at elevation 100 to 20 at 105, and is interpolated
    // linearly at the layer mid-elevations. At 101 that gives 10 + 10·1/5 = 12, and at 103.5 it
    // gives 10 + 10·3.5/5 = 17.
    ok([](T_RESULT& r) { set_ic_reservoir(3, 1, {100, 105}, {10, 20}, false, r); });
    EXPECT_DOUBLE_EQ(lake().c_new(1, 1), 12.0);
    EXPECT_DOUBLE_EQ(lake().c_hold(2, 1, 7), 17.0);
    EXPECT_EQ(lake().ic_profile(1).profile.n_points, 2);
    ok([](T_RESULT& r) { set_ic_reaches(1, {10, 11}, {0.0, 10.0}, r); });
    EXPECT_DOUBLE_EQ(reach().c_old(1, 1), 1.25);
    EXPECT_DOUBLE_EQ(reach().c_old(2, 1), 6.25);
    // The boundary list is checked as a whole, so one unknown id refuses the call before any reach
    // value changes.
    const T_RESULT unknown = run([](T_RESULT& r) { set_ic_reaches(1, {10, 99}, {3.0, 3.0}, r); });
    EXPECT_EQ(unknown.text(), "RIDizava error: Boundary id 99 is not in the model");
    EXPECT_DOUBLE_EQ(reach().c_old(1, 1), 1.25) << "an unknown boundary changes nothing";
    ok([](T_RESULT& r) { set_ic_junction(2, 118, -3.0, r); });
    EXPECT_EQ(vars.junction(1).c(2), 0.001);
    EXPECT_EQ(run([](T_RESULT& r) { set_ic_interp_method(3, 9, r); }).text(),
              "RIDizava error: Subdomain type id not recognized: 3");
}

TEST_F(NetworkTest, BoundaryConcentrations) {
    build_subdomains();
    build_connections();
    // The expected series length is nof_wq_steps + 1, so 4 steps require 5 values.
    vars.nof_wq_steps = 4;
    add_constituents({1});
    ok([](T_RESULT& r) { set_boundary_conc_ambient(10, 1, 2, r); });
    // An unknown ambient option is refused, and the option 2 stored earlier stays in place.
    const T_RESULT bad = run([](T_RESULT& r) { set_boundary_conc_ambient(10, 1, 3, r); });
    EXPECT_EQ(bad.text(), "RIDizava error: Ambient WQ option not recognized for boundary Inflow");
    EXPECT_TRUE(vars.boundary_condition(1).conc(1).is_ambient);
    EXPECT_EQ(vars.boundary_condition(1).conc(1).ambient_option, 2);
    const T_RESULT long_series = run([](T_RESULT& r) { set_boundary_conc_ts(10, 1, {1, 2, 3, 4, 5, 6}, 1, r); });
    EXPECT_EQ(long_series.text(),
              "RIDizava error: Boundary data timeseries length != total wq simulation steps, Boundary: Inflow, "
              "Constituent: C1, Timeseries data length: 6, Total wq simulation steps: 5");
    ok([](T_RESULT& r) { set_boundary_conc_ts(10, 1, {1, 2, 3, 4, 5}, 2, r); });
    EXPECT_EQ(vars.boundary_condition(1).conc(1).ts_vals(5), 5.0);
    // A series passed with option 2 is logged as instantaneous data, one step per line.
    EXPECT_NE(log_text().find("(Instantaneous data)\n1, 1.000\n2, 2.000\n"), std::string::npos);
    EXPECT_EQ(vars.boundary_condition(2).c(1), 0.0) << "boundary concentrations start at zero";
}

TEST_F(NetworkTest, MeteorologicalStations) {
    build_subdomains();
    // With 2 steps, a series must hold 3 values. Variable code 5 is cloudiness, which is capped at
    // 1.0, and code 1 is pressure, which is capped at 1.07.
    vars.nof_wq_steps = 2;
    ok([](T_RESULT& r) { set_met_station_ids({5}, r); });
    ok([](T_RESULT& r) { set_met_station_name(5, "Airport", 7, r); });
    ok([](T_RESULT& r) { set_met_data_constant(5, 5, 1.0, r); });
    const T_RESULT cloudy = run([](T_RESULT& r) { set_met_data_constant(5, 5, 1.01, r); });
    EXPECT_EQ(cloudy.text(),
              "RIDizava error: Cloudiness (frac) value 1.010 exceeds maximum allowed 1.000 Met station: Airport");
    EXPECT_EQ(vars.met_station(1).var(5).value, 1.0) << "an out-of-range value is refused, the old one kept";
    EXPECT_EQ(run([](T_RESULT& r) { set_met_data_constant(5, 7, 1.0, r); }).text(),
              "RIDizava error: Met variable code 7 not recognized; codes are 1 to 6");
    EXPECT_EQ(run([](T_RESULT& r) { set_met_data_time_series(5, 1, {1, 1}, 1, r); }).text(),
              "RIDizava error: Met data timeseries length != total wq simulation steps, Met station: Airport, Met "
              "variable: Atmospheric pressure (atm), Timeseries data length: 2, Total WQ simulation steps: 3");
    // A series is checked value by value and the step is reported from 1, so 1.2 fails at step 2
    // and nothing of the series is stored.
    EXPECT_EQ(run([](T_RESULT& r) { set_met_data_time_series(5, 1, {0.95, 1.2, 0.5}, 1, r); }).text(),
              "RIDizava error: Atmospheric pressure (atm) value 1.200 exceeds maximum allowed 1.070 Met station: "
              "Airport Time step: 2");
    EXPECT_FALSE(vars.met_station(1).var(1).is_ts) << "a series with a value out of range is refused";
    ok([](T_RESULT& r) { set_wq_subdomain_met_station(3, 5, r); });
    EXPECT_EQ(lake().met_station_idx, 1);
    // An unknown station id is refused, and the station assigned earlier stays.
    EXPECT_EQ(run([](T_RESULT& r) { set_wq_subdomain_met_station(3, 6, r); }).flag, 1);
    EXPECT_EQ(lake().met_station_idx, 1);
}

TEST_F(NetworkTest, MassInjections) {
    build_subdomains();
    build_connections();
    vars.nof_wq_steps = 1;
    add_constituents({1, 301});
    ok([](T_RESULT& r) { set_mass_injection_ids({40, 41, 42, 43}, r); });
    // Reach cells are zero-based, so cells 0 and 1 are valid and cell 2 is refused. A reservoir
    // elevation of 200 lies above the top and is placed in layer 2, the top layer.
    ok([](T_RESULT& r) { set_mi_geometry_reach(41, 1, true, 0, r); });
    ok([](T_RESULT& r) { set_mi_geometry_reach(40, 1, false, 1, r); });
    ok([](T_RESULT& r) { set_mi_geometry_reservoir(42, 3, false, 200.0, r); });
    EXPECT_EQ(vars.mass_injection(3).layer, 2) << "above the top: the top layer";
    EXPECT_EQ(run([](T_RESULT& r) { set_mi_geometry_reach(43, 1, false, 2, r); }).text(),
              "RIDizava error: Mass injection cell 2 lies outside the 2 cells of reach Upper reach");
    EXPECT_EQ(run([](T_RESULT& r) { set_mi_geometry_reservoir(43, 1, false, 1.0, r); }).text(),
              "RIDizava error: Subdomain Upper reach is a reach; this setting applies to reservoirs only");
    ok([](T_RESULT& r) { set_mass_injection_constit_ids(40, {301}, r); });
    EXPECT_EQ(run([](T_RESULT& r) { set_mi_conc_constant(40, 1, 2.0, r); }).text(),
              "RIDizava error: Constituent not found for mass injection: 1");
    // With 1 wq step, the two-value series matches the expected 1 + 1 length.
    ok([](T_RESULT& r) { set_mi_conc_ts(40, 301, {1.0, 2.0}, 1, r); });
    EXPECT_EQ(run([](T_RESULT& r) { set_mass_injection_constit_ids(40, {1, 999}, r); }).flag, 1);
    EXPECT_EQ(vars.mass_injection(1).nof_constituents_mi, 1) << "an unknown constituent changes nothing";
    // initialize_mass_injections lists injections under the element that holds them, in injection
    // index order. So the reach lists 1 and 2 (ids 40 and 41), even though 41 was placed first.
    ok([](T_RESULT& r) { initialize_mass_injections(r); });
    ASSERT_EQ(reach().nof_mass_injections_sd, 2);
    EXPECT_EQ(reach().mass_injection_idx(1), 1);
    EXPECT_EQ(reach().mass_injection_idx(2), 2);
    EXPECT_EQ(lake().nof_mass_injections_sd, 1);
    EXPECT_EQ(vars.junction(1).nof_mass_injections_jn, 0) << "injection 43 was never placed";
}

// Any negative id refuses the whole list, and the refused call leaves the subdomain array
// unallocated.
TEST_F(NetworkTest, IdSettersRefuseNegativeIds) {
    EXPECT_EQ(run([](T_RESULT& r) { set_wq_subdomain_ids({1, -2}, r); }).text(),
              "RIDizava error: Subdomain id -2 is negative; ids must be 0 or more");
    EXPECT_EQ(run([](T_RESULT& r) { set_wq_subdomain_junction_ids({-1}, r); }).text(),
              "RIDizava error: Junction id -1 is negative; ids must be 0 or more");
    EXPECT_FALSE(vars.wq_subdomain.allocated());
}

}  // namespace
}  // namespace limnova
