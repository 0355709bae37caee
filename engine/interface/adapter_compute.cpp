// The compute step, the initial cell volumes and the per-step hydraulic exchange.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "adapter.h"
#include "adapter_support.h"
#include "compute/compute_driver.h"
#include "compute/hydro_stepping.h"
#include "compute/reach_volumes.h"
#include "compute/tcd_optimization.h"
#include "foundation/date_time.h"
#include "foundation/engine_log.h"
#include "foundation/initial_conditions.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/run_settings.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Checks the step arguments against the run window; the problem or empty.
std::string check_step(std::int32_t hydro_step, std::int32_t sub_step) {
    // A hydro step is split into `per` water-quality steps; a count below 1, or a run with no
    // steps at all, means the time window has not been set, so no step can be checked against it.
    const std::int32_t per = vars.wq_steps_per_hydro_step;
    if (per < 1 || vars.nof_wq_steps < 1) return "The simulation time window is not set";
    if (hydro_step < 0 || sub_step < 0 || sub_step >= per)
        return "Step " + format_int(hydro_step) + ", substep " + format_int(sub_step) + " is not a step of the run (" +
               format_int(per) + " water quality steps per hydro step)";
    // The global step index is built in 64 bits so that a large hydro_step times `per` cannot
    // overflow. For example, hydro_step 3, per 4 and sub_step 2 give 14, which is valid only when
    // nof_wq_steps is above 14; the message reports it one-based, as step 15.
    const std::int64_t global = static_cast<std::int64_t>(hydro_step) * per + sub_step;
    if (global >= vars.nof_wq_steps)
        return "Water quality step " + format_int(global + 1) + " lies beyond the " + format_int(vars.nof_wq_steps) +
               " steps of the run";
    // An empty text means the step is valid, and callers test for it with empty().
    return std::string();
}

// The host level an update writes (1 hydro_1, 2 hydro_2) and whether the two
// levels shift once it succeeds.
std::int32_t update_target(const T_WQ_SUBDOMAIN& s, std::int32_t sd, std::int32_t data_type, bool& shift) {
    // Types 1 and 2 write a named level in place with no shift. Any other type is the next step's
    // data: it writes the record that hydro_host_1 points at, the older level, and the shift then
    // makes that record the second level.
    shift = data_type != 1 && data_type != 2;
    const T_HYDRO* record = data_type == 2 ? s.hydro_host_2 : s.hydro_host_1;
    // Tells which per-subdomain array the chosen record lives in: 1 when it is this subdomain's
    // hydro_1 entry, and 2 for any other record.
    return record == &vars.hydro_1(sd) ? 1 : 2;
}

bool host_levels_exist(const T_WQ_SUBDOMAIN& s, std::int32_t sd) {
    // update_target indexes hydro_1(sd) and hydro_2(sd), so sd must lie within both arrays and the
    // first host level must exist before the updates call it.
    return s.hydro_host_1 != nullptr && sd <= vars.hydro_1.size() && sd <= vars.hydro_2.size();
}

// The shift: the second level becomes the first, the freshly written record the second.
void shift_levels(T_WQ_SUBDOMAIN& s) { std::swap(s.hydro_host_1, s.hydro_host_2); }

// The texts of a step's heading and closing lines, built in place so that a
// step allocates nothing for them.
struct StepTexts {
    // Both strings are refilled with assign and +=, so the capacity they reached on earlier steps
    // is reused.
    std::string time, line;
};

StepTexts& step_texts() {
    // A function-local static is built on first use, and this one instance is shared by every call
    // of compute_step.
    static StepTexts texts;
    return texts;
}

// Sends the same text to the log and to the result. It returns false so that a caller can return
// its value directly.
bool fail_logged(const std::string& text, T_RESULT& result) {
    write_log_text(text);
    set_result_error(result, text);
    return false;
}

}  // namespace

