// What the lake hands on after its substeps: release concentrations of the
// outflow boundary, its outlet children and the device's inlet levels, the
// outlet oxygen recovery, the prescribed sediment temperature, the heat
// budget of the first subdomain, and the loads of mass injections.
#include <cmath>

#include "compute/reservoir_boundary_flows.h"
#include "foundation/water_properties.h"
#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLevel;
using testing::LakeLayout;

// A well-mixed lake with a steady through-flow of its own water: 4 layers of
// 2 m over 1 ha, 3.5 layers full; child 1 at 101 m, child 2 served by a
// device with inlet levels at 102.5 and 105; constituents by `ids`, every one
// at `values` in the lake and in the inflow.
class Releases : public testing::ReservoirStepTest {
protected:
    void build(std::initializer_list<std::int32_t> ids, const std::vector<double>& values, bool lake_second = false) {
        LakeLayout layout;
        layout.children = {101.0, 104.0};
        layout.inlets = {102.5, 105.0};
        layout.lake_second = lake_second;
        build_lake(layout);
        use_constituents(ids);
        station({0.95, 20.0, 10.0, 300.0, 0.2, 2.0});
        level_.storage = 3.5 * layer_capacity();
        level_.inflow = 6.0;
        level_.children = {2.0, 4.0};
        level_.inlets = {1.5, 2.5};
        set_levels(level_, level_);
        init_volumes();
        for (std::size_t j = 0; j < values.size(); ++j) {
            set_layers(static_cast<std::int32_t>(j + 1), std::vector<double>(4, values[j]));
            set_inflow_conc(static_cast<std::int32_t>(j + 1), values[j]);
        }
    }
    LakeLevel level_;
};

// Every release of a uniform lake carries the lake's concentration; a child
// or inlet without flow reports 0.
TEST_F(Releases, AUniformLakeReleasesItsOwnWaterEverywhere) {
    build({1, 1500}, {12.0, 7.0});
    T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    const T_HYDRO& h = *lake().hydro_new;
    for (std::int32_t j = 1; j <= 2; ++j) {
        const double c = j == 1 ? 12.0 : 7.0;
        EXPECT_NEAR(bc(testing::kReleaseBc).c(j), c, 1e-12 * c);
        for (std::int32_t e = 1; e <= 2; ++e) EXPECT_NEAR(h.outlet_flows(1).c(e, j), c, 1e-12 * c);
        for (std::int32_t i = 1; i <= 2; ++i) EXPECT_NEAR(h.tcd_flows(1).c(i, j), c, 1e-12 * c);
    }
    // The child's layer flows are its device's whole share; the face's are all children's.
    Array1<double> total;
    sum_outlet_layer_flows(lake_index(), total);
    double child2 = 0.0, withdrawn = 0.0;
    for (std::int32_t k = 1; k <= 4; ++k) {
        const double inlets = h.tcd_flows(1).layer_flows(1).lflow(k) + h.tcd_flows(1).layer_flows(2).lflow(k);
        EXPECT_NEAR(h.outlet_flows(1).layer_flows(2).lflow(k), inlets, 1e-12);
        child2 += h.outlet_flows(1).layer_flows(2).lflow(k);
        withdrawn += total(k);
    }
    EXPECT_NEAR(child2, 4.0, 1e-12);
    EXPECT_NEAR(withdrawn, 6.0, 1e-12);

    // Next step the device's first inlet is shut.
    level_.inlets = {0.0, 4.0};
    shift_to(level_);
    r = step(1);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(lake().hydro_new->tcd_flows(1).c(1, 1), 0.0);
    EXPECT_NEAR(lake().hydro_new->tcd_flows(1).c(2, 1), 12.0, 1e-12 * 12.0);
}

struct Recovery {
    const char* name;
    double fraction;
    double oxygen;  // in the lake and the inflow
    const char* expected;  // "saturation", "halfway", "unchanged"
};

class OxygenRecovery : public Releases, public ::testing::WithParamInterface<Recovery> {};

// The release oxygen rises toward saturation at the release's temperature and
// salinity and the station's pressure by the recovery fraction, never falls;
// the device's inlet levels keep the lake's oxygen.
TEST_P(OxygenRecovery, ReleaseOxygenMovesTowardSaturation) {
    const Recovery& row = GetParam();
    build({1, 101, 301}, {15.0, row.oxygen, 5.0});
    vars.gc301_present = true;
    vars.cidx_id301 = 3;
    lake().do_recovery_fraction = row.fraction;
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    const double sat = do_saturation(15.0, 0.95, 5.0);
    ASSERT_GT(sat, 5.0);
    ASSERT_LT(sat, 12.0);
    double expected = row.oxygen;
    if (std::string(row.expected) == "saturation") expected = sat;
    if (std::string(row.expected) == "halfway") expected = row.oxygen + 0.5 * (sat - row.oxygen);
    const T_HYDRO& h = *lake().hydro_new;
    EXPECT_NEAR(bc(testing::kReleaseBc).c(2), expected, 1e-12 * expected);
    for (std::int32_t e = 1; e <= 2; ++e) EXPECT_NEAR(h.outlet_flows(1).c(e, 2), expected, 1e-12 * expected) << e;
    for (std::int32_t i = 1; i <= 2; ++i) EXPECT_NEAR(h.tcd_flows(1).c(i, 2), row.oxygen, 1e-12 * row.oxygen) << i;
    EXPECT_NEAR(bc(testing::kReleaseBc).c(1), 15.0, 1e-12 * 15.0) << "other constituents keep their release values";
}

