/*
 * Sizes the model's concentration storage in the shared vars for the current constituent count,
 * stopping at the first creation that fails. allocate_wq_concentration_arrays walks the subdomains
 * (with release tables for the outlets and devices of reservoirs), then the boundaries, the flux
 * totals, the junctions and the initial profiles. A failure returns before set_result_success, so
 * the result keeps the context text and everything created before it stays created. The boundary
 * flow save slots are sized one boundary at a time, and mask_dry_cells post-processes per-cell
 * output.
 */
#include "concentration_arrays.h"

#include <algorithm>
#include <string>

#include "allocation.h"
#include "engine_log.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

constexpr double kDryVolume = 1.0e-6;

// The release tables (rows by child element or inlet level, a column per
// constituent) of one outlet or device in the four hydro levels and the seven
// held states of subdomain i. `flows_of` gives the record's list of outlet or
// device hydro records; entry `item` is sized only where that list holds it.
template <class FlowsOf>
bool allocate_release_tables(std::int32_t i, std::int32_t item, std::int32_t rows, const char* part,
                             FlowsOf flows_of) {
    const std::int32_t nc = vars.nof_constituents;
    const std::string suffix = std::string(" % ") + part + " % c";
    Array1<T_HYDRO>* levels[] = {&vars.hydro_1, &vars.hydro_2, &vars.hydro_3, &vars.hydro_4};
    // A hydro level too short to hold subdomain i, including one never created (size 0), or whose
    // list lacks entry `item`, is skipped rather than treated as a failure.
    for (int level = 0; level < 4; ++level) {
        Array1<T_HYDRO>& records = *levels[level];
        if (i > records.size()) continue;
        auto& flows = flows_of(records(i));
        if (item > flows.size()) continue;
        const std::string name = "hydro_" + format_int(level + 1) + "(iwqsd)" + suffix;
        if (!allocate_array_real_2d(flows(item).c, rows, nc, name)) return false;
    }
    // hydro_hold is indexed by subdomain and held state; only the slots it actually has, up to
    // kSaveSlots, get tables.
    if (i > vars.hydro_hold.extent1()) return true;
    const std::int32_t slots = std::min(kSaveSlots, vars.hydro_hold.extent2());
    for (std::int32_t st = 1; st <= slots; ++st) {
        auto& flows = flows_of(vars.hydro_hold(i, st));
        if (item > flows.size()) continue;
        if (!allocate_array_real_2d(flows(item).c, rows, nc, "hydro_hold(iwqsd,ist)" + suffix)) return false;
    }
    return true;
}

bool allocate_subdomain_concentrations(std::int32_t i) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(i);
    const std::int32_t nc = vars.nof_constituents;
    const std::int32_t n = sd.nof_cells;
    // The || chain stops at the first failed creation and leaves the later arrays as they were.
    if (!allocate_array_real_2d(sd.c_old, n, nc, "wq_subdomain(iwqsd) % c_old") ||
        !allocate_array_real_2d(sd.c_new, n, nc, "wq_subdomain(iwqsd) % c_new") ||
        !allocate_array_real_3d(sd.c_hold, n, nc, kSaveSlots, "wq_subdomain(iwqsd) % c_hold") ||
        !allocate_array_real_2d(sd.c_pathway, n, vars.nof_pathways, "wq_subdomain(iwqsd) % c_pathway") ||
        !allocate_array_real_2d(sd.c_derived, n, vars.nof_derived_vars, "wq_subdomain(iwqsd) % c_derived"))
        return false;
    if (sd.sd_type == 2) {
        // Only reservoirs (type 2) get release tables; the outlet and device counts are limited to
        // the records actually present.
        const std::int32_t nof_outlets = std::min(sd.nof_parent_outlets, sd.parent_outlet.size());
        for (std::int32_t po = 1; po <= nof_outlets; ++po) {
            if (!allocate_release_tables(i, po, sd.parent_outlet(po).nof_elements, "outlet_flows(ipo)",
                                         [](T_HYDRO& h) -> Array1<T_OUTLET_HYDRO>& { return h.outlet_flows; }))
                return false;
        }
        const std::int32_t nof_tcds = std::min(sd.nof_tcds, sd.tcd.size());
        for (std::int32_t d = 1; d <= nof_tcds; ++d) {
            if (!allocate_release_tables(i, d, sd.tcd(d).nof_inlets, "tcd_flows(itcd)",
                                         [](T_HYDRO& h) -> Array1<T_TCD_HYDRO>& { return h.tcd_flows; }))
                return false;
        }
    }
    // These resets run only after every creation has succeeded, so a failure leaves the old
    // parameter values.
    sd.suspended_sediment = 0.0;
    sd.sediment_temperature = -1.0;
    sd.do_recovery_fraction = 0.0;
    return true;
}

}  // namespace

