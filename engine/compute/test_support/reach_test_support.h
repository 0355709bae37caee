// Test support: chains of reaches and junctions built in the model, host
// hydraulics, and water-quality steps run in the compute step's order (the
// junction, then the subdomain, of each id).
//
// A chain of R reaches:
//   junction "Head" (id 0) -> reach 1 (id 1) -> junction "Junction 1" (id 2)
//   -> reach 2 (id 3) -> ... -> reach R (id 2R - 1)
// Boundaries: 100 "Inflow" (type 9, local to Head); 101 "Head link" (type 11,
// no upstream element, into reach 1: it makes Head the reach's upstream
// junction); 110 + r "Link r" (type 5, from reach r to reach r + 1, listed at
// the junction between them); 120 + r "Local r" (type 9, local to the junction
// after reach r, when asked for); 150 "Outlet" (type 3, leaving reach R).
// Reach cells are numbered downstream; internal face f joins cells f and
// f + 1, face n is the inflow face and face n + 1 the outflow face.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/junction_mixing.h"
#include "compute/reach_step.h"
#include "compute/reach_volumes.h"
#include "foundation/lookups.h"
#include "model_builder.h"

namespace limnova::testing {

struct ReachLayout {
    std::int32_t cells;
    double length;
};

constexpr std::int32_t kInflowBc = 100;
constexpr std::int32_t kHeadLinkBc = 101;
constexpr std::int32_t kOutletBc = 150;
inline std::int32_t link_bc(std::int32_t r) { return 110 + r; }
inline std::int32_t local_bc(std::int32_t r) { return 120 + r; }
inline std::int32_t reach_id(std::int32_t r) { return 2 * r - 1; }
inline std::int32_t junction_id_after(std::int32_t r) { return 2 * r; }

class ReachTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        vars.wq_dt = 600.0;
        vars.hydro_dt = 600.0;
        vars.wq_steps_per_hydro_step = 1;
        vars.nof_wq_steps = 100000;
        vars.flow_compute_type = 1;
        vars.solution_order = 1;
        vars.conservation_type = 1;
        vars.num_threads = 1;
        vars.start_time = 45291.0;  // 2024-01-01
        vars.current_time = vars.start_time;
    }

    void build_chain(const std::vector<ReachLayout>& reaches, bool local_inflows = false) {
        const auto n = static_cast<std::int32_t>(reaches.size());
        std::vector<std::int32_t> sd_ids, jn_ids{0}, bc_ids{kInflowBc, kHeadLinkBc, kOutletBc};
        for (std::int32_t r = 1; r <= n; ++r) sd_ids.push_back(reach_id(r));
        for (std::int32_t r = 1; r < n; ++r) {
            jn_ids.push_back(junction_id_after(r));
            bc_ids.push_back(link_bc(r));
            if (local_inflows) bc_ids.push_back(local_bc(r));
        }
        declare_subdomains(sd_ids);
        for (std::int32_t r = 1; r <= n; ++r) {
            name_subdomain(reach_id(r), "Reach " + std::to_string(r));
            const ReachLayout& l = reaches[static_cast<std::size_t>(r - 1)];
            set_reach_geometry(reach_id(r), l.cells, l.length, r == 1 ? kHeadLinkBc : link_bc(r - 1),
                               r == n ? kOutletBc : link_bc(r));
        }
        declare_junctions(jn_ids);
        name_junction(0, "Head");
        for (std::int32_t r = 1; r < n; ++r) name_junction(junction_id_after(r), "Junction " + std::to_string(r));
        declare_boundaries(bc_ids);
        connect_boundary(kInflowBc, "Inflow", 9, -1, 0);
        connect_boundary(kHeadLinkBc, "Head link", 11, -1, reach_id(1));
        connect_boundary(kOutletBc, "Outlet", 3, reach_id(n), -1);
        for (std::int32_t r = 1; r < n; ++r) {
            connect_boundary(link_bc(r), "Link " + std::to_string(r), 5, reach_id(r), reach_id(r + 1));
            if (local_inflows) connect_boundary(local_bc(r), "Local " + std::to_string(r), 9, -1, junction_id_after(r));
        }
        set_junction_boundaries(0, {kInflowBc, kHeadLinkBc});
        for (std::int32_t r = 1; r < n; ++r) {
            std::vector<std::int32_t> list{link_bc(r)};
            if (local_inflows) list.push_back(local_bc(r));
            set_junction_boundaries(junction_id_after(r), list);
        }
        declare_regions({1});
        for (std::int32_t r = 1; r <= n; ++r) place_in_region(reach_id(r), 1);
    }

    // Constituents without kinetics modules; all transported unless told.
    void use_constituents(std::initializer_list<std::int32_t> ids, bool transported = true) {
        add_constituents(ids);
        for (auto& c : vars.wq_constituent) c.flag_1 = transported;
    }

    static T_WQ_SUBDOMAIN& sd(std::int32_t r) { return vars.wq_subdomain(find_sd_idx(reach_id(r))); }
    static std::int32_t sd_index(std::int32_t r) { return find_sd_idx(reach_id(r)); }
    static T_BOUNDARY_CONDITION& bc(std::int32_t id) { return vars.boundary_condition(find_sdb_idx(id)); }
    static T_JUNCTION& junction(std::int32_t id) { return vars.junction(find_jnct_idx(id)); }

    // One host level (1 or 2) of reach r.
    void set_level(std::int32_t r, std::int32_t target, const std::vector<double>& q, const std::vector<double>& a,
                   const std::vector<double>& w) {
        ok([&](T_RESULT& res) { set_hydro_reach(sd_index(r), q.data(), a.data(), w.data(), target, res); });
    }
    // Both host levels of reach r: every face carries flow q through area a, width w.
    void set_uniform_hydro(std::int32_t r, double q, double a, double w) {
        const auto n = static_cast<std::size_t>(sd(r).nof_faces);
        for (std::int32_t target : {1, 2})
            set_level(r, target, std::vector<double>(n, q), std::vector<double>(n, a), std::vector<double>(n, w));
    }
    // Both host flows of a boundary.
    static void set_boundary_flow(std::int32_t id, double q) {
        bc(id).flow_host_1 = q;
        bc(id).flow_host_2 = q;
    }
    void init_volumes() {
        ok([](T_RESULT& res) { init_cell_volumes(res); });
    }

    // Water-quality step n (from 0): the hydro levels, then the junction and
    // the subdomain of every id in ascending order. Returns the first failure.
    T_RESULT step(std::int32_t n) {
        vars.wq_step = n;
        vars.hydro_step = n / std::max(vars.wq_steps_per_hydro_step, 1);
        advance_hydro_step();
        T_RESULT r;
        set_result_success(r);
        for (std::int32_t id = 0; id <= vars.max_element_id; ++id) {
            const std::int32_t j = find_jnct_idx_quiet(id);
            if (j > 0) {
                compute_step_junction(j, r);
                if (r.failed()) return r;
            }
            const std::int32_t s = find_sd_idx_quiet(id);
            if (s > 0) {
                COMPUTE_STEP_REACH(s, r);
                if (r.failed()) return r;
            }
        }
        return r;
    }
    void run_steps(std::int32_t first, std::int32_t count) {
        for (std::int32_t n = first; n < first + count; ++n) {
            const T_RESULT r = step(n);
            ASSERT_EQ(r.flag, 0) << "step " << n << ": " << r.text();
        }
    }

    // Column j of reach r's c_new.
    static std::vector<double> column(std::int32_t r, std::int32_t j) {
        const T_WQ_SUBDOMAIN& s = sd(r);
        return std::vector<double>(&s.c_new(1, j), &s.c_new(1, j) + s.nof_cells);
    }
    static void set_column(std::int32_t r, std::int32_t j, const std::vector<double>& values) {
        T_WQ_SUBDOMAIN& s = sd(r);
        for (std::int32_t k = 1; k <= s.nof_cells; ++k)
            s.c_old(k, j) = s.c_new(k, j) = values[static_cast<std::size_t>(k - 1)];
    }

    // Lines of the log that contain `text`.
    std::vector<std::string> log_lines_with(const std::string& text) const {
        std::vector<std::string> found;
        std::string all = log_text();
        std::size_t start = 0;
        while (start < all.size()) {
            const std::size_t end = std::min(all.find('\n', start), all.size());
            const std::string line = all.substr(start, end - start);
            if (line.find(text) != std::string::npos) found.push_back(line);
            start = end + 1;
        }
        return found;
    }
};

}  // namespace limnova::testing