// Validates the step, then sets the step counters and advances the hydraulics. On the first step
// only, it refreshes the reservoir initial conditions. It then logs the heading, computes every
// element, and only after that moves the counters and clock to the next step and logs the CPU time
// used.
void compute_step(std::int32_t hydro_step, std::int32_t sub_step, T_RESULT& result) {
    // std::clock measures processor time, not wall time, and the difference is what is logged at
    // the end.
    const std::clock_t started = std::clock();
    const std::string problem = check_step(hydro_step, sub_step);
    if (!problem.empty()) {
        set_result_error(result, problem);
        return;
    }
    // wq_step is zero-based. For example, hydro_step 2, four steps per hydro step and sub_step 1
    // give 9, which is logged as step 10.
    vars.wq_step = hydro_step * vars.wq_steps_per_hydro_step + sub_step;
    vars.hydro_step = hydro_step;
    set_result_context_named(result, "Compute step: ", format_int(vars.wq_step + 1));
    // advance_hydro_step runs with hydro_step and wq_step already set to this step.
    advance_hydro_step();
    // Only the very first water-quality step of the run refreshes the reservoir initial
    // conditions, and it does so after the hydraulics have been advanced.
    if (vars.wq_step == 0) {
        update_initial_conditions_reservoirs(result);
        if (result.failed()) return;
        // The step's context is set again so that later failures are reported against this step
        // rather than against the context left by the reservoir update.
        set_result_context_named(result, "Compute step: ", format_int(vars.wq_step + 1));
    }
    StepTexts& texts = step_texts();
    std::string& time = texts.time;
    format_date_time(vars.current_time, time);
    // Trailing blanks are dropped by shrinking the string to its trimmed length, which reuses the
    // existing buffer.
    time.resize(trim_right(time).size());
    // The step's heading goes out with its first element's line.
    std::string& line = texts.line;
    // A blank heading line separates one step from the next in the log.
    write_log_heading(" ");
    line.assign("*** Compute step: ");
    line += format_int(vars.wq_step + 1);
    line += " ***";
    write_log_heading(line);
    line.assign("Time: ");
    line += time;
    write_log_heading(line);
    // On failure the log is flushed so that the heading and any messages written so far are not
    // lost. The counters are not advanced, and the result is left as compute_elements set it.
    if (!compute_elements(time, result)) {
        flush_log();
        return;
    }
    // After success, wq_step names the next step. hydro_step moves on only after the last substep;
    // with 4 substeps, that is sub_step 3.
    vars.wq_step += 1;
    if (sub_step == vars.wq_steps_per_hydro_step - 1) vars.hydro_step += 1;
    // The current time is advanced only once both counters point at the next step.
    update_current_time();
    line.assign("Compute time = ");
    line += format_real(static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC, 3);
    write_log_text(line);
    set_result_success(result);
}

namespace {

// Puts back the values a copy was taken of, each record in its own place: the
// subdomains' level pointers keep pointing at the same records.
void put_back(Array1<T_HYDRO>& records, const Array1<T_HYDRO>& copy) {
    // The values are copied into the existing storage rather than assigned, so no record moves in
    // memory.
    std::copy(copy.begin(), copy.end(), records.begin());
}

void put_back(Array2<T_HYDRO>& records, const Array2<T_HYDRO>& copy) {
    // A two-dimensional array is restored through its flat storage, element count by element
    // count.
    std::copy(copy.data(), copy.data() + copy.count(), records.data());
}

}  // namespace

void set_initial_cell_volumes(T_RESULT& result) {
    // The volumes are set subdomain by subdomain and the first failure stops
    // them: what the subdomains before it wrote is put back, so that a failed
    // call leaves the model as it was.
    const Array1<T_HYDRO> hydro_1 = vars.hydro_1, hydro_2 = vars.hydro_2, hydro_3 = vars.hydro_3,
                          hydro_4 = vars.hydro_4;
    const Array2<T_HYDRO> hydro_hold = vars.hydro_hold;
    // init_cell_volumes sets the volumes for every subdomain and reports through the result.
    init_cell_volumes(result);
    // On success the copies are simply discarded.
    if (!result.failed()) return;
    // All four level arrays and the hold array are restored, whichever subdomain failed.
    put_back(vars.hydro_1, hydro_1);
    put_back(vars.hydro_2, hydro_2);
    put_back(vars.hydro_3, hydro_3);
    put_back(vars.hydro_4, hydro_4);
    put_back(vars.hydro_hold, hydro_hold);
}

