// Mass closure over a network: junction "Head" (inflow) -> reach -> junction
// "Confluence" -> lake with a parent outlet of two children, the second
// served by a control device with three inlet levels. Over 100 steps with
// period-averaged flows the lake rises into its top layer and falls back
// (layers open and merge), its stratified water takes a cold, tracer-laden
// inflow at its density level, diffuses and mixes convectively. For water
// temperature and for a tracer the mass that entered minus the mass that
// left equals the change of the mass stored in the reach and the lake.
#include <cmath>
#include <set>

#include "allocation_count.h"
#include "compute/reach_step.h"
#include "compute/reservoir_boundary_flows.h"
#include "reservoir_step_fixture.h"

namespace limnova {
namespace {

using testing::LakeLayout;

constexpr std::int32_t kHeadId = 0, kReachId = 1, kConfluenceId = 2;
constexpr std::int32_t kInflowBc = 100, kHeadLinkBc = 101, kLinkBc = 110;
constexpr std::int32_t kReachCells = 4;
constexpr double kFlow = 30.0;  // through the reach into the lake
constexpr double kInflowConc[] = {12.0, 100.0};  // temperature, tracer

class MassClosure : public testing::ReservoirStepTest {
protected:
    void build_network() {
        LakeLayout layout;
        layout.layers = 5;
        layout_ = layout;
        vars.wq_dt = 900.0;
        vars.hydro_dt = 3600.0;
        vars.wq_steps_per_hydro_step = 4;
        testing::declare_subdomains({kReachId, testing::kLakeId});
        testing::name_subdomain(kReachId, "Reach");
        testing::name_subdomain(testing::kLakeId, "Lake");
        testing::set_reach_geometry(kReachId, kReachCells, 500.0, kHeadLinkBc, kLinkBc);
        lake_geometry(testing::kLakeId, layout.layers, {kLinkBc, testing::kReleaseBc});

        testing::declare_junctions({kHeadId, kConfluenceId});
        testing::name_junction(kHeadId, "Head");
        testing::name_junction(kConfluenceId, "Confluence");
        testing::declare_boundaries({kInflowBc, kHeadLinkBc, kLinkBc, testing::kReleaseBc});
        testing::connect_boundary(kInflowBc, "Inflow", 9, -1, kHeadId);
        testing::connect_boundary(kHeadLinkBc, "Head link", 11, -1, kReachId);
        testing::connect_boundary(kLinkBc, "Lake link", 5, kReachId, testing::kLakeId);
        testing::connect_boundary(testing::kReleaseBc, "Dam release", 4, testing::kLakeId, -1);
        testing::set_junction_boundaries(kHeadId, {kInflowBc, kHeadLinkBc});
        testing::set_junction_boundaries(kConfluenceId, {kLinkBc});
        testing::declare_regions({1});

        testing::set_single_outlet(testing::kLakeId, testing::kReleaseBc, {100.5, 103.0}, {5.0, 5.0});
        testing::set_single_device(testing::kLakeId, 2, {101.5, 103.0, 104.5}, 2.0);
        testing::set_stability_mixing(testing::kLakeId, 1e-5, 5e-5, -0.5);

        use_constituents({1, 1500});
        for (std::int32_t j = 1; j <= 2; ++j) bc(kInflowBc).conc(j).value = kInflowConc[j - 1];
    }

    // Net flow into the lake over hydrologic step h (0 for the first).
    static double net_flow(std::int32_t h) { return h == 0 ? 0.0 : 1.2 * std::cos(2.0 * 3.141592653589793 * (h - 1) / 20.0); }

    // Host level `target` of every element for hydrologic step h, ending on `storage`.
    void set_host_level(std::int32_t target, std::int32_t h, double storage) {
        const double out = kFlow - net_flow(h);
        const std::vector<double> faces{kFlow, out};
        const std::vector<double> children{0.4 * out, 0.6 * out};
        const std::vector<double> inlets{0.1 * out, 0.3 * out, 0.2 * out};
        const std::int32_t lake = lake_index();
        ok([&](T_RESULT& r) {
            set_hydro_reservoir(lake, storage, 0.0, 0.0, faces.data(), children.data(), inlets.data(), target, r);
        });
        const std::vector<double> q(kReachCells + 1, kFlow), a(kReachCells + 1, 20.0), w(kReachCells + 1, 10.0);
        ok([&](T_RESULT& r) { set_hydro_reach(reach_index(), q.data(), a.data(), w.data(), target, r); });
        T_BOUNDARY_CONDITION& inflow = bc(kInflowBc);
        (target == 1 ? inflow.flow_host_1 : inflow.flow_host_2) = kFlow;
    }

    static std::int32_t reach_index() { return find_sd_idx_quiet(kReachId); }

    // Both host levels of the first hydrologic step, the initial volumes and a
    // stratified lake: the network as the runs start it, at `storage`.
    void start_run(double storage) {
        set_host_level(1, 0, storage);
        set_host_level(2, 0, storage);
        init_volumes();
        set_layers(1, {8.0, 10.0, 14.0, 20.0, 22.0});
        set_layers(2, {5.0, 5.0, 5.0, 5.0, 5.0});
    }

