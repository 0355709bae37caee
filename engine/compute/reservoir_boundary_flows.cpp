/*
 * Checks a reservoir's model, balances its storage against its boundary flows, and spreads each
 * boundary face's flow over the layers for the water-quality step. reservoir_flow_problem confirms
 * that every index and list the later stages read exists. compute_reservoir_hydro rebuilds the old
 * and new layer volumes from storage and compares the storage change with the net boundary flow.
 * distribute_boundary_flows then walks the boundary faces in bc_idx order: it withdraws outflow
 * faces through their parent outlet's children and control-device inlets, and places inflow faces
 * by temperature, by volume or by plan area. The working arrays stay with each reservoir between
 * steps until release_boundary_flow_work frees them, and the _checked entry points skip the model
 * check, which their caller must already have run.
 */
#include "reservoir_boundary_flows.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/inflow_placement.h"
#include "compute/junction_mixing.h"
#include "compute/kept_work.h"
#include "compute/reservoir_layers.h"
#include "compute/selective_withdrawal.h"
#include "compute/vertical_mixing.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Largest allowed gap between the storage change of the step and the volume its net boundary flows
// carry, in the units of storage; for example dV Flows 7200.0 against dV Stor 7200.05 passes, and
// against 7200.2 it fails.
constexpr double kStorageTolerance = 0.1;

// Index checks for the 1-based tables of subdomains, boundary conditions and junctions.
bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }
bool is_bc(std::int32_t b) { return b >= 1 && b <= vars.boundary_condition.size(); }
bool is_jn(std::int32_t j) { return j >= 1 && j <= vars.junction.size(); }

// The arrays of a reservoir's boundary flow distribution, kept with the
// reservoir between steps: the layer flows of one face, the concentrations
// of one inflow, the junctions whose flow has entered, and for an outlet the
// flows of its children, of a device's inlets and the layer flows before a
// device's child drew.
struct BoundaryFlowArrays {
    // layer_flows and inflow_concentrations are sized by distribute_flows at every step;
    // child_flows and inlet_flows are filled by outlet_child_flows and tcd_inlet_flows;
    // before_device holds buf from before a control device's inlets draw.
    Array1<double> layer_flows, inflow_concentrations, child_flows, inlet_flows, before_device;
    std::vector<std::int32_t> used_junctions;
};

// One store for all reservoirs, reached through of(sd) per reservoir and emptied by release();
// being a function-local static, it is constructed on first use.
KeptWork<BoundaryFlowArrays>& kept_boundary_flow_arrays() {
    static KeptWork<BoundaryFlowArrays> kept;
    return kept;
}

std::string name_of(const T_WQ_SUBDOMAIN& s) { return std::string(trim_right(s.name)); }
std::string boundary_label(std::int32_t b) {
    return "boundary " + std::string(trim_right(vars.boundary_condition(b).name));
}

// The step value of entry i from the old and new hydro levels, as hydro_step_value forms it.
double step_value(const Array1<double>& old_values, const Array1<double>& new_values, std::int32_t i) {
    return hydro_step_value(old_values(i), new_values(i));
}

// The inflow's temperature is ambient with the given option.
bool temperature_ambient(const T_BOUNDARY_CONDITION& bc, std::int32_t option) {
    // A reservoir without a temperature constituent, or whose boundary lists too few
    // concentrations, never counts as ambient, so the caller falls back to the other placements.
    const std::int32_t t = vars.temperature_cidx;
    return t >= 1 && t <= bc.conc.size() && bc.conc(t).is_ambient && bc.conc(t).ambient_option == option;
}

// The checks run in every step: `what` builds the text naming the list, for a problem only.
template <class What>
std::string layer_list_problem(const Array1<T_LAYER_OUTLET_HYDRO>& list, std::int32_t count, std::int32_t nc,
                               const What& what) {
    // The list needs at least `count` entries and each entry at least nc layer flows, because the
    // distribution writes layers 1..nc of every one of them.
    if (list.size() < count) return what() + " has fewer layer-flow lists than it has entries";
    for (std::int32_t i = 1; i <= count; ++i)
        if (list(i).lflow.size() < nc) return what() + " has a layer-flow list shorter than the layers";
    return std::string();
}

