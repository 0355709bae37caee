// Host hydro levels and the working levels of each water-quality step.
#include "compute/hydro_stepping.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "compute/reach_volumes.h"
#include "network_fixture.h"

namespace limnova {
namespace {

using HydroStepping = testing::NetworkTest;

// Host level `target` of the reach: flow q on every face, area a, width w.
void reach_level(std::int32_t target, double q, double a, double w) {
    const std::vector<double> flows(3, q), areas(3, a), widths(3, w);
    T_RESULT r;
    // Three values each, one per face of the reach.
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), target, r);
    // An ASSERT in a void helper returns only from the helper; the calling test keeps running.
    ASSERT_EQ(r.flag, 0);
}

// Face 1: area 0.0005 gives velocity 0 yet depth 0.0005 / 10 = 0.00005, so the area floor acts on
// velocity only. Face 2: velocity 2 / 2 = 1, but width 0.001 gives depth 0. sfc_area(1) is the
// mean width of faces 1 and 2 times length 100, 500.05.
TEST_F(HydroStepping, ReachLevelDerivesVelocityDepthAndSurfaceArea) {
    build_subdomains();
    const std::vector<double> flows{1.0, 2.0, 3.0}, areas{0.0005, 2.0, 0.001}, widths{10.0, 0.001, 4.0};
    T_RESULT r;
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), 2, r);
    const T_HYDRO& h = vars.hydro_2(1);
    EXPECT_EQ(h.velocity(1), 0.0);
    EXPECT_DOUBLE_EQ(h.depth(1), 0.00005);
    EXPECT_EQ(h.velocity(2), 1.0);
    EXPECT_EQ(h.depth(2), 0.0) << "the width floor is strict";
    EXPECT_EQ(h.velocity(3), 0.0) << "the area floor is strict";
    EXPECT_DOUBLE_EQ(h.sfc_area(1), 0.5 * (10.0 + 0.001) * 100.0);
}

