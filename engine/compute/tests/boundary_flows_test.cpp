// The lake's boundary flows for one step: the net inflow against the change
// of storage, each face's flow over the layers, the flow readers, and the
// model indexes the step checks before it changes anything.
#include <cmath>
#include <functional>

#include "compute/reservoir_boundary_flows.h"
#include "foundation/allocation.h"
#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLevel;
using testing::LakeLayout;

class BoundaryFlows : public testing::ReservoirStepTest {
protected:
    // 4 layers of 2 m over 1 ha; a tracer only (no water temperature).
    void build(const LakeLayout& layout = LakeLayout()) {
        build_lake(layout);
        use_constituents({1500});
    }
    LakeLevel level(double storage, double inflow, std::vector<double> children, double a = 0.0, double b = 0.0) {
        LakeLevel l;
        l.storage = storage;
        l.inflow = inflow;
        l.children = std::move(children);
        l.value_a = a;
        l.value_b = b;
        return l;
    }
    // The step's hydro levels, the junction, then the lake's hydro and flows.
    T_RESULT hydro_and_flows(double& net) {
        vars.wq_step = 0;
        vars.hydro_step = 0;
        advance_hydro_step();
        T_RESULT r;
        compute_step_junction(find_jnct_idx(testing::kJunctionId), r);
        if (r.failed()) return r;
        compute_reservoir_hydro(lake_index(), net, r);
        if (r.failed()) return r;
        bface_.create(lake().nof_cells, lake().nof_boundary_faces);
        entrain_.create(static_cast<std::size_t>(lake().nof_cells));
        distribute_boundary_flows(lake_index(), bface_, entrain_, r);
        return r;
    }
    double column_sum(std::int32_t f) const {
        double s = 0.0;
        for (std::int32_t k = 1; k <= bface_.extent1(); ++k) s += bface_(k, f);
        return s;
    }
    Array2<double> bface_;
    Array1<double> entrain_;
};

// 5 m3/s in, 1 + 1.5 out through the children, 0.5 through the bottom and
// 0.25 through the top: net 1.75; the storage grows by 6300 m3 less 0.09.
TEST_F(BoundaryFlows, BottomAndTopWithdrawalsCountAgainstTheStorage) {
    build();
    const double s0 = 2.5 * layer_capacity();
    set_levels(level(s0, 5.0, {1.0, 1.5}, 0.5, 0.25), level(s0 + 6300.0 - 0.09, 5.0, {1.0, 1.5}, 0.5, 0.25));
    init_volumes();
    double net = 0.0;
    const T_RESULT r = hydro_and_flows(net);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_DOUBLE_EQ(net, 1.75);
    EXPECT_EQ(lake().hydro_old->nof_active_layers, 3);
    EXPECT_NEAR(lake().hydro_new->volume(3), 0.5 * layer_capacity() + 6300.0 - 0.09, 1e-9);
    EXPECT_NEAR(column_sum(1), 5.0, 1e-12) << "the junction's flow";
    EXPECT_NEAR(column_sum(2), -2.5, 1e-12) << "the children's flows";
}

// Instantaneous flows: the step value is the mean of the two levels.
TEST_F(BoundaryFlows, InstantaneousFlowsAverageTheLevels) {
    build();
    vars.flow_compute_type = 2;
    const double s0 = 2.5 * layer_capacity();
    set_levels(level(s0, 4.0, {1.0, 1.0}), level(s0 + 3600.0 * 3.0, 6.0, {1.0, 1.0}));
    init_volumes();
    double net = 0.0;
    const T_RESULT r = hydro_and_flows(net);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_DOUBLE_EQ(net, 3.0);
    EXPECT_NEAR(column_sum(1), 5.0, 1e-12);
}