// Problems of parent outlet p (of boundary b) and its devices in the records the step reads.
std::string outlet_problem(const T_WQ_SUBDOMAIN& s, std::int32_t p, std::int32_t b) {
    // The checks run in an order that makes each array index safe before it is read. The child
    // lists come first, then both hydro levels' outlet flows, then the new level's layer lists,
    // then every control device a child names. hydro_old and hydro_new are dereferenced unchecked:
    // reservoir_flow_problem has ruled out null before it calls this.
    const T_OUTLET& o = s.parent_outlet(p);
    const std::int32_t ne = o.nof_elements;
    const auto label = [p, b] { return "parent outlet " + format_int(p) + " (" + boundary_label(b) + ")"; };
    if (ne < 0 || o.elev.size() < ne || o.is_spillway.size() < ne || o.sw_length.size() < ne ||
        o.has_tcd.size() < ne || o.tcd_idx.size() < ne)
        return label() + " has child lists shorter than its " + format_int(ne) + " elements";
    for (const T_HYDRO* h : {s.hydro_old, s.hydro_new}) {
        if (h->outlet_flows.size() < p || h->outlet_flows(p).flow.size() < ne)
            return label() + " has no flows in the hydro records";
    }
    std::string p2 = layer_list_problem(s.hydro_new->outlet_flows(p).layer_flows, ne, s.nof_cells, label);
    if (!p2.empty()) return p2;
    for (std::int32_t e = 1; e <= ne; ++e) {
        if (!o.has_tcd(e)) continue;
        const std::int32_t d = o.tcd_idx(e);
        // A device index must lie within both nof_tcds and the tcd table, since either may be the
        // shorter.
        if (d < 1 || d > std::min(s.nof_tcds, s.tcd.size()))
            return label() + " child " + format_int(e) + " names control device " + format_int(d) +
                   ", which the reservoir does not have";
        const T_TCD& t = s.tcd(d);
        const std::int32_t ni = t.nof_inlets;
        const auto device = [d] { return "control device " + format_int(d); };
        if (ni < 0 || t.elev.size() < ni) return device() + " has fewer inlet elevations than inlet levels";
        for (const T_HYDRO* h : {s.hydro_old, s.hydro_new}) {
            if (h->tcd_flows.size() < d || h->tcd_flows(d).flow.size() < ni)
                return device() + " has no inlet flows in the hydro records";
        }
        p2 = layer_list_problem(s.hydro_new->tcd_flows(d).layer_flows, ni, s.nof_cells, device);
        if (!p2.empty()) return p2;
    }
    return std::string();
}

// The plan area at the top of each of layers 1..n, summed.
double plan_area_sum(const T_WQ_SUBDOMAIN& s, std::int32_t n) {
    double a = 0.0;
    // Reads the area of hydro_host_1, so the split follows the first host level's layer geometry,
    // not the step's old or new level.
    for (std::int32_t k = 1; k <= n; ++k) a += s.hydro_host_1->area(k);
    return a;
}

// The area split of q over layers 1..n into buf (every entry written); false
// when the layers have no plan area to split by.
bool area_split(const T_WQ_SUBDOMAIN& s, std::int32_t n, double q, Array1<double>& buf) {
    const double total = plan_area_sum(s, n);
    // The negated test also rejects a NaN total, which would otherwise pass a plain total <= 0
    // check.
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    // Layers above n are left at zero. For example, areas 2, 3 and 5 over n = 3 with q = 10 give
    // 2, 3 and 5; a negative q gives negative shares in the same proportions.
    std::fill(buf.begin(), buf.end(), 0.0);
    for (std::int32_t k = 1; k <= n; ++k) buf(k) = q * s.hydro_host_1->area(k) / total;
    return true;
}

