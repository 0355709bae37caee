/*
 * Tests the concentration set-up on a fixture model with three subdomains, two boundaries and one
 * junction. allocate_wq_concentration_arrays sizes every per-constituent array from the counts
 * already in the model. A second call rebuilds everything from those counts. A failure stops at
 * the first array that cannot be created. allocate_boundary_flow_hold sizes one boundary's held
 * flows and checks the index it is given. mask_dry_cells is checked apart from the fixture, case
 * by case, for reaches and reservoirs.
 */
#include "foundation/concentration_arrays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/allocation.h"
#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::reals;
using testing::to_vector;

// The hydro records of subdomain i: the four levels and the seven held states.
std::vector<T_HYDRO*> hydro_records(int i) {
    // The list holds 4 + kSaveSlots records, and the checks expect every one of them to get the
    // same outlet and device tables.
    std::vector<T_HYDRO*> out = {&vars.hydro_1(i), &vars.hydro_2(i), &vars.hydro_3(i), &vars.hydro_4(i)};
    for (int s = 1; s <= kSaveSlots; ++s) out.push_back(&vars.hydro_hold(i, s));
    return out;
}

// A reach "Creek" (1, two cells), a reservoir "Lake" (2, three layers) with one
// parent outlet of two children and one device of three inlets, a reservoir
// "Pond" (3, one layer, one outlet declared but never set), two boundaries and
// one junction; four constituents, two pathways, one derived variable.
class ConcentrationArrays : public testing::EngineTest {
protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        testing::make_subdomains(3);
        testing::name_subdomain(1, "Creek", 1, 2);
        testing::name_subdomain(2, "Lake", 2, 3);
        testing::name_subdomain(3, "Pond", 2, 1);
        T_WQ_SUBDOMAIN& lake = vars.wq_subdomain(2);
        lake.nof_parent_outlets = 1;
        lake.parent_outlet.create(1);
        lake.parent_outlet(1).nof_elements = 2;
        lake.nof_tcds = 1;
        lake.tcd.create(1);
        lake.tcd(1).nof_inlets = 3;
        // outlet_flows and tcd_flows are created before the call, because the allocator only gives
        // concentration tables to entries that already exist.
        for (T_HYDRO* h : hydro_records(2)) {
            h->outlet_flows.create(1);
            h->tcd_flows.create(1);
        }
        vars.wq_subdomain(3).nof_parent_outlets = 1;
        vars.wq_subdomain(3).parent_outlet.create(1);
        // Pond declares an outlet of four elements but gets no outlet_flows, so its hydro records
        // must stay without tables.
        vars.wq_subdomain(3).parent_outlet(1).nof_elements = 4;
        vars.nof_boundaries = 2;
        vars.boundary_condition.create(2);
        vars.nof_junctions = 1;
        vars.junction.create(1);
        // Only counts are set here. The allocator reads them: 4 constituents become the second
        // extent, with 2 pathway columns and 1 derived column.
        vars.nof_constituents = 4;
        vars.nof_pathways = 2;
        vars.nof_derived_vars = 1;
    }
};