    // Before water-quality step n: at the start of each hydrologic step after
    // the first, the end level becomes the start level and the host gives the
    // next end level, `storage` growing by the step's net inflow.
    void next_levels(std::int32_t n, double& storage) {
        if (n == 0 || n % 4 != 0) return;
        const std::int32_t h = n / 4;
        std::swap(lake().hydro_host_1, lake().hydro_host_2);
        T_WQ_SUBDOMAIN& reach = vars.wq_subdomain(reach_index());
        std::swap(reach.hydro_host_1, reach.hydro_host_2);
        bc(kInflowBc).flow_host_1 = bc(kInflowBc).flow_host_2;
        storage += vars.hydro_dt * net_flow(h);
        set_host_level(lake().hydro_host_2 == &vars.hydro_2(lake_index()) ? 2 : 1, h, storage);
    }

    // Water-quality step n: junction and subdomain of every id, in id order.
    T_RESULT network_step(std::int32_t n) {
        vars.wq_step = n;
        vars.hydro_step = n / vars.wq_steps_per_hydro_step;
        advance_hydro_step();
        T_RESULT r;
        for (std::int32_t id = kHeadId; id <= testing::kLakeId; ++id) {
            const std::int32_t j = find_jnct_idx_quiet(id);
            if (j > 0) compute_step_junction(j, r);
            if (r.failed()) return r;
            const std::int32_t s = find_sd_idx_quiet(id);
            if (s > 0 && vars.wq_subdomain(s).sd_type == 1) COMPUTE_STEP_REACH(s, r);
            else if (s > 0) compute_step_reservoir(s, r);
            if (r.failed()) return r;
        }
        return r;
    }

    static double stored(std::int32_t j) {
        double m = 0.0;
        for (std::int32_t s : {reach_index(), lake_index()}) {
            const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
            for (std::int32_t k = 1; k <= sd.nof_cells; ++k) m += sd.hydro_new->volume(k) * sd.c_new(k, j);
        }
        return m;
    }
};

// The steps keep their working arrays between steps: once the first
// hydrologic step has sized them, the junctions, the reach and the lake step
// (with its withdrawal, inflow placement, device and mixing) allocate nothing,
// while the lake opens and merges layers and the reach's substeps vary.
TEST_F(MassClosure, StepsAfterTheFirstAllocateNothing) {
    build_network();
    double storage = 3.8 * layer_capacity();
    start_run(storage);
    std::set<std::int32_t> layer_counts;
    for (std::int32_t n = 0; n < 100; ++n) {
        next_levels(n, storage);
        T_RESULT r;
        std::int64_t allocations = 0;
        {
            const testing::AllocationCount count;
            r = network_step(n);
            allocations = count.allocations();
        }
        ASSERT_EQ(r.flag, 0) << "step " << n << ": " << r.text();
        if (n >= 4) {
            EXPECT_EQ(allocations, 0) << "step " << n;
        }
        layer_counts.insert(lake().hydro_new->nof_active_layers);
    }
    EXPECT_GE(layer_counts.size(), 2u) << "the lake opened or merged layers";
}

TEST_F(MassClosure, MassInMinusMassOutIsTheChangeOfStoredMass) {
    build_network();
    ASSERT_EQ(lake_index(), 2);
    double storage = 3.8 * layer_capacity();
    start_run(storage);
    for (std::int32_t k = 1; k <= kReachCells; ++k) {
        vars.wq_subdomain(reach_index()).c_old(k, 1) = vars.wq_subdomain(reach_index()).c_new(k, 1) = 12.0;
        vars.wq_subdomain(reach_index()).c_old(k, 2) = vars.wq_subdomain(reach_index()).c_new(k, 2) = 0.0;
    }
    const double initial[] = {stored(1), stored(2)};
    double in[] = {0.0, 0.0}, out[] = {0.0, 0.0};
    std::set<std::int32_t> layer_counts;

    for (std::int32_t n = 0; n < 100; ++n) {
        next_levels(n, storage);
        const T_RESULT r = network_step(n);
        ASSERT_EQ(r.flag, 0) << "step " << n << ": " << r.text();
        layer_counts.insert(lake().hydro_new->nof_active_layers);
        Array1<double> withdrawn;
        sum_outlet_layer_flows(lake_index(), withdrawn);
        double released = 0.0;
        for (const double q : withdrawn) released += q;
        ASSERT_NEAR(released, kFlow - net_flow(n / 4), 1e-9);
        for (std::int32_t j = 1; j <= 2; ++j) {
            in[j - 1] += kFlow * kInflowConc[j - 1] * vars.wq_dt;
            out[j - 1] += bc(testing::kReleaseBc).c(j) * released * vars.wq_dt;
        }
    }
    EXPECT_GE(layer_counts.size(), 2u) << "the lake opened or merged layers";
    EXPECT_EQ(log_lines_starting("Computing reservoir: Lake, Number of substeps 2").size(), 100u);
    for (std::int32_t j = 1; j <= 2; ++j) {
        SCOPED_TRACE(j == 1 ? "water temperature" : "tracer");
        const double change = stored(j) - initial[j - 1];
        const double scale = std::max(initial[j - 1], in[j - 1]);
        EXPECT_NEAR(in[j - 1] - out[j - 1], change, 1e-11 * scale);
        EXPECT_GT(out[j - 1], 0.0);
    }
    // The tracer reached the release.
    EXPECT_GT(bc(testing::kReleaseBc).c(2), 5.0);
}

}  // namespace
}  // namespace limnova