INSTANTIATE_TEST_SUITE_P(Cases, OxygenRecovery,
                         ::testing::Values(Recovery{"full_fraction_reaches_saturation", 1.0, 4.0, "saturation"},
                                           Recovery{"half_fraction_goes_halfway", 0.5, 4.0, "halfway"},
                                           Recovery{"no_fraction_no_change", 0.0, 4.0, "unchanged"},
                                           Recovery{"supersaturated_release_unchanged", 1.0, 12.0, "unchanged"}),
                         [](const ::testing::TestParamInfo<Recovery>& p) { return std::string(p.param.name); });

TEST_F(Releases, RecoveryNeedsWaterTemperature) {
    build({101, 1500}, {4.0, 1.0});
    lake().do_recovery_fraction = 1.0;
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_NEAR(bc(testing::kReleaseBc).c(1), 4.0, 1e-12 * 4.0);
}

TEST_F(Releases, PrescribedSedimentTemperatureOverwritesEveryLayer) {
    build({1, 2}, {15.0, 9.0});
    lake().sediment_temperature = 7.5;
    T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    for (std::int32_t k = 1; k <= 4; ++k) {
        EXPECT_EQ(lake().c_new(k, 2), 7.5);
        EXPECT_NEAR(lake().c_old(k, 2), 9.0, 1e-12) << "set after the last copy";
    }
    lake().sediment_temperature = 0.0;
    set_layers(2, std::vector<double>(4, 9.0));
    shift_to(level_);
    r = step(1);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_NEAR(lake().c_new(1, 2), 9.0, 1e-12);
}

// The first subdomain writes its heat budget: with a steady through-flow of
// the lake's own water the heat stays and inflow and outflow balance.
// Terajoules with eight decimals.
TEST_F(Releases, HeatBudgetOfTheFirstSubdomain) {
    build({1}, {15.0});
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    const auto heat = [](const Array1<double>& v, const Array2<double>& c) {
        double h = 0.0;
        for (std::int32_t k = 1; k <= 4; ++k) h += v(k) * 1.0 * 4.186e6 * c(k, 1) / 1e12;
        return h;
    };
    const double start = heat(lake().hydro_old->volume, lake().c_old) , end = heat(lake().hydro_new->volume, lake().c_new);
    EXPECT_NEAR(start, 3.5 * layer_capacity() * 4.186e6 * 15.0 / 1e12, 1e-12);
    EXPECT_NEAR(end, start, 1e-12);
    const double through = 6.0 * vars.wq_dt * 4.186e6 * 15.0 / 1e12;
    const auto line = [](const char* text, double v) { return std::string(text) + format_real(v, 8); };
    EXPECT_EQ(log_lines_starting("Start of step heat "), std::vector<std::string>{line("Start of step heat ", start)});
    EXPECT_EQ(log_lines_starting("End of step heat "), std::vector<std::string>{line("End of step heat ", end)});
    EXPECT_EQ(log_lines_starting("Heat change "), std::vector<std::string>{line("Heat change ", end - start)});
    EXPECT_EQ(log_lines_starting("Inflow heat "), std::vector<std::string>{line("Inflow heat ", through)});
    EXPECT_EQ(log_lines_starting("Outflow heat "), std::vector<std::string>{line("Outflow heat ", -through)});
    EXPECT_EQ(log_lines_starting("Entrain heat "), std::vector<std::string>{"Entrain heat 0.00000000"});
}

TEST_F(Releases, NoHeatBudgetBeyondTheFirstSubdomain) {
    build({1}, {15.0}, true);
    ASSERT_EQ(lake_index(), 2);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    for (const char* text : {"Start of step heat", "End of step heat", "Heat change", "Inflow heat", "Outflow heat",
                             "Entrain heat"})
        EXPECT_TRUE(log_lines_starting(text).empty()) << text;
}

// Injections into a still lake holding 10 of a tracer in its three wet layers
// (the fourth is dry): +2 per second into layer 2; -1000 per second 1 m below
// the surface (layer 3), which takes the layer to 0 and no lower; +3 per
// second at an elevation in the dry layer 4, which reaches the top wet layer.
TEST_F(Releases, InjectedLoadsAndTheirFloor) {
    LakeLayout layout;
    build_lake(layout);
    use_constituents({1500});
    testing::declare_mass_injections({61, 62, 63});
    testing::inject_in_reservoir(61, testing::kLakeId, false, 103.0);
    testing::inject_in_reservoir(62, testing::kLakeId, true, 0.5);
    testing::inject_in_reservoir(63, testing::kLakeId, false, 107.0);
    testing::set_injected_load(61, 1500, 2.0);
    testing::set_injected_load(62, 1500, -1000.0);
    testing::set_injected_load(63, 1500, 3.0);
    testing::list_mass_injections();
    LakeLevel still;
    still.storage = 2.5 * layer_capacity();
    still.children = {0.0, 0.0};
    set_levels(still, still);
    init_volumes();
    set_layers(1, {10.0, 10.0, 10.0, 0.0});
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    const double v2 = layer_capacity(), v3 = 0.5 * layer_capacity();
    EXPECT_NEAR(lake().c_new(2, 1), 10.0 + 2.0 * vars.wq_dt / v2, 1e-12);
    EXPECT_NEAR(lake().c_new(3, 1), 3.0 * vars.wq_dt / v3, 1e-12);
    EXPECT_EQ(lake().c_new(1, 1), 10.0);
    EXPECT_EQ(lake().c_new(4, 1), 0.0);
}

}  // namespace
}  // namespace limnova