void set_initial_cell_volumes_reach(std::int32_t sd_id, std::int32_t n, const std::vector<double>& volumes,
                                    T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    // require_sd returns a value below 1, with the error already set, for an unknown id.
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The second host level must exist and hold exactly one volume per cell before it can take the
    // new values.
    if (s.hydro_host_2 == nullptr || s.hydro_host_2->volume.size() != s.nof_cells) {
        set_result_error(result, "Geometry of subdomain " + trimmed(s.name) + " is not set");
        return;
    }
    // Extra values are accepted and ignored: with 12 values for 10 cells, only the first 10 are
    // used.
    if (static_cast<std::int64_t>(volumes.size()) < s.nof_cells) {
        set_result_error(result, "Initial volumes: " + format_int(static_cast<std::int64_t>(volumes.size())) +
                                     " values for the " + format_int(s.nof_cells) + " cells of " + trimmed(s.name));
        return;
    }
    // All values are checked for finiteness before anything is written, so a failure leaves every
    // volume as it was.
    if (!require_all_finite(volumes, "Initial volumes", result)) return;
    write_log_text(" ");
    write_log_text2("Resetting initial cell volumes, subdomain: ", trim_right(s.name));
    T_HYDRO& second = *s.hydro_host_2;
    // The second host level takes the new volumes first, and every other level is then copied from
    // it.
    std::copy(volumes.begin(), volumes.begin() + s.nof_cells, second.volume.begin());
    // Every level the subdomain points at ends up with the same volumes. A pointer that aliases
    // the second level is skipped, because that level already holds them.
    for (T_HYDRO* level : {s.hydro_host_1, s.hydro_new, s.hydro_old})
        if (level != &second) level->volume = second.volume;
    // n only limits how many cells are logged, capped at the cell count; n of 0 or less logs none.
    for (std::int32_t c = 1; c <= std::min(n, s.nof_cells); ++c) write_log_text_int_real("    Cell, volume ", c, second.volume(c));
    set_result_success(result);
}

void update_time_offset(std::int32_t offset, T_RESULT& result) {
    // Past this bound a series would be read beyond its end.
    if (offset < 0 || offset > std::max(vars.nof_wq_steps - 1, 0)) {
        // With 100 steps the allowed range is 0..99. With no steps, the bound is clamped to 0, so
        // only an offset of 0 is accepted.
        set_result_error(result, "Time offset " + format_int(offset) + " lies outside 0.." +
                                     format_int(std::max(vars.nof_wq_steps - 1, 0)));
        return;
    }
    // Only the offset is stored; nothing that depends on it is recomputed here.
    vars.time_offset = offset;
    set_result_success(result);
}

namespace {

// The volumes of a reach update, found before the update is stored; kept from
// call to call so that an update allocates nothing.
std::vector<double>& update_volumes() {
    // The vector keeps its size and capacity from the previous update, and reach_update_volumes
    // refills it.
    static std::vector<double> volumes;
    return volumes;
}

}  // namespace