// Two faces arriving through one junction: the first carries the junction's
// whole flow, the second nothing. With receiving-water quality at the
// junction each face carries its own flow.
TEST_F(BoundaryFlows, TwoFacesThroughOneJunction) {
    for (const bool receiving : {false, true}) {
        SCOPED_TRACE(receiving ? "receiving water" : "junction quality");
        TearDown();
        SetUp();
        LakeLayout layout;
        layout.second_inflow = true;
        build(layout);
        if (receiving) {
            testing::use_ambient_quality(testing::kLocalInflowBc, 1500, 2);
            ok([](T_RESULT& r) { finalize_junctions(r); });
            ASSERT_TRUE(junction().ambient_to_receiving);
        }
        LakeLevel l = level(2.5 * layer_capacity(), 3.0, {2.0, 3.0});
        l.inflow2 = 2.0;
        set_levels(l, l);
        init_volumes();
        double net = 0.0;
        const T_RESULT r = hydro_and_flows(net);
        ASSERT_EQ(r.flag, 0) << r.text();
        EXPECT_NEAR(column_sum(1), receiving ? 3.0 : 5.0, 1e-12);
        EXPECT_NEAR(column_sum(2), receiving ? 2.0 : 0.0, 1e-12);
        for (std::int32_t f = 1; f <= 2; ++f)
            for (std::int32_t k = 1; k <= 4; ++k) EXPECT_EQ(lake().hydro_new->inflow_distributions(f).lflow(k), bface_(k, f));
    }
}

// Water leaving through an inflow face is spread over the wet layers by plan
// area, whatever the temperature settings; only layers wet at both ends of
// the step take boundary water.
TEST_F(BoundaryFlows, ReversedInflowSpreadsByArea) {
    build();
    vars.temperature_present = true;  // no placement by density for water leaving
    vars.temperature_cidx = 1;
    const double s0 = 2.5 * layer_capacity();
    set_levels(level(s0, -3.0, {0.0, 0.0}), level(s0 - 3.0 * 3600.0, -3.0, {0.0, 0.0}));
    init_volumes();
    double net = 0.0;
    const T_RESULT r = hydro_and_flows(net);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(lake().hydro_old->nof_active_layers, 3);
    EXPECT_EQ(lake().hydro_new->nof_active_layers, 2);
    EXPECT_DOUBLE_EQ(bface_(1, 1), -1.5);
    EXPECT_DOUBLE_EQ(bface_(2, 1), -1.5);
    EXPECT_EQ(bface_(3, 1), 0.0);
    EXPECT_EQ(bface_(4, 1), 0.0);

    Array1<double> split;
    split.create(4);
    std::int32_t fail = 1;
    split_flow_by_area(lake_index(), 3, 6.0, split, fail);
    EXPECT_EQ(fail, 0);
    EXPECT_EQ(split(3), 2.0);
    EXPECT_EQ(split(4), 0.0);
}

// A boundary whose upstream element is a junction is never an outflow face,
// even when that junction's index is the lake's own subdomain index.
TEST_F(BoundaryFlows, AFaceFromAJunctionNumberedLikeTheLakeIsAnInflow) {
    build();
    ASSERT_EQ(lake_index(), 1);
    ASSERT_EQ(find_jnct_idx(testing::kJunctionId), 1);
    bc(testing::kLakeInflowBc).us_elem_idx = 1;
    bc(testing::kLakeInflowBc).us_is_jnct = true;
    EXPECT_FALSE(is_reservoir_outflow_face(lake_index(), 1));
    const double s0 = 2.5 * layer_capacity();
    set_levels(level(s0, 2.0, {1.0, 1.0}), level(s0, 2.0, {1.0, 1.0}));
    init_volumes();
    double net = 0.0;
    const T_RESULT r = hydro_and_flows(net);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(net, 0.0);
    EXPECT_NEAR(column_sum(1), 2.0, 1e-12);
}

