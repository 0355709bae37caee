// Layer bookkeeping of the reservoir step, one row per case: the record's
// message and every log line the lake's step writes. Layers are 2 m thick
// over 1 ha (capacity 20000 m3, minimum 2000 m3) unless a row says otherwise.
// A tiny lake (1 m2, 1 m layers) reaches the dry cases while its two hydro
// levels still agree with the flows within 0.1 m3.
#include <cmath>
#include <optional>

#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLevel;
using testing::LakeLayout;
using Lines = std::vector<std::string>;

struct Row {
    const char* name;
    std::int32_t layers;
    double area;
    double thickness;
    LakeLevel start;
    LakeLevel end;
    std::optional<double> end_storage;  // set in the model past the adapter's capacity check
    const char* message;                // the record's text ("" for success)
    Lines lines;                        // written by the lake's step
};

LakeLevel level(double storage, double inflow, double child, double value_a = 0.0, double value_b = 0.0) {
    LakeLevel l;
    l.storage = storage;
    l.inflow = inflow;
    l.children = {child};
    l.value_a = value_a;
    l.value_b = value_b;
    return l;
}

const std::string kSubsteps1 = "Computing reservoir: Lake, Number of substeps 1";

std::string padded(const std::string& text) { return text + std::string(400 - text.size(), ' '); }

const Row kRows[] = {
    {"top_layer_merges", 3, 1e4, 2.0, level(42500.0, 0.0, 0.0, 1500.0 / 3600.0), level(41000.0, 0.0, 0.0, 1500.0 / 3600.0),
     std::nullopt, "", {kSubsteps1}},
    {"top_layer_splits", 3, 1e4, 2.0, level(35000.0, 8000.0 / 3600.0, 0.0), level(43000.0, 8000.0 / 3600.0, 0.0),
     std::nullopt, "", {kSubsteps1}},
    {"single_layer_goes_dry", 1, 1.0, 1.0, level(0.15, 0.0, 0.0, 0.0, 0.1 / 3600.0),
     level(0.12, 0.0, 0.0, 0.0, 0.1 / 3600.0), std::nullopt, "RIDizava error: Reservoir Lake goes dry",
     {kSubsteps1, "Reservoir Lake goes dry"}},
    {"merged_layer_below_minimum", 2, 1.0, 1.0, level(1.2, 0.0, 0.0, 0.0, 1.15 / 3600.0),
     level(0.12, 0.0, 0.0, 0.0, 1.15 / 3600.0), std::nullopt, "RIDizava error: Reservoir Lake goes dry",
     {kSubsteps1, "Error: Reservoir volume below minimum in subdomain Lake", "Reservoir volume: 0.050",
      "Reservoir minimum volume: 0.100", "Stopping compute", "Reservoir Lake goes dry"}},
    {"highest_layer_overflows", 2, 1e4, 2.0, level(39000.0, 4500.0 / 3600.0, 0.0), level(39000.0, 4500.0 / 3600.0, 0.0),
     43500.0, "RIDizava error: Reservoir top layer above maximum volume, Lake", {kSubsteps1}},
    {"fifty_substeps", 1, 1e4, 2.0, level(18000.0, 250.0, 250.0), level(18000.0, 250.0, 250.0), std::nullopt, "",
     {"Computing reservoir: Lake, Number of substeps 50"}},
    {"fifty_one_substeps", 1, 1e4, 2.0, level(18000.0, 255.0, 255.0), level(18000.0, 255.0, 255.0), std::nullopt, "",
     {"Computing reservoir: Lake, Number of substeps 51",
      "Warning: excessive number of substeps in reservoir: Lake, Number of substeps 51"}},
    {"too_many_substeps", 1, 1e4, 2.0, level(18000.0, 1e7, 1e7), level(18000.0, 1e7, 1e7), std::nullopt,
     "RIDizava error: Calculated number of substeps < 0, Reservoir: Lake",
     {padded("Calculated number of substeps < 0, Reservoir: Lake")}},
    {"storage_disagrees_with_flows", 2, 1e4, 2.0, level(25000.0, 0.0, 1000.0 / 3600.0),
     level(25000.0, 0.0, 1000.0 / 3600.0), std::nullopt,
     "RIDizava error: Storage and net boundary flows are not consistent for reservoir Lake, dV Flows: -1000.000, "
     "dV Stor: 0.000",
     {padded("Storage and net boundary flows are not consistent for reservoir Lake, dV Flows: -1000.000, dV Stor: "
             "0.000"),
      "Prev step storage 25000.000", "Current step storage 25000.000", "Net flows -0.278"}},
};