// Spreads the flows of outflow face f's children over layers 1..n: column f
// of bface gets the face's whole outflow per layer (negative), every child and
// inlet level its own layer flows (positive). False, with the withdrawal's
// failure in the record, at the first withdrawal that fails.
bool distribute_outflow_face(std::int32_t sd, std::int32_t f, std::int32_t n, Array2<double>& bface,
                             Array1<double>& buf, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::int32_t nc = s.nof_cells;
    // The face's outlet is assumed valid here, since reservoir_flow_problem has matched it to a
    // parent outlet.
    const std::int32_t p = reservoir_face_outlet(sd, f);
    const T_OUTLET& o = s.parent_outlet(p);
    T_OUTLET_HYDRO& oh = s.hydro_new->outlet_flows(p);
    BoundaryFlowArrays& arrays = kept_boundary_flow_arrays().of(sd);
    Array1<double>& cf = arrays.child_flows;
    outlet_child_flows(sd, p, cf);
    // Column f and buf both start from zero, so record's first difference is the first
    // withdrawal's whole take.
    for (std::int32_t k = 1; k <= nc; ++k) bface(k, f) = 0.0;
    std::fill(buf.begin(), buf.end(), 0.0);
    // What the last withdrawal took from each layer (buf against column f),
    // as magnitudes; then column f follows buf.
    const auto record = [&](Array1<double>& lflow) {
        // Column f always holds buf as it stood before the last withdrawal, so the difference
        // isolates that withdrawal. For example, buf at -3 after a child against -1 in the column
        // gives that child 2 in the layer.
        for (std::int32_t k = 1; k <= nc; ++k) {
            lflow(k) = std::fabs(buf(k) - bface(k, f));
            bface(k, f) = buf(k);
        }
    };
    for (std::int32_t e = 1; e <= o.nof_elements; ++e) {
        if (!o.has_tcd(e)) {
            distribute_outflow(sd, n, cf(e), o.elev(e), o.is_spillway(e) != 0, o.sw_length(e), buf, result);
            // A failed withdrawal returns at once, leaving column f and the layer lists written so
            // far as they stand.
            if (result.failed()) return false;
            record(oh.layer_flows(e).lflow);
            continue;
        }
        // A device's child draws through its inlet levels; its layer flows
        // are the device's whole share.
        const std::int32_t d = o.tcd_idx(e);
        Array1<double>& fi = arrays.inlet_flows;
        tcd_inlet_flows(sd, d, fi);
        Array1<double>& saved = arrays.before_device;
        // saved is where the device's child entry is measured from once all its inlets have drawn.
        saved = buf;
        for (std::int32_t i = 1; i <= s.tcd(d).nof_inlets; ++i) {
            distribute_outflow(sd, n, fi(i), s.tcd(d).elev(i), false, 0.0, buf, result);
            if (result.failed()) return false;
            record(s.hydro_new->tcd_flows(d).layer_flows(i).lflow);
        }
        // After the inlets, column f equals buf, so each layer's entry is the sum of every inlet's
        // take. Only the child's list, not the inlet lists, is summed later by
        // sum_outlet_layer_flows.
        for (std::int32_t k = 1; k <= nc; ++k) oh.layer_flows(e).lflow(k) = std::fabs(saved(k) - bface(k, f));
    }
    return true;
}

}  // namespace

// f is a boundary face number (1..nof_boundary_faces), not a global face number. A face is an
// outflow only when its boundary's upstream element is this subdomain itself and not a junction.
bool is_reservoir_outflow_face(std::int32_t s, std::int32_t f) {
    if (!is_sd(s)) return false;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (f < 1 || f > std::min(sd.nof_boundary_faces, sd.bc_idx.size())) return false;
    const std::int32_t b = sd.bc_idx(f);
    if (!is_bc(b)) return false;
    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    return !bc.us_is_jnct && bc.us_elem_idx == s;
}