TEST_F(HydroStepping, ReservoirStorageAboveCapacityIsRefused) {
    build_subdomains(1);  // English units: capacities 20 and 30 acre-feet
    T_RESULT r;
    set_hydro_reservoir(2, 50.0, 1.0, 2.0, std::vector<double>{5, 6}.data(), nullptr, nullptr, 2, r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(vars.hydro_2(2).storage, 50.0 * 43560.0);
    EXPECT_DOUBLE_EQ(vars.hydro_2(2).res_elevation, 105.0);
    set_hydro_reservoir(2, 50.1, 1.0, 2.0, std::vector<double>{5, 6}.data(), nullptr, nullptr, 2, r);
    EXPECT_EQ(r.text(), "RIDizava error: Specified reservoir storage > maximum reservoir storage Reservoir: Lake "
                        "Storage: 2182356.000Max reservoir storage 2178000.000");
    EXPECT_EQ(vars.hydro_2(2).storage, 50.0 * 43560.0) << "the level keeps its values";
}

// With 4 steps, weights sit at step middles, (k + 0.5) / 4. Face flows interpolate from 0 to 8 at
// those weights (1, 3, 5), except the last, which takes the end level's 8. The boundary step flow
// is the mean of the previous and current values: (0 + 1) / 2 = 0.5, (5 + 8) / 2 = 6.5.
TEST_F(HydroStepping, InstantaneousStepsInterpolateToTheirMiddles) {
    build_subdomains();
    build_connections();
    vars.flow_compute_type = 2;
    vars.wq_steps_per_hydro_step = 4;
    reach_level(1, 0.0, 1.0, 1.0);
    reach_level(2, 8.0, 1.0, 1.0);
    vars.boundary_condition(1).flow_host_1 = 0.0;
    vars.boundary_condition(1).flow_host_2 = 8.0;
    const double weights[] = {0.125, 0.375, 0.625, 0.875};
    const double face_flows[] = {1.0, 3.0, 5.0, 8.0};  // the last step ends on the end level
    const double step_flows[] = {0.5, 2.0, 4.0, 6.5};
    for (int k = 0; k < 4; ++k) {
        vars.wq_step = k;
        // Reset on each pass so that every step lies in the first hydrologic step.
        vars.hydro_step = 0;
        advance_hydro_step();
        EXPECT_EQ(vars.hydro_weight, weights[k]);
        EXPECT_DOUBLE_EQ(reach().hydro_new->flow(2), face_flows[k]);
        EXPECT_NE(reach().hydro_old, reach().hydro_new);
        EXPECT_DOUBLE_EQ(boundary_step_flow(vars.boundary_condition(1)), step_flows[k]);
    }
}

// Volumes move linearly across the hydrologic step, from k / 4 to (k + 1) / 4 of the way from 100
// to 200; step 1 runs from 125 to 150.
TEST_F(HydroStepping, PeriodAveragedStepsInterpolateVolumesOnly) {
    build_subdomains();
    vars.flow_compute_type = 1;
    vars.wq_steps_per_hydro_step = 4;
    reach_level(1, 1.0, 1.0, 1.0);
    reach_level(2, 9.0, 1.0, 1.0);
    vars.hydro_1(1).volume(1) = 100.0;
    vars.hydro_2(1).volume(1) = 200.0;
    const double olds[] = {100, 125, 150, 175}, news[] = {125, 150, 175, 200};
    for (int k = 0; k < 4; ++k) {
        // wq_step 4 to 7 with hydro_step 1 are positions 0 to 3 of the second hydrologic step, so
        // they give the same fractions.
        vars.wq_step = 4 + k;
        vars.hydro_step = 1;
        advance_hydro_step();
        EXPECT_DOUBLE_EQ(reach().hydro_old->volume(1), olds[k]);
        EXPECT_DOUBLE_EQ(reach().hydro_new->volume(1), news[k]);
        EXPECT_EQ(reach().hydro_new->flow(1), 9.0) << "every step uses the end level's flows";
    }
}

// Constant data returns its value. For a series at wq_step 0: type 1 takes the step's end value,
// entry 2 (2.0); type 2 the mean of start and end, (1 + 2) / 2. time_offset 3 moves both ends
// three entries on, (4 + 5) / 2. wq_step 10 lies past the six entries, so both ends take the last,
// 6.0.
TEST_F(HydroStepping, SeriesStepValues) {
    vars.nof_wq_steps = 5;
    T_DATA d;
    d.value = 7.0;
    EXPECT_EQ(data_step_value(d), 7.0);
    d.is_ts = true;
    d.ts_vals = array1_of(std::vector<double>{1, 2, 3, 4, 5, 6});
    d.data_type = 1;
    EXPECT_EQ(data_step_value(d), 2.0);
    d.data_type = 2;
    EXPECT_EQ(data_step_value(d), 1.5);
    vars.time_offset = 3;
    EXPECT_EQ(data_step_value(d), 4.5);
    vars.wq_step = 10;
    EXPECT_EQ(data_step_value(d), 6.0) << "never read past the end";
}

// Reach volumes are mean face area times cell length: (2 + 4) / 2 * 100 = 300 and (4 + 6) / 2 *
// 300 = 1500, checked through hydro_hold(1, 7) and hydro_3(1). Storage 35 leaves both lake layers
// active, the second holding 15.
TEST_F(HydroStepping, InitialVolumesFromTheSecondLevel) {
    build_subdomains();
    const std::vector<double> flows{0, 0, 0}, areas{2, 4, 6}, widths{1, 1, 1};
    T_RESULT r;
    set_hydro_reach(1, flows.data(), areas.data(), widths.data(), 2, r);
    set_hydro_reservoir(2, 35.0, 0, 0, std::vector<double>{0, 0}.data(), nullptr, nullptr, 2, r);
    init_cell_volumes(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_DOUBLE_EQ(vars.hydro_hold(1, 7).volume(1), 0.5 * (2 + 4) * 100.0);
    EXPECT_DOUBLE_EQ(vars.hydro_3(1).volume(2), 0.5 * (4 + 6) * 300.0);
    EXPECT_EQ(vars.hydro_4(2).nof_active_layers, 2);
    EXPECT_DOUBLE_EQ(vars.hydro_4(2).volume(2), 15.0);
    EXPECT_TRUE(vars.initial_volumes_set);
}

// A reach the host sends whole updates to: cells 100 and 300 long, face 1
// between them, face 2 the inflow to cell 1, face 3 the outflow of cell 2;
// hourly hydrologic steps. Both host levels carry flow 1, area 10 and width 5
// on every face, and the initial volumes (1000 and 3000) are set.
class ReachUpdates : public testing::NetworkTest {
protected:
    // The face lists hold zero-based numbers, so 0 is face 1, listed for both cells.
    void SetUp() override {
        NetworkTest::SetUp();
        ok([](T_RESULT& r) { set_wq_subdomain_ids({1}, r); });
        ok([](T_RESULT& r) { set_subdomain_name(1, "Upper reach", 11, r); });
        ok([](T_RESULT& r) {
            set_subdomain_geo(1, 1, 2, 3, 1, {0, 1, -1, 0, 1, -1},
                              testing::rows({testing::face_row({1, 0}), testing::face_row({0, 2})}), {10, 11},
                              {100.0, 300.0}, r);
        });
        vars.hydro_dt = 3600.0;
        vars.flow_compute_type = 1;
        // Type 1 then type 2 fill the first and second host levels; with area 10 the initial
        // volumes are 10 * 100 = 1000 and 10 * 300 = 3000.
        for (const std::int32_t type : {1, 2}) ok([&](T_RESULT& r) { update({1, 1, 1}, type, r); });
        ok([](T_RESULT& r) { init_cell_volumes(r); });
    }
    // The defaults repeat the area and width SetUp sends.
    static void update(const std::vector<double>& q, std::int32_t type, T_RESULT& r,
                       const std::vector<double>& a = {10, 10, 10}, const std::vector<double>& w = {5, 5, 5}) {
        update_reach_hydro(1, q, a, w, type, r);
    }
    // The log lines written since `from` characters.
    std::vector<std::string> log_lines_after(std::size_t from) const {
        std::vector<std::string> lines;
        std::istringstream in(log_text().substr(from));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Every value of a level: the six face arrays first, then the two cell arrays.
std::vector<std::vector<double>> level_values(const T_HYDRO& h) {
    // The member-pointer list fixes the order; callers cut the result to its first six entries to
    // compare face values only.
    std::vector<std::vector<double>> values;
    for (const auto member : {&T_HYDRO::flow, &T_HYDRO::area, &T_HYDRO::sfc_width, &T_HYDRO::velocity,
                              &T_HYDRO::depth, &T_HYDRO::dispersion, &T_HYDRO::volume, &T_HYDRO::sfc_area})
        values.emplace_back((h.*member).begin(), (h.*member).end());
    return values;
}

// Flows 2, 3 and 1 on faces 1 (between the cells), 2 (inflow) and 3 (outflow),
// area 8 and width 4: cell 1 gains 3 - 2 and cell 2 gains 2 - 1 per second
// with the update's own flows, 2 - 1.5 and 1.5 - 1 with the mean of both levels.
TEST_F(ReachUpdates, AnUpdateStoresItsLevelAndTheVolumesItLeadsTo) {
    // Data type 3 writes the first level and then swaps the two, so the new level ends second;
    // type 2 writes the second in place, type 1 the first. flow_type picks which volume rule of
    // the comment above applies.
    struct Case {
        std::int32_t data_type, flow_type;
        bool shift;
        double volume_1, volume_2;
    };
    const Case cases[] = {
        {3, 1, true, 1000 + 3600 * 1.0, 3000 + 3600 * 1.0},
        {3, 2, true, 1000 + 3600 * 0.5, 3000 + 3600 * 0.5},
        {2, 1, false, 1000 + 3600 * 1.0, 3000 + 3600 * 1.0},
        {1, 2, false, 1000 + 3600 * 0.5, 3000 + 3600 * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data_type * 10 + c.flow_type);
        // TearDown and SetUp give every case a fresh model.
        TearDown();
        SetUp();
        vars.flow_compute_type = c.flow_type;
        T_HYDRO* const first = reach().hydro_host_1;
        T_HYDRO* const second = reach().hydro_host_2;
        T_HYDRO* const written = c.data_type == 2 ? second : first;
        // The other level keeps its face values (its volumes are the new ones
        // when it is the second level).
        const T_HYDRO* other = written == first ? second : first;
        const auto face_values = [](const T_HYDRO& h) {
            auto values = level_values(h);
            values.resize(6);
            return values;
        };
        const auto untouched = face_values(*other);
        T_RESULT r;
        update({2, 3, 1}, c.data_type, r, {8, 8, 8}, {4, 4, 4});
        ASSERT_EQ(r.flag, 0) << r.text();
        EXPECT_EQ(reach().hydro_host_1, c.shift ? second : first);
        EXPECT_EQ(reach().hydro_host_2, c.shift ? first : second);
        EXPECT_EQ(face_values(*other), untouched);
        EXPECT_EQ(written->flow(2), 3.0);
        // Velocity 2 / 8 = 0.25, depth 8 / 4 = 2, and surface area is mean width 4 times length
        // 300 = 1200.
        EXPECT_EQ(written->velocity(1), 0.25);
        EXPECT_EQ(written->depth(3), 2.0);
        EXPECT_EQ(written->sfc_area(2), 0.5 * (4 + 4) * 300.0);
        // Read from the second level in every case, because the volumes an update leads to are
        // stored there: 1000 + 3600 * 1 = 4600 with the update's own flows.
        EXPECT_EQ(reach().hydro_host_2->volume(1), c.volume_1);
        EXPECT_EQ(reach().hydro_host_2->volume(2), c.volume_2);
    }
}

// Refused updates: the failure text, the log lines the refusal writes, and
// both host levels (values and places) as they were.
TEST_F(ReachUpdates, ARefusedUpdateLeavesBothLevelsAsTheyWere) {
    struct Case {
        const char* what;
        std::function<void()> change;  // of the model before the update
        std::vector<double> flows, areas, widths;
        std::string text;  // the whole text, or its start when it ends in the time
        std::vector<std::string> log;
    };
    const std::string too_short =
        "Length of update_reach_hydro area or width vector != nof_flow_faces for reach Upper reach";
    // Keeps only the first column of cell_faces, so each cell lists one face where the volume
    // computation expects two.
    const auto one_face_column = [] {
        Array2<std::int32_t>& faces = vars.wq_subdomain(1).cell_faces;
        Array2<std::int32_t> first;
        first.create(faces.extent1(), 1);
        for (std::int32_t k = 1; k <= faces.extent1(); ++k) first(k, 1) = faces(k, 1);
        faces = first;
    };
    // In "cells going dry", outflow 10 on face 3 with no inflow takes cell 2 from 3000 to 3000 -
    // 3600 * 10 = -33000.
    const Case cases[] = {
        {"areas short", [] {}, {2, 3, 1}, {8, 8}, {4, 4, 4}, "RIDizava error: " + too_short, {too_short}},
        {"widths long", [] {}, {2, 3, 1}, {8, 8, 8}, {4, 4, 4, 4}, "RIDizava error: " + too_short, {too_short}},
        {"cells going dry", [] {}, {0, 0, 10}, {8, 8, 8}, {4, 4, 4},
         "RIDizava error: Cells in reach Upper reach going dry, ",
         {"Error: Cell volume less than zero in subdomain Upper reach", "Stopping compute", "*",
          "Face flow 1, 0.00000", "Face flow 2, 0.00000", "Face flow 3, 0.00000", "Cell vols 1, 1000.000, 1000.000",
          "Cell vols 2, 3000.000, -33000.000"}},
        {"one face column", one_face_column, {2, 3, 1}, {8, 8, 8}, {4, 4, 4},
         "RIDizava error: Computing cell volumes: cell_faces holds 2 entries for 2",
         {"Error: cell_faces holds 2 entries for 2"}},
        {"written level short", [] { vars.hydro_1(1).sfc_width.create(2); }, {2, 3, 1}, {8, 8, 8}, {4, 4, 4},
         "RIDizava error: Computing cell volumes for reach Upper reach",
         {"Error: hydro record hydro_host_2 holds fewer face values than the 3 faces in reach Upper reach"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.change();
        T_HYDRO* const first = reach().hydro_host_1;
        T_HYDRO* const second = reach().hydro_host_2;
        const auto levels = std::make_pair(level_values(*first), level_values(*second));
        // The log length before the update, so only lines written by the refusal are compared.
        const std::size_t logged = log_text().size();
        T_RESULT r;
        update(c.flows, 3, r, c.areas, c.widths);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.text().substr(0, c.text.size()), c.text);
        std::vector<std::string> lines = log_lines_after(logged);
        ASSERT_EQ(lines.size(), c.log.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // "*" marks a line whose content is not checked.
            if (c.log[i] != "*") {
                EXPECT_EQ(lines[i], c.log[i]);
            }
        }
        // A refusal leaves both level pointers and all eight arrays of each level unchanged,
        // including the swap a type 3 update would make.
        EXPECT_EQ(reach().hydro_host_1, first);
        EXPECT_EQ(reach().hydro_host_2, second);
        EXPECT_EQ(std::make_pair(level_values(*first), level_values(*second)), levels);
    }
}

// Face values are read only from the faces a cell's list holds, and a level is
// stored only in a record that holds it.
TEST_F(ReachUpdates, OnlyFacesAndRecordsThatExistAreRead) {
    // cell_value_from_faces halves the sum of the face values listed for a cell: cell 2 lists
    // faces 1 and 3, so (2 + 6) / 2 = 4.
    const Array1<double> values = array1_of(std::vector<double>{2.0, 4.0, 6.0});
    EXPECT_EQ(cell_value_from_faces(1, 2, values), 0.5 * (2.0 + 6.0));
    Array2<std::int32_t>& faces = vars.wq_subdomain(1).cell_faces;
    Array2<std::int32_t> first;
    first.create(2, 1);
    first(1, 1) = faces(1, 1);
    first(2, 1) = faces(2, 1);
    faces = first;
    // With one column, cell 2 lists only face 1; the missing face adds nothing but the halving
    // stays, giving 1.
    EXPECT_EQ(cell_value_from_faces(1, 2, values), 0.5 * 2.0) << "a second column that does not exist names no face";
    // A velocity array of 2 entries for a 3-face reach makes set_hydro_reach refuse the whole
    // level.
    vars.hydro_2(1).velocity.create(2);
    const auto before = level_values(vars.hydro_2(1));
    const std::vector<double> q{2, 3, 1}, a{8, 8, 8}, w{4, 4, 4};
    T_RESULT r;
    set_hydro_reach(1, q.data(), a.data(), w.data(), 2, r);
    EXPECT_EQ(r.text(), "RIDizava error: Setting hydro for reach Upper reach: hydro record hydro_2 holds fewer face "
                        "values than the 3 faces");
    EXPECT_EQ(level_values(vars.hydro_2(1)), before);
}

}  // namespace
}  // namespace limnova