void allocate_wq_concentration_arrays(T_RESULT& result) {
    set_result_context(result, "Allocating WQ concentration data arrays");
    const std::int32_t nc = vars.nof_constituents;
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i)
        if (!allocate_subdomain_concentrations(i)) return;
    for (T_BOUNDARY_CONDITION& bc : vars.boundary_condition) {
        // Because the records are released first, a failed creation leaves conc absent rather than
        // holding the previous records.
        bc.conc.release();
        if (!allocate_records(bc.conc, nc, "boundary_condition(ibc) % conc")) return;
        // Boundary concentrations start at zero until the first step sets them.
        if (!allocate_array_real_1d(bc.c, nc, "boundary_condition(ibc) % c")) return;
    }
    if (!allocate_array_real_1d(vars.total_influx, nc, "total_influx") ||
        !allocate_array_real_1d(vars.total_outflux, nc, "total_outflux"))
        return;
    for (T_JUNCTION& j : vars.junction) {
        if (!allocate_array_real_1d(j.c, nc, "junction(ijnct) % c") ||
            !allocate_array_real_1d(j.hold_c, nc, "junction(ijnct) % hold_c"))
            return;
    }
    for (T_WQ_SUBDOMAIN& sd : vars.wq_subdomain) {
        sd.ic_profile.release();
        if (!allocate_records(sd.ic_profile, nc, "wq_subdomain(iwqsd) % ic_profile")) return;
    }
    set_result_success(result);
}

void allocate_boundary_flow_hold(std::int32_t bc_idx, T_RESULT& result) {
    if (bc_idx < 1 || bc_idx > vars.boundary_condition.size()) {
        const std::string text =
            "Flow hold states requested for boundary index " + format_int(bc_idx) + ", which does not exist";
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(bc_idx);
    set_result_context(result, "Allocating flow hold states for boundary condition " + std::string(trim_right(bc.name)));
    const bool ok = allocate_array_real_1d(bc.flow_hold, kSaveSlots, "boundary_condition(ibc) % flow_hold");
    // Entrainment is switched off before the creation result is checked, so it is off even when
    // the save slots could not be created.
    bc.entrainment.has_entrainment = false;
    if (!ok) {
        const std::string text =
            fixed_text("Allocating flow hold states for boundary condition " + bc.name, kLongTextLength);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    set_result_success(result);
}

void mask_dry_cells(std::int32_t n, Array1<double>& values, const Array1<double>& volumes, std::int32_t sd_type) {
    // Only entries present in both lists and within n are touched; a short list limits the pass
    // instead of being read past its end.
    const std::int32_t count = std::min({n, values.size(), volumes.size()});
    for (std::int32_t i = 1; i <= count; ++i)
        if (volumes(i) < kDryVolume) values(i) = kMissingValue;
    if (sd_type != 2) return;
    for (std::int32_t k = 1; k <= count; ++k) {
        if (values(k) != kMissingValue) continue;
        // Worked example: volumes (5, 3, 0, 0) and values (10, 11, 12, 13) become (10, 11, -9999,
        // -9999), and this step then fills layers 3 and 4 with 11. When layer 1 is the first
        // missing one it reads itself, so every layer stays -9999. Wet layers above the first dry
        // one are overwritten too.
        const double below = values(k > 1 ? k - 1 : 1);
        for (std::int32_t j = k; j <= count; ++j) values(j) = below;
        return;
    }
}

}  // namespace limnova