std::int32_t reservoir_face_outlet(std::int32_t s, std::int32_t f) {
    if (!is_reservoir_outflow_face(s, f)) return -1;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    // The position of the face's boundary index in outlet_bcidx_map, accepted only within both
    // nof_parent_outlets and the parent_outlet table; any other result gives -1.
    const std::int32_t p = find_int_idx(sd.bc_idx(f), sd.outlet_bcidx_map);
    return p >= 1 && p <= std::min(sd.nof_parent_outlets, sd.parent_outlet.size()) ? p : -1;
}

std::string reservoir_flow_problem(std::int32_t sd) {
    // The checks run in order, each guarding the indexes the next one reads: counts, layer tables,
    // hydro records, the inflow lists, constituents, and then every boundary face.
    if (!is_sd(sd)) return "subdomain index " + format_int(sd) + " names no subdomain";
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (s.sd_type == 1) return "the subdomain is a reach";
    const std::int32_t nc = s.nof_cells, nb = s.nof_boundary_faces, ncon = vars.nof_constituents;
    if (nc < 1) return "the reservoir has no layers";
    if (nb < 0 || s.bc_idx.size() < nb) return "the boundary list is shorter than the boundary faces";
    if (s.elevation.size() < nc + 1 || s.elevation_avg.size() < nc || s.length.size() < nc ||
        s.layer_vol_min.size() < nc || s.layer_vol_max.size() < nc)
        return "the layer tables are not set";
    if (s.hydro_host_1 == nullptr || s.hydro_host_2 == nullptr || s.hydro_old == nullptr || s.hydro_new == nullptr)
        return "the hydro records are not set";
    for (const T_HYDRO* h : {s.hydro_host_1, s.hydro_host_2, s.hydro_old, s.hydro_new})
        if (h->volume.size() < nc || h->res_boundary_flows.size() < nb || h->area.size() < nc)
            return "a hydro record holds fewer layers or boundary flows than the reservoir";
    const T_HYDRO& old = *s.hydro_old;
    // A reservoir of one layer has no interface but still needs one face entry in each list, hence
    // at least 1.
    const std::int32_t interfaces = std::max(nc - 1, 1);
    if (old.flow.size() < interfaces || old.velocity.size() < interfaces || old.dispersion.size() < interfaces)
        return "the hydro records hold fewer faces than the layer interfaces";
    std::string p = layer_list_problem(s.hydro_new->inflow_distributions, nb, nc,
                                       [] { return std::string("the inflow distribution"); });
    if (!p.empty()) return p;
    if (s.hydro_new->entrainment.lflow.size() < nc) return "the entrainment profile is shorter than the layers";
    if (ncon < 0 || vars.wq_constituent.size() < ncon) return "the constituent table is shorter than the count";
    if (vars.temperature_present) {
        if (vars.temperature_cidx < 1 || vars.temperature_cidx > ncon)
            return "water temperature has constituent index " + format_int(vars.temperature_cidx);
        // The concentration arrays are checked only when temperature is present, as only then does
        // the placement read them.
        if (s.c_old.extent1() < nc || s.c_old.extent2() < ncon)
            return "the concentration arrays are smaller than the layers and constituents";
    }
    for (std::int32_t f = 1; f <= nb; ++f) {
        const std::int32_t b = s.bc_idx(f);
        if (!is_bc(b))
            return "boundary face " + format_int(f) + " names boundary index " + format_int(b) +
                   ", which names no boundary";
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        if (is_reservoir_outflow_face(sd, f)) {
            const std::int32_t o = reservoir_face_outlet(sd, f);
            if (o < 1) return "outflow " + boundary_label(b) + " is not among the reservoir's parent outlets";
            p = outlet_problem(s, o, b);
            if (!p.empty()) return p;
            continue;
        }
        // An inflow must arrive through a junction whose concentrations, and its boundary's own
        // concentration lists, hold every constituent, because distribute_flows copies all ncon of
        // them.
        const std::int32_t j = find_upstream_jnct_of_bc(sd, b);
        if (!is_jn(j)) return "inflow " + boundary_label(b) + " arrives through no junction upstream of the reservoir";
        if (vars.junction(j).c.size() < ncon)
            return "the junction of inflow " + boundary_label(b) + " has no concentrations";
        if (bc.conc.size() < ncon || bc.c.size() < ncon)
            return "inflow " + boundary_label(b) + " has no concentrations";
        if (bc.entrainment.has_entrainment && bc.entrainment.c.size() < ncon)
            return "inflow " + boundary_label(b) + " has entrainment without entrained concentrations";
    }
    return std::string();
}