class LayerBookkeeping : public testing::ReservoirStepTest, public ::testing::WithParamInterface<Row> {
protected:
    // The lake of the row, its levels set and its layers holding 10, 20, 40, ...
    void build(const Row& row) {
        LakeLayout layout;
        layout.layers = row.layers;
        layout.area = row.area;
        layout.thickness = row.thickness;
        layout.children = {layout.bottom + 0.5 * row.thickness};
        build_lake(layout);
        use_constituents({1500, 2, 118, 1600});
        for (std::int32_t j = 2; j <= 4; ++j) vars.wq_constituent(j).flag_1 = false;
        set_levels(row.start, row.end);
        if (row.end_storage) vars.hydro_2(lake_index()).storage = *row.end_storage;
        init_volumes();
        for (std::int32_t j = 1; j <= 4; ++j) {
            std::vector<double> values;
            for (std::int32_t k = 1; k <= row.layers; ++k) values.push_back(10.0 * j * std::pow(2.0, k - 1));
            set_layers(j, values);
        }
        new_log_lines();
    }
};

TEST_P(LayerBookkeeping, RecordAndLogLines) {
    const Row& row = GetParam();
    build(row);
    const T_RESULT r = step(0);
    EXPECT_EQ(std::string(r.text()), row.message);
    EXPECT_EQ(r.flag, std::string(row.message).empty() ? 0 : 1);
    EXPECT_EQ(new_log_lines(), row.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, LayerBookkeeping, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

using LayerBookkeepingDetail = LayerBookkeeping;

// The top withdrawal takes its share of a constituent out of the top layer
// only when the constituent leaves with it (flag_3); otherwise the water
// leaves and the mass stays. Two layers of 20000 and 15000 m3 lose 1000 m3
// from the top over the step.
TEST_F(LayerBookkeepingDetail, TopWithdrawalCarriesOnlyConstituentsThatLeaveWithIt) {
    const double qb = 1000.0 / 3600.0;
    Row row{"top_withdrawal", 2, 1e4, 2.0, level(35000.0, 0.0, 0.0, 0.0, qb), level(34000.0, 0.0, 0.0, 0.0, qb),
            std::nullopt, "", {kSubsteps1}};
    build(row);
    vars.wq_constituent(4).flag_1 = true;
    vars.wq_constituent(1).flag_3 = true;
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(new_log_lines(), row.lines);
    EXPECT_NEAR(lake().c_new(2, 1), 20.0, 1e-12);                    // left with its water
    EXPECT_NEAR(lake().c_new(2, 4), 80.0 * 15000.0 / 14000.0, 1e-9);  // stayed behind
    EXPECT_NEAR(lake().c_new(1, 1), 10.0, 1e-12);
    EXPECT_NEAR(lake().c_new(1, 4), 40.0, 1e-12);
}

// The initial volumes log the storage they start from. A concentration that
// is not a number fails the step in the layer where it is met, with the
// blank-padded line naming it and the seven lines of the balance.
TEST_F(LayerBookkeepingDetail, ANaNConcentrationFailsWithItsLines) {
    build(kRows[0]);
    // The storage of the host level that holds the latest hydraulics (the end level).
    EXPECT_NE(log_text().find("\n    Storage: 41000.000\n"), std::string::npos);
    set_layers(1, {std::nan(""), 20.0, 40.0});
    const T_RESULT r = step(0);
    EXPECT_EQ(std::string(r.text()), "RIDizava error: NaN concentration in reservoir: Lake Layer 1");
    const Lines lines = new_log_lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], kSubsteps1);
    EXPECT_EQ(lines[1], padded("NaN concentration in reservoir: Lake Layer 1"));
    const char* const names[] = {"mass_new ", "mass_old ", "net_flux ", "volume_new(i) ", "flux_tmp ", "flow ", "c_tmp "};
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[2 + i].rfind(names[i], 0), 0u) << lines[2 + i];
    EXPECT_EQ(lines[5], "volume_new(i) 20000.000");
}