void update_reach_hydro(std::int32_t sd_id, const std::vector<double>& flows, const std::vector<double>& areas,
                        const std::vector<double>& widths, std::int32_t data_type, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // The name is a view into s.name, so it stays valid only while the subdomain record does.
    const std::string_view name = trim_right(s.name);
    set_result_context_named(result, "Updating hydro for reach ", name);
    // Flows, areas and widths must each have exactly one value per flow face, neither more nor
    // fewer.
    if (static_cast<std::int64_t>(flows.size()) != s.nof_faces) {
        fail_logged("Length of update_reach_hydro flow vector != nof_flow_faces for reach " + std::string(name),
                    result);
        return;
    }
    if (static_cast<std::int64_t>(areas.size()) != s.nof_faces ||
        static_cast<std::int64_t>(widths.size()) != s.nof_faces) {
        fail_logged("Length of update_reach_hydro area or width vector != nof_flow_faces for reach " +
                        std::string(name),
                    result);
        return;
    }
    // A reach has type 1; any other subdomain type is refused before any level is touched.
    if (s.sd_type != 1) {
        fail_logged("Update_reach_hydro applied non-reach subdomain " + std::string(name), result);
        return;
    }
    // The finite checks run only after the subdomain is known to have both host levels.
    if (!host_levels_exist(s, sd) || !require_all_finite(flows, "Reach flows", result) ||
        !require_all_finite(areas, "Reach areas", result) || !require_all_finite(widths, "Reach widths", result))
        return;
    bool shift = false;
    const std::int32_t target = update_target(s, sd, data_type, shift);
    // The record that receives the update: this subdomain's entry in hydro_1 or hydro_2, as
    // update_target chose.
    T_HYDRO& level = target == 1 ? vars.hydro_1(sd) : vars.hydro_2(sd);
    // The host levels once the update is stored (the shift trades them).
    T_HYDRO* first = shift ? s.hydro_host_2 : s.hydro_host_1;
    T_HYDRO* second = shift ? s.hydro_host_1 : s.hydro_host_2;
    // Whatever can fail is found before anything is stored: a failed update
    // (a reach going dry) leaves both host levels as they were.
    std::vector<double>& volumes = update_volumes();
    // reach_update_volumes computes the cell volumes into the reused buffer and reports any
    // failure through the result, before anything is stored.
    if (!reach_update_volumes(sd, first, second, &level, flows.data(), volumes, result)) return;
    if (&level != first && &level != second) {
        // A level apart from the host levels is written as well: it must hold the update.
        const std::string problem = reach_hydro_problem(s, &level, target == 1 ? "hydro_1" : "hydro_2");
        if (!problem.empty()) {
            write_log_text2("Error: ", problem + " in reach " + std::string(name));
            set_result_context_named(result, "Computing cell volumes for reach ", name);
            return;
        }
    }
    // Flows, areas and widths are written only after every check and the volume calculation have
    // passed.
    store_reach_level(sd, level, flows.data(), areas.data(), widths.data());
    // The shift comes after storing, so the record just written becomes the second host level.
    if (shift) shift_levels(s);
    // The precomputed volumes go to the current second level, which after a shift is the record
    // just written.
    std::copy(volumes.begin(), volumes.begin() + s.nof_cells, s.hydro_host_2->volume.begin());
    set_result_success(result);
}

void update_reservoir_hydro(std::int32_t sd_id, double storage, double value_a, double value_b,
                            const std::vector<double>& boundary_flows, const std::vector<double>& outlet_flows,
                            const std::vector<double>& inlet_flows, std::int32_t data_type, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string_view name = trim_right(s.name);
    set_result_context_named(result, "Updating hydro for reservoir ", name);
    // The boundary flows must match the boundary faces exactly, one value per face.
    if (static_cast<std::int64_t>(boundary_flows.size()) != s.nof_boundary_faces) {
        fail_logged("Length of reservoir flow vector != nof_flow_faces for subdomain " + std::string(name), result);
        return;
    }
    if (s.sd_type != 2) {
        fail_logged("Update_reservoir_hydro called on non-reservoir subdomain " + std::string(name), result);
        return;
    }
    // Inlet levels are summed over all control devices in 64 bits. For example, devices with 3 and
    // 5 inlets need at least 8 inlet flows; longer outlet and inlet lists are accepted.
    std::int64_t inlets = 0;
    for (const auto& d : s.tcd) inlets += d.nof_inlets;
    if (static_cast<std::int64_t>(outlet_flows.size()) < s.nof_outlet_elements ||
        static_cast<std::int64_t>(inlet_flows.size()) < inlets) {
        set_result_error(result, "Outlet or inlet flows of reservoir " + std::string(name) +
                                     " hold fewer values than its " + format_int(s.nof_outlet_elements) +
                                     " outlet elements and " + format_int(inlets) + " inlet levels");
        return;
    }
    if (!host_levels_exist(s, sd) || !require_layer_elevations(s, result) ||
        !require_all_finite({storage, value_a, value_b}, "Reservoir storage and flows", result) ||
        !require_all_finite(boundary_flows, "Reservoir boundary flows", result) ||
        !require_all_finite(outlet_flows, "Outlet flows", result) ||
        !require_all_finite(inlet_flows, "Inlet flows", result))
        return;
    bool shift = false;
    const std::int32_t target = update_target(s, sd, data_type, shift);
    // The level is stored only once its storage has passed every check: a
    // failed update leaves both host levels as they were.
    set_hydro_reservoir(sd, storage, value_a, value_b, boundary_flows.data(), outlet_flows.data(),
                        inlet_flows.data(), target, result);
    // The levels are traded only when set_hydro_reservoir succeeded and the type asks for a shift.
    if (!result.failed() && shift) shift_levels(s);
}