namespace {

// compute_reservoir_hydro once the reservoir's model has been checked.
void checked_reservoir_hydro(std::int32_t s, double& net_inflow, T_RESULT& result) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    // Both levels' volumes and active-layer counts are rebuilt from their storage before any
    // balance is checked, and distribute_flows later relies on those counts. A local record
    // absorbs the layer computation's own text, so only this stage's name reaches `result`.
    for (T_HYDRO* level : {sd.hydro_old, sd.hydro_new}) {
        std::int32_t fail = 1;
        T_RESULT layers;
        // The storage is handed over as a copy: only the volumes and the count change.
        const double storage = level->storage;
        layers_from_storage(s, storage, level->volume, level->nof_active_layers, fail, layers);
        if (fail != 0) {
            set_result_error_named(result, "Computing hydro for reservoir ", trim_right(sd.name));
            return;
        }
    }
    T_HYDRO& old = *sd.hydro_old;
    T_HYDRO& next = *sd.hydro_new;
    double q = 0.0;
    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f) {
        // Inflow faces add and outflow faces subtract the step value of their boundary flow.
        const double sign = is_reservoir_outflow_face(s, f) ? -1.0 : 1.0;
        q += sign * step_value(old.res_boundary_flows, next.res_boundary_flows, f);
    }
    // net_inflow keeps this value even when the balance below fails.
    net_inflow = q - step_res_value_a(s) - step_res_value_b(s);
    const double dv_flows = vars.wq_dt * net_inflow;
    const double dv_stor = next.storage - old.storage;
    // The balance compares volumes over wq_dt: a net inflow of 2 over 3600 s gives a dV Flows of
    // 7200.
    if (std::fabs(dv_stor - dv_flows) > kStorageTolerance) {
        const std::string text =
            fixed_text("Storage and net boundary flows are not consistent for reservoir " + name_of(sd) +
                           ", dV Flows: " + format_real(dv_flows, 3) + ", dV Stor: " + format_real(dv_stor, 3),
                       kLongTextLength);
        write_log_text(text);
        set_result_error(result, text);
        write_log_text_real("Prev step storage ", old.storage);
        write_log_text_real("Current step storage ", next.storage);
        write_log_text_real("Net flows ", q);
        return;
    }
    // Success is set only here, so every earlier return leaves the record in the state the caller
    // prepared.
    set_result_success(result);
}

}  // namespace

void compute_reservoir_hydro(std::int32_t s, double& net_inflow, T_RESULT& result) {
    // net_inflow is zeroed and the record set to a named error first, so every early return
    // reports failure with no flow.
    net_inflow = 0.0;
    if (!is_sd(s)) {
        set_result_error(result, "Subdomain index " + format_int(s) + " names no subdomain");
        return;
    }
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_error_named(result, "Computing hydro for reservoir ", trim_right(sd.name));
    const std::string problem = reservoir_flow_problem(s);
    if (!problem.empty()) {
        write_log_text("Error: reservoir " + name_of(sd) + ": " + problem);
        return;
    }
    checked_reservoir_hydro(s, net_inflow, result);
}