TEST_F(ConcentrationArrays, EverythingSizedForTheConstituents) {
    T_RESULT r;
    allocate_wq_concentration_arrays(r);
    ASSERT_EQ(r.flag, 0) << r.text();
    const struct {
        int sd, cells;
    } subdomains[] = {{1, 2}, {2, 3}, {3, 1}};
    for (const auto& s : subdomains) {
        const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s.sd);
        for (const Array2<double>* a : {&sd.c_old, &sd.c_new}) {
            // Cells by constituents: Creek 2x4, Lake 3x4, Pond 1x4. c_hold adds a third extent of
            // 7 held states.
            EXPECT_EQ(a->extent1(), s.cells);
            EXPECT_EQ(a->extent2(), 4);
        }
        EXPECT_EQ(sd.c_hold.extent1(), s.cells);
        EXPECT_EQ(sd.c_hold.extent2(), 4);
        EXPECT_EQ(sd.c_hold.extent3(), 7);
        EXPECT_EQ(sd.c_pathway.extent2(), 2);
        EXPECT_EQ(sd.c_derived.extent2(), 1);
        ASSERT_EQ(sd.ic_profile.size(), 4);
        EXPECT_EQ(sd.ic_profile(4).profile.n_points, 0);
        EXPECT_FALSE(sd.ic_profile(4).by_depth);
        EXPECT_EQ(sd.suspended_sediment, 0.0);
        // The sediment temperature starts at -1, unlike the other scalars, which start at 0.
        EXPECT_EQ(sd.sediment_temperature, -1.0);
        EXPECT_EQ(sd.do_recovery_fraction, 0.0);
    }
    for (T_HYDRO* h : hydro_records(2)) {
        // Lake's outlet table has a row for each of the parent outlet's 2 elements, and its device
        // table a row for each of the 3 inlets.
        EXPECT_EQ(h->outlet_flows(1).c.extent1(), 2);
        EXPECT_EQ(h->outlet_flows(1).c.extent2(), 4);
        EXPECT_EQ(h->tcd_flows(1).c.extent1(), 3);
        EXPECT_EQ(h->tcd_flows(1).c.extent2(), 4);
    }
    for (T_HYDRO* h : hydro_records(3)) EXPECT_FALSE(h->outlet_flows.allocated()) << "outlet never set: no table";
    for (const T_BOUNDARY_CONDITION& bc : vars.boundary_condition) {
        ASSERT_EQ(bc.conc.size(), 4);
        for (const T_DATA& d : bc.conc) {
            EXPECT_EQ(d.value, 0.0);
            EXPECT_FALSE(d.is_ts || d.is_ambient);
            EXPECT_EQ(d.data_type + d.ambient_option, 0);
        }
        EXPECT_EQ(to_vector(bc.c), (std::vector<double>(4, 0.0))) << "boundary concentrations start at zero";
    }
    EXPECT_EQ(to_vector(vars.total_influx), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(to_vector(vars.total_outflux), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(to_vector(vars.junction(1).c), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(to_vector(vars.junction(1).hold_c), (std::vector<double>(4, 0.0)));
    EXPECT_EQ(log_text(), "");
}

TEST_F(ConcentrationArrays, ASecondCallStartsOver) {
    T_RESULT r;
    allocate_wq_concentration_arrays(r);
    vars.wq_subdomain(1).c_old(2, 3) = 5.0;
    vars.wq_subdomain(1).sediment_temperature = 12.0;
    vars.boundary_condition(2).conc(1).is_ts = true;
    vars.boundary_condition(2).conc(1).ts_vals = reals({1, 2});
    vars.wq_subdomain(2).ic_profile(1).by_depth = true;
    // With the count set to 0, a second call empties every array but keeps it allocated. It also
    // restores defaults that were changed, such as the sediment temperature back to -1, so nothing
    // from the first call survives.
    vars.nof_constituents = 0;
    allocate_wq_concentration_arrays(r);
    ASSERT_EQ(r.flag, 0);
    EXPECT_TRUE(vars.wq_subdomain(1).c_old.allocated());
    EXPECT_EQ(vars.wq_subdomain(1).c_old.count(), 0u);
    EXPECT_EQ(vars.wq_subdomain(1).sediment_temperature, -1.0);
    EXPECT_EQ(vars.boundary_condition(2).conc.size(), 0);
    EXPECT_TRUE(vars.boundary_condition(2).conc.allocated());
    EXPECT_EQ(vars.wq_subdomain(2).ic_profile.size(), 0);
    EXPECT_EQ(vars.total_influx.size(), 0);
}

TEST_F(ConcentrationArrays, FailureKeepsTheContext) {
    // 2 cells x 100000 constituents x 8 bytes is 1.6 MB, over the 1,000,000-byte cap. Creek's
    // c_old, the first array, fails, and only its report appears.
    vars.nof_constituents = 100000;
    set_allocation_byte_limit(1000000);
    T_RESULT r;
    ::testing::internal::CaptureStdout();
    allocate_wq_concentration_arrays(r);
    const std::string out = ::testing::internal::GetCapturedStdout();
    clear_allocation_byte_limit();
    // The result carries a context message with the "RIDizava error: " prefix, while the array
    // details go to the output.
    EXPECT_EQ(r.text(), "RIDizava error: Allocating WQ concentration data arrays");
    EXPECT_EQ(out, "ERROR in allocation of 2D array wq_subdomain(iwqsd) % c_old\nSTAT: 12\n"
                   "Dimension 1: 2 Dimension 2: 100000\n");
}

TEST_F(ConcentrationArrays, BoundaryFlowHold) {
    vars.boundary_condition(2).name = fixed_text("Spillway", kLongTextLength);
    vars.boundary_condition(2).entrainment.has_entrainment = true;
    T_RESULT r;
    // Besides zeroing the 7 held flows, the call clears the boundary's entrainment flag.
    allocate_boundary_flow_hold(2, r);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(to_vector(vars.boundary_condition(2).flow_hold), (std::vector<double>(7, 0.0)));
    EXPECT_FALSE(vars.boundary_condition(2).entrainment.has_entrainment);

    // An 8-byte cap leaves room for one double, too few for seven, so this call fails and names
    // the boundary.
    set_allocation_byte_limit(8);
    ::testing::internal::CaptureStdout();
    allocate_boundary_flow_hold(2, r);
    (void)::testing::internal::GetCapturedStdout();
    clear_allocation_byte_limit();
    // The log holds the message padded to kLongTextLength and ending in a newline, while r.text()
    // gives it trimmed.
    const std::string text = fixed_text("Allocating flow hold states for boundary condition Spillway", kLongTextLength);
    EXPECT_EQ(r.text(), "RIDizava error: Allocating flow hold states for boundary condition Spillway");
    EXPECT_NE(log_text().find(text + "\n"), std::string::npos);

    // Boundaries run from 1 to nof_boundaries (2). For 0, 3 and -1 the call reports the index back
    // instead of touching an entry.
    for (const std::int32_t bad : {0, 3, -1}) {
        allocate_boundary_flow_hold(bad, r);
        EXPECT_EQ(r.text(), "RIDizava error: Flow hold states requested for boundary index " + format_int(bad) +
                                ", which does not exist");
    }
}

TEST(MaskDryCells, ReachesAndReservoirs) {
    // A NaN volume is not treated as dry. A volume of exactly 1e-6 counts as holding water.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In a reach each dry cell alone becomes kMissingValue and its neighbours keep their values,
    // as in {1,0,1} giving {5, m, 7}.
    const double m = kMissingValue;
    // In a reservoir, the first dry layer and every layer above it take the value of the top wet
    // layer below it: {1,1,0,1} gives {5,6,6,6}. A kMissingValue acts like a dry layer, so {5,m,7}
    // becomes {5,5,5}. A dry bottom layer leaves nothing to copy, so all become m.
    const struct {
        const char* what;
        std::int32_t n, type;
        std::vector<double> volumes, values, expected;
    } cases[] = {
        {"reach", 3, 1, {1, 0, 1}, {5, 6, 7}, {5, m, 7}},
        {"reservoir", 4, 2, {1, 1, 0, 1}, {5, 6, 7, 8}, {5, 6, 6, 6}},
        {"dry bottom layer", 2, 2, {0, 1}, {5, 6}, {m, m}},
        {"exactly 1e-6 holds water", 2, 2, {1e-6, 1}, {5, 6}, {5, 6}},
        {"NaN volume leaves its value", 2, 1, {nan, 0}, {5, 6}, {5, m}},
        {"missing value already there", 3, 2, {1, 1, 1}, {5, m, 7}, {5, 5, 5}},
        {"reach keeps values above a dry cell", 3, 1, {0, 1, 1}, {5, 6, 7}, {m, 6, 7}},
        {"only the first n", 2, 1, {0, 0, 0}, {5, 6, 7}, {m, m, 7}},
        {"n beyond the lists", 9, 2, {1, 0}, {5, 6}, {5, 5}},
        {"n negative", -1, 2, {0, 0}, {5, 6}, {5, 6}},
    };
    // Only cells 1..n change, never past the array's end: n = 9 on two cells masks just those, and
    // a negative n changes nothing.
    for (const auto& c : cases) {
        Array1<double> values;
        // The arrays are sized to the lists, so cases with n larger than the lists test the
        // clipping.
        values.create(c.values.size());
        std::copy(c.values.begin(), c.values.end(), values.begin());
        Array1<double> volumes;
        volumes.create(c.volumes.size());
        std::copy(c.volumes.begin(), c.volumes.end(), volumes.begin());
        mask_dry_cells(c.n, values, volumes, c.type);
        EXPECT_EQ(to_vector(values), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace limnova
