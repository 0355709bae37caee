// State save and restore, and the state overrides between compute steps.
#include <algorithm>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/run_settings.h"

namespace limnova {

namespace {

// A slot passes only when it lies in 0..kSaveSlots-1, and the failure text prints exactly that
// range. This check must come before any slot-indexed array is touched.
bool require_slot(std::int32_t slot, T_RESULT& result) {
    if (slot >= 0 && slot < kSaveSlots) return true;
    set_result_error(result, "State slot " + format_int(slot) + " lies outside 0.." + format_int(kSaveSlots - 1));
    return false;
}

// Whether the subdomain's concentration arrays match its cells and the slots exist.
bool state_arrays_ready(const T_WQ_SUBDOMAIN& s) {
    // A subdomain that fails any of these tests is passed over by both save and restore instead of
    // failing the call, so its slot keeps whatever it held before.
    return s.c_new.extent1() == s.nof_cells && s.c_old.extent1() == s.nof_cells &&
           s.c_hold.extent1() == s.nof_cells && s.c_hold.extent3() == kSaveSlots &&
           s.c_hold.extent2() == s.c_new.extent2() && s.hydro_host_2 != nullptr;
}

// Whether the subdomain's concentrations hold constituent c in every cell; a failure text otherwise.
bool concentrations_ready(const T_WQ_SUBDOMAIN& s, std::int32_t c, T_RESULT& result) {
    // Only the upper bound of c is tested here; callers take c from known_constituent, which
    // yields 1 or more. The failure text is built for every call, not only on failure.
    return require(c <= s.c_old.extent2() && s.c_old.extent1() == s.nof_cells,
                   "Concentrations of subdomain " + trimmed(s.name) + " are not set up", result);
}

// Writes value into c_old of cells first..last of the subdomain (concentrations_ready).
void override_cells(T_WQ_SUBDOMAIN& s, std::int32_t c, std::int32_t first, std::int32_t last, double value) {
    // Only c_old is written. Callers shift host cell numbers by one, so cells 1..nof_cells here
    // are host cells 0..nof_cells-1.
    for (std::int32_t k = first; k <= last; ++k) s.c_old(k, c) = value;
}

}  // namespace

void save_state(std::int32_t slot, T_RESULT& result) {
    if (!require_slot(slot, result)) return;
    // hold_hydro_step is indexed from 0 and the hold arrays from 1, so host slot 0 is stored at
    // s_slot 1.
    const std::int32_t s_slot = slot + 1;
    vars.hold_hydro_step[static_cast<std::size_t>(slot)] = vars.hydro_step;
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
        if (!state_arrays_ready(s)) continue;
        for (std::int32_t c = 1; c <= s.c_new.extent2(); ++c)
            for (std::int32_t k = 1; k <= s.nof_cells; ++k) s.c_hold(k, c, s_slot) = s.c_new(k, c);
        // Saves the value hydro_host_2 points at, not the pointer, so restore can write it back
        // through the same pointer.
        vars.hydro_hold(i, s_slot) = *s.hydro_host_2;
    }
    for (auto& bc : vars.boundary_condition)
        if (bc.flow_hold.size() == kSaveSlots) bc.flow_hold(s_slot) = bc.flow_host_2;
    set_result_success(result);
}

void restore_state(std::int32_t slot, T_RESULT& result) {
    if (!require_slot(slot, result)) return;
    const std::int32_t s_slot = slot + 1;
    vars.hydro_step = vars.hold_hydro_step[static_cast<std::size_t>(slot)];
    // The water-quality step is rebuilt from the restored hydro step. For example, hydro step 4
    // with 6 water-quality steps per hydro step gives wq_step 24. update_current_time runs only
    // after both counters are set.
    vars.wq_step = vars.hydro_step * vars.wq_steps_per_hydro_step;
    update_current_time();
    for (std::int32_t i = 1; i <= vars.wq_subdomain.size(); ++i) {
        T_WQ_SUBDOMAIN& s = vars.wq_subdomain(i);
        if (!state_arrays_ready(s)) continue;
        for (std::int32_t c = 1; c <= s.c_old.extent2(); ++c)
            for (std::int32_t k = 1; k <= s.nof_cells; ++k) s.c_old(k, c) = s.c_hold(k, c, s_slot);
        s.c_new = s.c_old;
        *s.hydro_host_2 = vars.hydro_hold(i, s_slot);
    }
    for (auto& bc : vars.boundary_condition)
        if (bc.flow_hold.size() == kSaveSlots) bc.flow_host_2 = bc.flow_hold(s_slot);
    set_result_success(result);
}