// Skips both the index check and the model check: s must name a subdomain that
// reservoir_flow_problem has already passed.
void compute_reservoir_hydro_checked(std::int32_t s, double& net_inflow, T_RESULT& result) {
    net_inflow = 0.0;
    set_result_error_named(result, "Computing hydro for reservoir ", trim_right(vars.wq_subdomain(s).name));
    checked_reservoir_hydro(s, net_inflow, result);
}

void outlet_child_flows(std::int32_t s, std::int32_t p, Array1<double>& flows) {
    // Every failed check returns without touching `flows`; otherwise `flows` is recreated with one
    // step value per child.
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (p < 1 || p > sd.parent_outlet.size() || sd.hydro_old == nullptr || sd.hydro_new == nullptr) return;
    const std::int32_t ne = sd.parent_outlet(p).nof_elements;
    if (ne <= 0 || sd.hydro_old->outlet_flows.size() < p || sd.hydro_new->outlet_flows.size() < p) return;
    const Array1<double>& a = sd.hydro_old->outlet_flows(p).flow;
    const Array1<double>& b = sd.hydro_new->outlet_flows(p).flow;
    if (a.size() < ne || b.size() < ne) return;
    flows.create(static_cast<std::size_t>(ne));
    for (std::int32_t e = 1; e <= ne; ++e) flows(e) = step_value(a, b, e);
}

void tcd_inlet_flows(std::int32_t s, std::int32_t d, Array1<double>& flows) {
    // Same as outlet_child_flows, for the inlet levels of control device d.
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (d < 1 || d > sd.tcd.size() || sd.hydro_old == nullptr || sd.hydro_new == nullptr) return;
    const std::int32_t ni = sd.tcd(d).nof_inlets;
    if (ni <= 0 || sd.hydro_old->tcd_flows.size() < d || sd.hydro_new->tcd_flows.size() < d) return;
    const Array1<double>& a = sd.hydro_old->tcd_flows(d).flow;
    const Array1<double>& b = sd.hydro_new->tcd_flows(d).flow;
    if (a.size() < ni || b.size() < ni) return;
    flows.create(static_cast<std::size_t>(ni));
    for (std::int32_t i = 1; i <= ni; ++i) flows(i) = step_value(a, b, i);
}

void split_flow_by_area(std::int32_t s, std::int32_t n, double q, Array1<double>& out, std::int32_t& fail) {
    // fail stays 1 unless the split succeeds. The split is built in a local buffer sized to `out`,
    // so `out` is either fully replaced, with layers above n at zero, or left untouched.
    fail = 1;
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = sd.nof_cells;
    if (sd.hydro_host_1 == nullptr || n < 1 || n > nc || sd.hydro_host_1->area.size() < n || out.size() < nc) return;
    Array1<double> buf;
    buf.create(static_cast<std::size_t>(out.size()));
    if (!area_split(sd, n, q, buf)) return;
    out = buf;
    fail = 0;
}