// A junction that is dry (inflow below 0.1) holds the dry marker; the trickle
// it may still pass brings the lake no water of another quality.
TEST_F(BoundaryFlows, ADryJunctionsTrickleChangesNoConcentration) {
    LakeLayout layout;
    build_lake(layout);
    use_constituents({1, 1500});
    const double s0 = 2.5 * layer_capacity();
    set_levels(level(s0, 0.05, {0.025, 0.025}), level(s0, 0.05, {0.025, 0.025}));
    init_volumes();
    set_layers(1, {12.0, 12.0, 12.0, 0.0});
    set_layers(2, {4.0, 4.0, 4.0, 0.0});
    set_inflow_conc(1, 30.0);
    set_inflow_conc(2, 50.0);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    ASSERT_EQ(junction().c(2), kDryMarker);
    for (std::int32_t k = 1; k <= 3; ++k) {
        EXPECT_NEAR(lake().c_new(k, 1), 12.0, 1e-12) << k;
        EXPECT_NEAR(lake().c_new(k, 2), 4.0, 1e-12) << k;
    }
}

// A cold inflow plunging into a warm lake entrains lake water on its way:
// the layers give up what the plume takes (the entrainment profile), the
// plume's layer flows exceed the inflow by as much, and the junction carries
// the entrained mixture into the step.
TEST_F(BoundaryFlows, AnEntrainingInflowHandsItsMixtureToTheJunction) {
    LakeLayout layout;
    build_lake(layout);
    use_constituents({1, 1500});
    testing::set_entrainment(testing::kLakeInflowBc, 0.3, 0.1, 0.01, 20.0);
    ok([](T_RESULT& r) { finalize_entrainment(r); });
    ASSERT_TRUE(lake().uses_entrainment);
    const double s0 = 3.5 * layer_capacity();
    set_levels(level(s0, 4.0, {2.0, 2.0}), level(s0, 4.0, {2.0, 2.0}));
    init_volumes();
    set_layers(1, {6.0, 8.0, 14.0, 20.0});
    set_layers(2, {1.0, 2.0, 3.0, 4.0});
    set_inflow_conc(1, 7.0);
    set_inflow_conc(2, 50.0);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    double placed = 0.0, entrained = 0.0;
    for (std::int32_t k = 1; k <= 4; ++k) {
        placed += lake().hydro_new->inflow_distributions(1).lflow(k);
        entrained += lake().hydro_new->entrainment.lflow(k);
        EXPECT_LE(lake().hydro_new->entrainment.lflow(k), 0.0) << k;
    }
    EXPECT_LT(entrained, 0.0);
    EXPECT_NEAR(placed + entrained, 4.0, 1e-9);
    for (std::int32_t j = 1; j <= 2; ++j)
        EXPECT_EQ(junction().c(j), bc(testing::kLakeInflowBc).entrainment.c(j)) << j;
    EXPECT_GT(junction().c(2), 1.0);
    EXPECT_LT(junction().c(2), 50.0);
}

// The readers never reach past what the model holds.
TEST_F(BoundaryFlows, ReadersStayWithinTheModel) {
    build();
    set_levels(level(2.5 * layer_capacity(), 2.0, {0.5, 1.5}), level(2.5 * layer_capacity(), 2.0, {0.5, 1.5}));
    init_volumes();
    vars.wq_step = 0;
    advance_hydro_step();
    Array1<double> flows;
    outlet_child_flows(lake_index(), 1, flows);
    ASSERT_EQ(flows.size(), 2);
    EXPECT_EQ(flows(2), 1.5);
    Array1<double> untouched = array1_of<double>({9.0});
    outlet_child_flows(lake_index(), 2, untouched);
    tcd_inlet_flows(lake_index(), 1, untouched);
    outlet_child_flows(99, 1, untouched);
    EXPECT_EQ(untouched.size(), 1);
    EXPECT_EQ(untouched(1), 9.0);
    sum_outlet_layer_flows(99, untouched);
    EXPECT_EQ(untouched(1), 9.0);
    EXPECT_FALSE(is_reservoir_outflow_face(lake_index(), 3));
    EXPECT_EQ(reservoir_face_outlet(lake_index(), 1), -1);
    EXPECT_EQ(reservoir_face_outlet(lake_index(), 2), 1);
}

// Model indexes the step reads, each broken in turn: the step fails with its
// context text, logs the problem and changes nothing.
struct BadIndex {
    const char* name;
    std::function<void()> spoil;
    const char* problem;
};