// Layer 3 (2500 m3) loses 1500 m3 through the bottom withdrawal and falls
// below its minimum: it joins layer 2 volume-weighted and is emptied; the
// bottom withdrawal then draws layer 2's water down through interface 1.
TEST_F(LayerBookkeepingDetail, DrainingTopLayerJoinsTheLayerBelow) {
    build(kRows[0]);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(lake().hydro_old->nof_active_layers, 3);
    EXPECT_EQ(lake().hydro_new->nof_active_layers, 2);
    const double merged = (20000.0 * 20.0 + 2500.0 * 40.0) / 22500.0;
    EXPECT_NEAR(lake().c_new(2, 1), merged, 1e-12 * merged);
    EXPECT_NEAR(lake().c_new(1, 1), (18500.0 * 10.0 + 1500.0 * merged) / 20000.0, 1e-12 * merged);
    for (std::int32_t j = 1; j <= 4; ++j) {
        EXPECT_EQ(lake().c_new(3, j), 0.0) << j;
        EXPECT_EQ(lake().c_old(3, j), 0.0) << j;
    }
    EXPECT_EQ(lake().c_new(2, 2), 40.0) << "untransported constituents are not merged";
    EXPECT_DOUBLE_EQ(lake().hydro_old->flow(1), -1500.0 / 3600.0);
}

// Layer 2 (15000 m3) takes 8000 m3 and passes its maximum plus layer 3's
// minimum: the excess opens layer 3 with the old top's transported values.
TEST_F(LayerBookkeepingDetail, FillingTopLayerOpensTheNextLayer) {
    build(kRows[1]);
    const double untransported_top = lake().c_new(3, 4);
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(lake().hydro_old->nof_active_layers, 2);
    EXPECT_EQ(lake().hydro_new->nof_active_layers, 3);
    EXPECT_EQ(lake().c_new(3, 1), lake().c_new(2, 1)) << "transported";
    EXPECT_EQ(lake().c_new(3, 2), lake().c_new(2, 2)) << "constituent id 2";
    EXPECT_EQ(lake().c_new(3, 3), 0.001) << "constituent id 118";
    EXPECT_EQ(lake().c_new(3, 4), untransported_top) << "other untransported constituents keep their value";
    for (std::int32_t j = 1; j <= 4; ++j) EXPECT_EQ(lake().c_old(3, j), lake().c_new(3, j));
    EXPECT_DOUBLE_EQ(lake().hydro_old->flow(2), 8000.0 / 3600.0);
    EXPECT_DOUBLE_EQ(lake().hydro_old->velocity(2), 8000.0 / 3600.0 / 1e4);
}

using ConvectiveMixing = testing::ReservoirStepTest;

// Without convective mixing an inverted profile outlasts the step: the step
// names the lake, lists the layers from the top with "Problem here" under
// each layer lighter than the one above it, and still succeeds. The densities
// are the fresh-water polynomial at 5, 10 and 20 deg C; the heat lines hold
// (20000 x 20 + 20000 x 10 + 10000 x 5) m3 K x 4.186e6 J / (m3 K) = 2.7209 TJ.
TEST_F(ConvectiveMixing, AnUnstableProfileIsLoggedAndTheStepGoesOn) {
    LakeLayout layout;
    layout.layers = 3;
    layout.children = {101.0};
    build_lake(layout);
    use_constituents({1});
    set_levels(level(50000.0, 0.0, 0.0), level(50000.0, 0.0, 0.0));
    init_volumes();
    set_layers(1, {20.0, 10.0, 5.0});
    vars.res_thermal_mixing = false;
    new_log_lines();
    const T_RESULT r = step(0);
    ASSERT_EQ(r.flag, 0) << r.text();
    EXPECT_EQ(new_log_lines(),
              (Lines{kSubsteps1, "Start of step heat 2.72090000", "ERROR: unstable profile for: Lake",
                     "Layer, temp, dens", "3, 5.00000000, 999.96675079", "2, 10.00000000, 999.70208150", "Problem here",
                     "1, 20.00000000, 998.20631938", "Problem here", "End of step heat 2.72090000",
                     "Heat change 0.00000000", "Inflow heat 0.00000000", "Outflow heat 0.00000000",
                     "Entrain heat 0.00000000"}));
    EXPECT_EQ(lake().c_new(1, 1), 20.0);
}

}  // namespace
}  // namespace limnova