namespace {

// distribute_boundary_flows, the model checked when `check`.
void distribute_flows(std::int32_t s, Array2<double>& bface_layer_flow, Array1<double>& entrain_layer_flow,
                      T_RESULT& result, bool check) {
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    set_result_context_named(result, "Computing boundary flow distribution for ", trim_right(sd.name));
    // A problem here only logs and returns; the record keeps the context set above, and success is
    // set only after the last face.
    std::string problem = check ? reservoir_flow_problem(s) : std::string();
    if (problem.empty() &&
        (bface_layer_flow.extent1() < sd.nof_cells || bface_layer_flow.extent2() < sd.nof_boundary_faces ||
         entrain_layer_flow.size() < sd.nof_cells))
        problem = "the layer-flow arrays are smaller than the layers and boundary faces";
    if (problem.empty() && (sd.hydro_old->nof_active_layers < 1 || sd.hydro_new->nof_active_layers < 1))
        problem = "the layer volumes of the step are not set";
    if (!problem.empty()) {
        write_log_text("Error: reservoir " + name_of(sd) + ": " + problem);
        return;
    }
    const std::int32_t nc = sd.nof_cells, ncon = vars.nof_constituents;
    // Only layers active at both the old and the new level receive flow.
    const std::int32_t n = std::min({sd.hydro_old->nof_active_layers, sd.hydro_new->nof_active_layers, nc});
    const T_HYDRO& old = *sd.hydro_old;
    T_HYDRO& next = *sd.hydro_new;

    for (std::int32_t k = 1; k <= nc; ++k) entrain_layer_flow(k) = 0.0;
    BoundaryFlowArrays& arrays = kept_boundary_flow_arrays().of(s);
    std::vector<std::int32_t>& used_junctions = arrays.used_junctions;
    Array1<double>& buf = arrays.layer_flows;
    Array1<double>& cin = arrays.inflow_concentrations;
    // The kept arrays are recreated at every step; if memory runs out, that is logged and the step
    // stops with no face distributed.
    try {
        used_junctions.clear();
        used_junctions.reserve(static_cast<std::size_t>(sd.nof_boundary_faces));
        buf.create(static_cast<std::size_t>(nc));
        cin.create(static_cast<std::size_t>(std::max(ncon, 0)));
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the boundary flows of reservoir ", name_of(sd));
        return;
    }

    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f) {
        const std::int32_t b = sd.bc_idx(f);
        // Outflow faces are withdrawn through their parent outlet; a failure there has already
        // filled the record.
        if (is_reservoir_outflow_face(s, f)) {
            if (!distribute_outflow_face(s, f, n, bface_layer_flow, buf, result)) return;
            continue;
        }
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        const std::int32_t j = find_upstream_jnct_of_bc(s, b);
        T_JUNCTION& jn = vars.junction(j);
        double q = 0.0;
        std::fill(cin.begin(), cin.end(), 0.0);
        // An ambient-to-receiving junction passes the face's own boundary flow. Its concentrations
        // are the junction's with ambient option 1, otherwise boundary_concentration forms them
        // from a copy of q. Without temperature they stay zero.
        if (jn.ambient_to_receiving) {
            q = step_value(old.res_boundary_flows, next.res_boundary_flows, f);
            if (vars.temperature_present) {
                if (temperature_ambient(bc, 1)) {
                    for (std::int32_t c = 1; c <= ncon; ++c) cin(c) = jn.c(c);
                } else {
                    double flow_sum = q;
                    for (std::int32_t c = 1; c <= ncon; ++c) boundary_concentration(b, j, c, flow_sum, cin(c));
                }
            }
        } else if (std::find(used_junctions.begin(), used_junctions.end(), j) == used_junctions.end()) {
            // A junction's whole flow enters through the first face that arrives through it.
            q = jn.jnct_flow;
            used_junctions.push_back(j);
            if (vars.temperature_present)
                for (std::int32_t c = 1; c <= ncon; ++c) cin(c) = jn.c(c);
        }

        std::int32_t fail = 0;
        bool spread_by_area = false;
        std::fill(buf.begin(), buf.end(), 0.0);
        // A negative inflow is spread by plan area, and so are an ambient option 2 inflow and a
        // dry junction's trickle. A positive inflow with temperature is placed by its
        // concentrations, and one without temperature by volume. A zero q leaves every layer at
        // zero.
        if (q < 0.0) {
            spread_by_area = true;
        } else if (q > 0.0 && vars.temperature_present) {
            // A dry junction's marker is no temperature to place by: such a
            // trickle spreads like receiving water.
            if (temperature_ambient(bc, 2) || cin(vars.temperature_cidx) == kDryMarker) {
                spread_by_area = true;
            } else {
                place_inflow(s, n, b, q, cin, buf, entrain_layer_flow, fail);
                // Entrained concentrations replace the junction's only when the junction's own
                // concentrations were used for placement: either it is not ambient-to-receiving,
                // or it is with ambient option 1.
                if (fail == 0 && bc.entrainment.has_entrainment &&
                    (!jn.ambient_to_receiving || temperature_ambient(bc, 1))) {
                    // The junction carries the entrained mixture into the reservoir step.
                    for (std::int32_t c = 1; c <= ncon; ++c) jn.c(c) = bc.entrainment.c(c);
                }
            }
        } else if (q > 0.0) {
            place_inflow_by_volume(s, n, q, buf, fail);
        }
        if (spread_by_area && !area_split(sd, n, q, buf)) {
            write_log_text("Error: reservoir " + name_of(sd) + " has no plan area over its active layers to spread " +
                           boundary_label(b) + " over");
            fail = 1;
        }
        if (fail != 0) {
            // The placement has logged the cause; the record names the stage.
            set_result_context_named(result, "Computing boundary flow distribution for ", trim_right(sd.name));
            return;
        }
        // Layers above the active count are cleared after every placement, so no placement can
        // leave flow in a dry layer.
        for (std::int32_t k = n + 1; k <= nc; ++k) buf(k) = 0.0;
        for (std::int32_t k = 1; k <= nc; ++k) bface_layer_flow(k, f) = buf(k);
        // The same layer flows go both to the caller's column f and to the new hydro level's
        // distribution for the face.
        next.inflow_distributions(f).lflow = buf;
    }
    // entrain_layer_flow was zeroed once before the loop and handed to every inflow placement of
    // the step; its final values become the new level's entrainment profile.
    for (std::int32_t k = 1; k <= nc; ++k) next.entrainment.lflow(k) = entrain_layer_flow(k);
    set_result_success(result);
}

}  // namespace

