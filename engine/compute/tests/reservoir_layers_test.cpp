/*
 * Checks layers_from_storage, which splits a reservoir's storage into layer volumes from the
 * bottom up, using the subdomain's elevation-storage table and its per-layer minimum volumes, and
 * returns the number of active layers and a failure flag. The fixture builds one reservoir and one
 * reach. place() runs the call on outputs preset to sentinels, so every value that comes back is
 * one the call wrote. The case tables cover filling, merging a thin top layer, storage below the
 * first minimum and refused inputs, and they compare result texts and log lines word for word.
 */
#include "compute/reservoir_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "setup_test_support.h"

namespace limnova {
namespace {

using testing::reals;
using testing::to_vector;

// "Lake" (1): three layers 0-10, 10-20, 20-30 of capacities 100, 200 and 300
// (linear table), minimum volumes 10, 20, 30. "Creek" (2) is a reach.
class ReservoirLayers : public testing::EngineTest {
protected:
    void SetUp() override {
        testing::EngineTest::SetUp();
        testing::make_subdomains(2);
        testing::name_subdomain(1, "Lake", 2, 3);
        testing::name_subdomain(2, "Creek", 1, 2);
        T_WQ_SUBDOMAIN& lake = vars.wq_subdomain(1);
        // Cumulative storages 0, 100, 300 and 600 at the layer tops 0, 10, 20 and 30 give the
        // layers capacities of 100, 200 and 300.
        testing::set_table(lake.elev_storage_data, {0.0, 10.0, 20.0, 30.0}, {0.0, 100.0, 300.0, 600.0});
        testing::set_table(lake.elev_area_data, {0.0, 10.0, 20.0, 30.0}, {10.0, 10.0, 20.0, 30.0});
        // Method 1 is the linear interpolation the case tables assume. RefusedInputs switches to
        // 2, which brings the area table into play.
        lake.stor_interp_method = 1;
        testing::set_layers(1, 0.0, {10.0, 10.0, 10.0});
        lake.layer_vol_min = reals({10.0, 20.0, 30.0});
    }
    struct Outcome {
        std::vector<double> vol;
        std::int32_t nact, fail;
        std::string text;
    };
    static Outcome place(std::int32_t sd, double storage, int entries = 4) {
        Array1<double> vol;
        vol.create(static_cast<std::size_t>(entries));
        // The sentinels -7 and -5 show any entry or count the call leaves alone. The fourth entry
        // lies beyond the three layers and must come back 0.
        for (double& v : vol) v = -7.0;
        std::int32_t nact = -5;
        std::int32_t fail = -5;
        T_RESULT r;
        layers_from_storage(sd, storage, vol, nact, fail, r);
        // The failure flag written through the output argument must match the result's own flag.
        EXPECT_EQ(r.flag, fail);
        return {to_vector(vol), nact, fail, std::string(r.text())};
    }
};

TEST_F(ReservoirLayers, FillsFromTheBottom) {
    const struct {
        const char* what;
        double storage;
        std::vector<double> vol;
        std::int32_t nact;
    } cases[] = {
        {"exactly two layers full", 300.0, {100, 200, 0, 0}, 2},
        {"third layer above its minimum", 350.0, {100, 200, 50, 0}, 3},
        {"thin top layer merged", 310.0, {100, 210, 0, 0}, 2},
        {"above the total capacity", 1000.0, {100, 200, 300, 0}, 3},
        {"within the first layer", 60.0, {60, 0, 0, 0}, 1},
        {"merged into the bottom layer", 105.0, {105, 0, 0, 0}, 1},
    };
    // For storage 310, layers 1 and 2 take 100 and 200, and the 10 left for layer 3 is under its
    // minimum of 30, so it joins layer 2 (210) and two layers stay active. At 105, the 5 left is
    // under 20 and folds into layer 1. At 1000, each layer stops at its capacity.
    for (const auto& c : cases) {
        const Outcome o = place(1, c.storage);
        EXPECT_EQ(o.vol, c.vol) << c.what;
        EXPECT_EQ(o.nact, c.nact) << c.what;
        EXPECT_EQ(o.fail, 0) << c.what;
    }
    EXPECT_EQ(log_text(), "");
}

TEST_F(ReservoirLayers, TheMergedLayerIsNotTestedAgain) {
    // With a minimum of 250, layer 2 holds 210 after taking layer 3's 10 and still stays active,
    // because the merged layer is not checked against its minimum again.
    vars.wq_subdomain(1).layer_vol_min = reals({10.0, 250.0, 30.0});
    const Outcome o = place(1, 310.0);
    EXPECT_EQ(o.vol, (std::vector<double>{100, 210, 0, 0}));
    EXPECT_EQ(o.nact, 2);
    EXPECT_EQ(o.fail, 0);
}

TEST_F(ReservoirLayers, BelowTheMinimumFails) {
    // Both storages are under layer 1's minimum of 10. The storage is still written to layer 1 and
    // one layer is counted before the failure.
    for (const double storage : {0.0, 5.0}) {
        const Outcome o = place(1, storage);
        EXPECT_EQ(o.vol, (std::vector<double>{storage, 0, 0, 0}));
        EXPECT_EQ(o.nact, 1);
        EXPECT_EQ(o.fail, 1);
        EXPECT_EQ(o.text, "RIDizava error: Reservoir volume below minimum in subdomain Lake");
    }
    EXPECT_EQ(log_text(),
              "Error: Reservoir volume below minimum in subdomain Lake\nReservoir volume: 0.000\n"
              "Reservoir minimum volume: 10.000\nStopping compute\n"
              "Error: Reservoir volume below minimum in subdomain Lake\nReservoir volume: 5.000\n"
              "Reservoir minimum volume: 10.000\nStopping compute\n");
}

TEST_F(ReservoirLayers, RefusedInputs) {
    auto conic_with_short_area = [] {
        vars.wq_subdomain(1).stor_interp_method = 2;
        testing::set_table(vars.wq_subdomain(1).elev_area_data, {0.0, 10.0}, {10.0, 10.0});
    };
    const struct {
        const char* what;
        void (*prepare)();
        std::int32_t sd;
        double storage;
        int entries;
        const char* text;
        double first_volume;  // what was placed before the failure
    } cases[] = {
        {"a reach", [] {}, 2, 10.0, 4, "Subdomain Creek has no layer elevations (not a reservoir with its tables set)", 0.0},
        {"unknown subdomain", [] {}, 3, 10.0, 4, "Layer volumes requested for subdomain index 3, which does not exist", 0.0},
        {"short volume list", [] {}, 1, 10.0, 2, "Layer volume list of subdomain Lake holds 2 entries for 3 layers", 0.0},
        {"storage not a number", [] {}, 1, std::nan(""), 4, "Storage of reservoir Lake is not a finite number", 0.0},
        {"area table short of the storage table", +conic_with_short_area, 1, 500.0, 4,
         "Elevation-storage table of subdomain Lake cannot bracket elevation 20.000", 100.0},
    };
    for (const auto& c : cases) {
        // Each case runs SetUp again, so the conic method and the shortened area table from one
        // case do not carry into the next.
        SetUp();
        c.prepare();
        ::testing::internal::CaptureStdout();
        const Outcome o = place(c.sd, c.storage, c.entries);
        (void)::testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.fail, 1) << c.what;
        EXPECT_EQ(o.text, std::string("RIDizava error: ") + c.text) << c.what;
        std::vector<double> expected(static_cast<std::size_t>(c.entries), 0.0);
        // In the conic case, layer 1 already holds its 100 when the area table, which ends at
        // elevation 10, cannot reach the layer top at 20.
        expected[0] = c.first_volume;
        EXPECT_EQ(o.vol, expected) << c.what;
        TearDown();
    }
}

}  // namespace
}  // namespace limnova