void update_boundary_flow(std::int32_t bc_id, double flow, std::int32_t data_type, T_RESULT& result) {
    const std::int32_t b = require_bc(bc_id, result);
    if (b < 1 || !require_finite(flow, "Boundary flow", result)) return;
    T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    // Types 1 and 2 overwrite one level. Any other type shifts: for example, host flows 5 and 7
    // with a new flow of 9 become 7 and 9.
    if (data_type == 1) {
        bc.flow_host_1 = flow;
    } else if (data_type == 2) {
        bc.flow_host_2 = flow;
    } else {
        bc.flow_host_1 = bc.flow_host_2;
        bc.flow_host_2 = flow;
    }
    set_result_success(result);
}

}  // namespace limnova

namespace limnova {

void compute_tcd_flows(std::int32_t sd_id, std::int32_t device, std::int32_t constituent_id,
                       const std::vector<double>& min_flows, const std::vector<double>& max_flows, double flow,
                       double target, std::vector<double>& flows, T_RESULT& result) {
    // The output is prefilled with missing values, so every early return leaves them in place. The
    // caller's vector size sets the number of inlet levels asked for.
    std::fill(flows.begin(), flows.end(), kMissingValue);
    const std::int32_t sd = require_sd(sd_id, result);
    const std::int32_t c = require_constituent(constituent_id, result);
    if (sd < 1 || c < 1) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const auto n = static_cast<std::int32_t>(flows.size());
    const std::string name = trimmed(s.name);
    // The device index is zero-based and must lie within both the declared device count and the
    // device array. Only a reservoir, type 2, has devices.
    if (s.sd_type != 2 || device < 0 || device >= std::min(s.nof_tcds, s.tcd.size())) {
        set_result_error(result, "Control device index " + format_int(device) + " names no device of reservoir " + name);
        return;
    }
    // The device array is one-based, hence the +1.
    const T_TCD& t = s.tcd(device + 1);
    // The output length must match the device's inlet count and both of its per-inlet arrays. The
    // level pointers, the device's flow record and the constituent's column in c_new must also
    // exist.
    if (n != t.nof_inlets || t.elev.size() != n || t.k_layer.size() != n || s.hydro_old == nullptr ||
        s.hydro_new == nullptr || s.hydro_host_2 == nullptr || s.hydro_host_2->tcd_flows.size() < device + 1 ||
        c > s.c_new.extent2()) {
        set_result_error(result, "Control device " + format_int(device) + " of reservoir " + name + " has " +
                                     format_int(t.nof_inlets) + " inlet levels, not " + format_int(n));
        return;
    }
    if (!require_all_finite(min_flows, "Minimum flows", result) ||
        !require_all_finite(max_flows, "Maximum flows", result) ||
        !require_all_finite({flow, target}, "Release flow and target", result))
        return;
    // optimize_tcd_flows is given the one-based device index and writes the flows into the output.
    optimize_tcd_flows(sd, device + 1, c, n, min_flows, max_flows, flow, target, flows, result);
}

}  // namespace limnova