// Frees the kept arrays of every reservoir; the next distribution creates them again.
void release_boundary_flow_work() { kept_boundary_flow_arrays().release(); }

void distribute_boundary_flows(std::int32_t s, Array2<double>& bface_layer_flow, Array1<double>& entrain_layer_flow,
                               T_RESULT& result) {
    if (!is_sd(s)) {
        set_result_error(result, "Subdomain index " + format_int(s) + " names no subdomain");
        return;
    }
    // Runs the full reservoir_flow_problem check before distributing.
    distribute_flows(s, bface_layer_flow, entrain_layer_flow, result, true);
}

void distribute_boundary_flows_checked(std::int32_t s, Array2<double>& bface_layer_flow,
                                       Array1<double>& entrain_layer_flow, T_RESULT& result) {
    // Skips the model check: the caller must have found no reservoir_flow_problem for s, though
    // array sizes and active layers are still checked.
    distribute_flows(s, bface_layer_flow, entrain_layer_flow, result, false);
}

// Adds up, layer by layer, the stored layer flows of every child of every outflow face's parent
// outlet, each a magnitude as distribute_outflow_face records it. Lists shorter than the layers or
// the children add only the entries they hold, and with no new hydro level `out` is just
// recreated.
void sum_outlet_layer_flows(std::int32_t s, Array1<double>& out) {
    if (!is_sd(s)) return;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = std::max(sd.nof_cells, 0);
    out.create(static_cast<std::size_t>(nc));
    if (sd.hydro_new == nullptr) return;
    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f) {
        const std::int32_t p = reservoir_face_outlet(s, f);
        if (p < 1 || p > sd.hydro_new->outlet_flows.size()) continue;
        const T_OUTLET_HYDRO& oh = sd.hydro_new->outlet_flows(p);
        const std::int32_t ne = std::min(sd.parent_outlet(p).nof_elements, oh.layer_flows.size());
        for (std::int32_t e = 1; e <= ne; ++e) {
            const Array1<double>& lflow = oh.layer_flows(e).lflow;
            for (std::int32_t k = 1; k <= std::min(nc, lflow.size()); ++k) out(k) += lflow(k);
        }
    }
}

}  // namespace limnova
