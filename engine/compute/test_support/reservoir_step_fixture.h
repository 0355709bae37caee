// Test support: a lake built in the model, its host hydraulics, and
// water-quality steps run in the compute step's order (the junction, then the
// reservoir).
//
//   boundary 200 "Inflow" (type 9, local to junction "Confluence", id 2)
//   boundary 201 "Lake inflow" (type 11, from the junction into the lake)
//   reservoir "Lake" (id 3): layers of equal thickness over a prism of plan
//     area A, layer interfaces as its first faces, then the inflow face and
//     the release face
//   boundary 202 "Dam release" (type 4, leaving the lake), carried by one
//     parent outlet whose child elements lie at the given elevations; a child
//     may be served by a control device with several inlet levels.
// With `lake_second` a reservoir "Upper lake" (id 4, never computed) comes
// first, so that "Lake" is subdomain index 2; with `second_inflow` boundary
// 204 "Second inflow" (type 11) is a second face from the junction into the
// lake.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/junction_mixing.h"
#include "compute/reservoir_step.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/network_finalisation.h"
#include "model_builder.h"

namespace limnova::testing {

constexpr std::int32_t kLocalInflowBc = 200;
constexpr std::int32_t kLakeInflowBc = 201;
constexpr std::int32_t kReleaseBc = 202;
constexpr std::int32_t kUpperSpillBc = 203;
constexpr std::int32_t kSecondInflowBc = 204;
constexpr std::int32_t kJunctionId = 2;
constexpr std::int32_t kLakeId = 3;
constexpr std::int32_t kUpperLakeId = 4;
constexpr std::int32_t kStationId = 5;

struct LakeLayout {
    std::int32_t layers = 4;
    double bottom = 100.0;
    double thickness = 2.0;
    double area = 1.0e4;                        // plan area, square metres (square feet in English units)
    std::vector<double> children{101.0, 105.0};  // outlet child elevations
    std::vector<double> inlets;                  // inlet levels of a device serving the last child
    bool lake_second = false;
    bool second_inflow = false;                  // a second face through the same junction
    std::int32_t units = 2;
};

// One host level of the lake.
struct LakeLevel {
    double storage = 0.0;
    double inflow = 0.0;                 // into the lake through the junction
    double inflow2 = 0.0;                // through the second inflow face
    std::vector<double> children;        // outlet child flows
    std::vector<double> inlets;          // device inlet flows
    double value_a = 0.0;                // leaves through the bottom layer
    double value_b = 0.0;                // leaves through the top layer
};

inline std::vector<std::string> split_text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ReservoirStepTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        vars.wq_dt = 3600.0;
        vars.hydro_dt = 3600.0;
        vars.wq_steps_per_hydro_step = 1;
        vars.nof_wq_steps = 100000;
        vars.flow_compute_type = 1;
        vars.gravity = 9.80665;
        vars.res_thermal_mixing = true;
        vars.start_time = 45291.0;
        vars.current_time = vars.start_time;
    }

    void build_lake(const LakeLayout& layout) {
        layout_ = layout;
        vars.units_system = layout.units;
        if (layout.units == 1) vars.gravity = 32.174;
        const std::int32_t n = layout.layers;
        declare_subdomains(layout.lake_second ? std::vector<std::int32_t>{kUpperLakeId, kLakeId}
                                              : std::vector<std::int32_t>{kLakeId});
        name_subdomain(kLakeId, "Lake");
        lake_geometry(kLakeId, n,
                      layout.second_inflow ? std::vector<std::int32_t>{kLakeInflowBc, kSecondInflowBc, kReleaseBc}
                                         : std::vector<std::int32_t>{kLakeInflowBc, kReleaseBc});
        if (layout.lake_second) {
            name_subdomain(kUpperLakeId, "Upper lake");
            lake_geometry(kUpperLakeId, n, {kUpperSpillBc});
        }

        declare_junctions({kJunctionId});
        name_junction(kJunctionId, "Confluence");
        std::vector<std::int32_t> bcs{kLocalInflowBc, kLakeInflowBc, kReleaseBc};
        if (layout.lake_second) bcs.push_back(kUpperSpillBc);
        if (layout.second_inflow) bcs.push_back(kSecondInflowBc);
        declare_boundaries(bcs);
        connect_boundary(kLocalInflowBc, "Inflow", 9, -1, kJunctionId);
        connect_boundary(kLakeInflowBc, "Lake inflow", 11, -1, kLakeId);
        connect_boundary(kReleaseBc, "Dam release", 4, kLakeId, -1);
        if (layout.lake_second) connect_boundary(kUpperSpillBc, "Upper spill", 11, -1, -1);
        if (layout.second_inflow) connect_boundary(kSecondInflowBc, "Second inflow", 11, -1, kLakeId);
        std::vector<std::int32_t> joined{kLocalInflowBc, kLakeInflowBc};
        if (layout.second_inflow) joined.push_back(kSecondInflowBc);
        set_junction_boundaries(kJunctionId, joined);
        declare_regions({1});
        place_in_region(kLakeId, 1);

        set_single_outlet(kLakeId, kReleaseBc, layout.children, std::vector<double>(layout.children.size(), 10.0));
        if (!layout.inlets.empty())
            set_single_device(kLakeId, static_cast<std::int32_t>(layout.children.size()), layout.inlets, 2.0);
    }

    // Constituents (all transported, no kinetics modules); id 1 is water
    // temperature.
    void use_constituents(std::initializer_list<std::int32_t> ids) {
        add_constituents(ids);
        for (T_WQ_CONSTITUENT& c : vars.wq_constituent) c.flag_1 = true;
        vars.temperature_cidx = find_constituent_idx_quiet(1);
        vars.temperature_present = vars.temperature_cidx >= 1;
        vars.cidx_id2 = find_constituent_idx_quiet(2);
        ok([](T_RESULT& r) { finalize_junctions(r); });
    }

    void station(const std::vector<double>& values) { set_met_station(kStationId, kLakeId, values); }

    // Host level `target` (1 start, 2 end of the hydrologic step).
    void set_level(std::int32_t target, const LakeLevel& level) {
        ASSERT_EQ(level.children.size(), layout_.children.size()) << "one flow per outlet child";
        ASSERT_EQ(level.inlets.size(), layout_.inlets.size()) << "one flow per inlet level";
        const double out = std::accumulate(level.children.begin(), level.children.end(), 0.0);
        const std::vector<double> faces = layout_.second_inflow ? std::vector<double>{level.inflow, level.inflow2, out}
                                                              : std::vector<double>{level.inflow, out};
        // A device's child carries the sum of its inlet flows.
        std::vector<double> children = level.children, inlets = level.inlets;
        ok([&](T_RESULT& r) {
            set_hydro_reservoir(lake_index(), level.storage / storage_unit(), level.value_a, level.value_b,
                                faces.data(), children.data(), inlets.data(), target, r);
        });
        T_BOUNDARY_CONDITION& local = bc(kLocalInflowBc);
        (target == 1 ? local.flow_host_1 : local.flow_host_2) = level.inflow + level.inflow2;
        if (layout_.lake_second) {
            const std::vector<double> spill{0.0};
            ok([&](T_RESULT& r) {
                set_hydro_reservoir(1, capacity() / storage_unit(), 0.0, 0.0, spill.data(), nullptr, nullptr, target, r);
            });
        }
    }
    void set_levels(const LakeLevel& start, const LakeLevel& end) {
        set_level(1, start);
        set_level(2, end);
    }
    // The next hydrologic step's end level: the end level becomes the start.
    void shift_to(const LakeLevel& end) {
        T_WQ_SUBDOMAIN& s = lake();
        std::swap(s.hydro_host_1, s.hydro_host_2);
        if (layout_.lake_second) std::swap(vars.wq_subdomain(1).hydro_host_1, vars.wq_subdomain(1).hydro_host_2);
        T_BOUNDARY_CONDITION& local = bc(kLocalInflowBc);
        local.flow_host_1 = local.flow_host_2;
        const bool second_is_2 = s.hydro_host_2 == &vars.hydro_2(lake_index());
        set_level(second_is_2 ? 2 : 1, end);
    }
    void init_volumes() {
        ok([](T_RESULT& r) { init_cell_volumes(r); });
    }

    // Water-quality step n (from 0): the hydro levels, the junction, the lake.
    T_RESULT step(std::int32_t n) {
        vars.wq_step = n;
        vars.hydro_step = n / std::max(vars.wq_steps_per_hydro_step, 1);
        advance_hydro_step();
        T_RESULT r;
        compute_step_junction(find_jnct_idx(kJunctionId), r);
        if (r.failed()) return r;
        compute_step_reservoir(lake_index(), r);
        return r;
    }

    // Sets constituent j of layers 1.. (c_old and c_new).
    void set_layers(std::int32_t j, const std::vector<double>& values) {
        for (std::size_t k = 0; k < values.size(); ++k)
            lake().c_old(static_cast<std::int32_t>(k + 1), j) = lake().c_new(static_cast<std::int32_t>(k + 1), j) = values[k];
    }
    void set_inflow_conc(std::int32_t j, double value) { bc(kLocalInflowBc).conc(j).value = value; }

    static std::int32_t lake_index() { return find_sd_idx_quiet(kLakeId); }
    static T_WQ_SUBDOMAIN& lake() { return vars.wq_subdomain(lake_index()); }
    static T_BOUNDARY_CONDITION& bc(std::int32_t id) { return vars.boundary_condition(find_sdb_idx(id)); }
    static T_JUNCTION& junction() { return vars.junction(find_jnct_idx(kJunctionId)); }
    double layer_capacity() const { return layout_.area * layout_.thickness; }
    double capacity() const { return layer_capacity() * layout_.layers; }
    // Storage in the host's units is in acre-feet with English units.
    double storage_unit() const { return layout_.units == 1 ? 43560.0 : 1.0; }

    // Log lines written since the last call.
    std::vector<std::string> new_log_lines() {
        const std::string text = log_text();
        const std::string added = text.substr(std::min(log_mark_, text.size()));
        log_mark_ = text.size();
        return split_text_lines(added);
    }
    // Lines of the log that begin with `prefix`.
    std::vector<std::string> log_lines_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : split_text_lines(log_text()))
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    LakeLayout layout_;

protected:
    // Layers 1..n under the boundary faces `bcs`, over a prism of the layout's plan area.
    void lake_geometry(std::int32_t id, std::int32_t n, const std::vector<std::int32_t>& bcs) {
        set_layered_geometry(id, n, layout_.thickness, bcs);
        const double top = layout_.bottom + n * layout_.thickness;
        // Tables in the host's units: cubic metres and hectares, or acre-feet and acres.
        const double area_unit = layout_.units == 1 ? 43560.0 : 1.0e4;
        const double a = layout_.area / area_unit;
        const double v = layout_.area * n * layout_.thickness / storage_unit();
        set_reservoir_tables(id, {layout_.bottom, 0.0, top, v}, {layout_.bottom, a, top, a}, 1);
    }

private:
    std::size_t log_mark_ = 0;
};

}  // namespace limnova::testing