void set_wq_constituent_val_all(std::int32_t constituent_id, double value, T_RESULT& result) {
    const std::int32_t c = known_constituent(constituent_id, result);
    // c is 0 when the id is unknown, and the value is checked only after a known constituent is
    // found, so a failed call carries a single error text.
    if (c == 0 || !require_finite(value, "Concentration", result)) return;
    // Every subdomain is checked before any is written. A subdomain that is not set up therefore
    // fails the call with all concentrations still unchanged.
    for (auto& s : vars.wq_subdomain)
        if (!concentrations_ready(s, c, result)) return;
    for (auto& s : vars.wq_subdomain) override_cells(s, c, 1, s.nof_cells, value);
    set_result_success(result);
}

void set_wq_constituent_val_subdomain(std::int32_t constituent_id, std::int32_t sd_id, double value,
                                      T_RESULT& result) {
    const std::int32_t c = known_constituent(constituent_id, result);
    // The subdomain lookup runs only for a known constituent. sd stays 0 after either failure, so
    // one test covers both.
    const std::int32_t sd = c != 0 ? known_subdomain(sd_id, result) : 0;
    if (sd == 0 || !require_finite(value, "Concentration", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (!concentrations_ready(s, c, result)) return;
    override_cells(s, c, 1, s.nof_cells, value);
    set_result_success(result);
}

void set_wq_constituent_val_cell(std::int32_t constituent_id, std::int32_t sd_id, std::int32_t cell, double value,
                                 T_RESULT& result) {
    const std::int32_t c = known_constituent(constituent_id, result);
    const std::int32_t sd = c != 0 ? known_subdomain(sd_id, result) : 0;
    if (sd == 0 || !require_finite(value, "Concentration", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The host gives cell indices from 0. The upper bound in the text is computed in 64 bits so
    // the subtraction cannot overflow.
    if (!require(cell >= 0 && cell < s.nof_cells,
                 "Cell index " + format_int(cell) + " is not a cell of subdomain " + trimmed(s.name) + " (0.." +
                     format_int(std::int64_t{s.nof_cells} - 1) + ")",
                 result) ||
        !concentrations_ready(s, c, result))
        return;
    // Host cell k maps to model cell k + 1. For example, host cell 0 overwrites c_old(1, c).
    override_cells(s, c, cell + 1, cell + 1, value);
    set_result_success(result);
}

void set_boundary_inflow_depth(std::int32_t bc_id, double depth, T_RESULT& result) {
    const std::int32_t b = require_bc(bc_id, result);
    // require_bc returns 0 for an unknown id, which b < 1 catches. The value is checked only for
    // being finite, so any sign is stored.
    if (b < 1 || !require_finite(depth, "Inflow depth", result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    write_log_text_real("Setting inflow depth for " + trimmed(bc.name) + ": ", depth);
    bc.inflow_depth = depth;
    set_result_success(result);
}

void set_boundary_temp_source(std::int32_t bc_id, double heat, T_RESULT& result) {
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1 || !require_finite(heat, "Heat source", result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    write_log_text_real("Setting boundary condition heating for " + trimmed(bc.name) + ": ", heat);
    bc.heat_source = heat;
    set_result_success(result);
}

void set_min_dz(std::int32_t sd_id, double dz_min, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    // The same pattern holds as for the boundary setters: an unknown subdomain gives 0, and a
    // finite dz_min of any sign is logged and then stored.
    if (sd < 1 || !require_finite(dz_min, "Minimum Dz coefficient", result)) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    write_log_text_real("Setting minimum Dz coefficient for " + trimmed(s.name) + ": ", dz_min);
    s.min_dz = dz_min;
    set_result_success(result);
}

}  // namespace limnova