class BadIndexes : public testing::ReservoirStepTest, public ::testing::WithParamInterface<BadIndex> {};

TEST_P(BadIndexes, FailTheStepCleanly) {
    const BadIndex& row = GetParam();
    LakeLayout layout;
    layout.inlets = {101.0, 105.0};
    build_lake(layout);
    use_constituents({1, 101});
    LakeLevel l;
    l.storage = 2.5 * layer_capacity();
    l.inflow = 2.0;
    l.children = {1.0, 1.0};
    l.inlets = {0.5, 0.5};
    set_levels(l, l);
    init_volumes();
    set_layers(1, {10.0, 12.0, 14.0, 14.0});
    set_layers(2, {8.0, 8.0, 8.0, 8.0});
    row.spoil();
    new_log_lines();
    const Array2<double> before = lake().c_new;
    const std::vector<double> volumes(lake().hydro_old->volume.begin(), lake().hydro_old->volume.end());

    vars.wq_step = 0;
    advance_hydro_step();
    T_RESULT r;
    compute_step_reservoir(lake_index(), r);
    EXPECT_EQ(std::string(r.text()), "RIDizava error: Computing reservoir: Lake");
    EXPECT_EQ(new_log_lines(), std::vector<std::string>{std::string("Error: reservoir Lake: ") + row.problem});
    for (std::int32_t k = 1; k <= 4; ++k)
        for (std::int32_t j = 1; j <= 2; ++j) EXPECT_EQ(lake().c_new(k, j), before(k, j));
    EXPECT_EQ(std::vector<double>(lake().hydro_old->volume.begin(), lake().hydro_old->volume.end()), volumes);
}

T_WQ_SUBDOMAIN& lake_record() { return vars.wq_subdomain(find_sd_idx_quiet(testing::kLakeId)); }

const BadIndex kBadIndexes[] = {
    {"outflow_not_an_outlet", [] { lake_record().outlet_bcidx_map(1) = -1; },
     "outflow boundary Dam release is not among the reservoir's parent outlets"},
    {"inflow_without_junction", [] { lake_record().upstream_jnct_idx.release(); },
     "inflow boundary Lake inflow arrives through no junction upstream of the reservoir"},
    {"face_without_boundary", [] { lake_record().bc_idx(1) = -1; },
     "boundary face 1 names boundary index -1, which names no boundary"},
    {"device_not_in_the_reservoir", [] { lake_record().parent_outlet(1).tcd_idx(2) = 7; },
     "parent outlet 1 (boundary Dam release) child 2 names control device 7, which the reservoir does not have"},
    {"injection_layer_past_the_layers",
     [] {
         vars.mass_injection.create(1);
         vars.mass_injection(1).nof_constituents_mi = 1;
         vars.mass_injection(1).cidx = array1_of<std::int32_t>({2});
         vars.mass_injection(1).conc.create(1);
         vars.mass_injection(1).layer = 9;
         lake_record().nof_mass_injections_sd = 1;
         lake_record().mass_injection_idx = array1_of<std::int32_t>({1});
     },
     "an injection names layer 9 of 4"},
    {"no_region_for_the_kinetics",
     [] {
         vars.temperature_in_use = true;
         lake_record().region_idx = 0;
     },
     "no water quality region is assigned (region index 0)"},
    {"no_station_for_weather",
     [] {
         vars.gc_in_use = true;
         T_WQ_DLL& dll = vars.gc_dll;
         dll.a_array.create(4, 3);
         dll.dependent_var_count = 1;
         dll.a_array_names = array1_of<std::string>({fixed_text("Wind_Speed", 64), fixed_text("X", 64), fixed_text("Y", 64)});
     },
     "kinetics module ZODI.dll asks for weather, and no meteorological station is assigned"},
    {"no_station_for_the_oxygen_recovery", [] { lake_record().do_recovery_fraction = 0.5; },
     "the outlet oxygen recovery needs the atmospheric pressure, and no meteorological station is assigned"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BadIndexes, ::testing::ValuesIn(kBadIndexes),
                         [](const ::testing::TestParamInfo<BadIndex>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace limnova
