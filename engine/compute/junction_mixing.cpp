/*
 * Works out, for each step, a junction's throughflow and the quality of its water.
 * compute_step_junction first checks every index with junction_index_problem. It sums inflow from
 * upstream elements and local boundaries, and outflow to downstream elements, and requires these
 * to agree within 0.1. It then marks the junction dry, takes the quality of a downstream element
 * that flows back, or mixes its boundaries flow-weighted per constituent, including per-substep
 * profiles of reach links remapped by remap_substep_values, plus mass-injection loads. Leaving
 * diversions then receive the result, and the system influx and outflux totals are updated.
 * Substep scratch columns persist in static storage until release_junction_work.
 */
#include "junction_mixing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compute/hydro_stepping.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

bool is_bc(std::int32_t b) { return b >= 1 && b <= vars.boundary_condition.size(); }
bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }
bool is_jn(std::int32_t j) { return j >= 1 && j <= vars.junction.size(); }

// Boundary type codes as the junction sees them.
bool reach_outflow_type(std::int32_t t) { return t == 3 || t == 5 || t == 6 || t == 15; }
// Type 5 is both a reach outflow and kReachLink, so such a boundary takes its flow from its
// reach's last face and also contributes a substep profile to the mix.
bool reservoir_outflow_type(std::int32_t t) { return t == 4 || t == 7 || t == 8 || t == 16; }
bool given_value_type(std::int32_t t) { return t == 1 || t == 2 || t == 9 || t == 12 || t == 13; }
bool junction_outflow_type(std::int32_t t) { return t == 14 || t == 17 || t == 18 || t == 19; }
constexpr std::int32_t kDiversion = 10;
constexpr std::int32_t kReachLink = 5;

// Entries of an element list that are used: the count limited to the list.
std::int32_t used(std::int32_t count, std::int32_t size) { return std::clamp(count, 0, size); }

// Returns 0 for an index outside the list rather than failing.
double array_at(const Array1<double>& a, std::int32_t i) { return i >= 1 && i <= a.size() ? a(i) : 0.0; }

// The substep masses and concentrations of the junction being mixed, kept
// between steps.
struct SubstepColumns {
    std::vector<double> mass, conc;
};

// A single static pair of columns shared by every junction; each mixing step reassigns them to its
// own substep count.
SubstepColumns& substep_columns() {
    static SubstepColumns columns;
    return columns;
}

std::string name_of(const T_JUNCTION& j) { return std::string(trim_right(j.name)); }
std::string where(const T_JUNCTION& j) { return "junction " + name_of(j); }

// Index problems of one boundary the junction reads.
std::string boundary_problem(std::int32_t b, const T_JUNCTION& jn) {
    // An empty string means no problem. Boundary checks run in list order, and the first problem
    // found is returned.
    if (!is_bc(b)) return where(jn) + " lists boundary index " + format_int(b) + ", which names no boundary";
    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
    // The texts are built only for a problem: the check runs in every step.
    const auto label = [&bc] { return "boundary " + std::string(trim_right(bc.name)); };
    const std::int32_t t = bc.bc_type;
    const std::int32_t n = vars.nof_constituents;
    // Reach and reservoir outflows must name a subdomain upstream, and junction outflows a
    // junction, because the flow and concentration code reads those elements directly.
    if ((reach_outflow_type(t) || reservoir_outflow_type(t)) && (bc.us_is_jnct || !is_sd(bc.us_elem_idx)))
        return label() + " has upstream element index " + format_int(bc.us_elem_idx) + ", which names no subdomain";
    if (junction_outflow_type(t) && (!bc.us_is_jnct || !is_jn(bc.us_elem_idx)))
        return label() + " has upstream element index " + format_int(bc.us_elem_idx) + ", which names no junction";
    if (junction_outflow_type(t) && vars.junction(bc.us_elem_idx).c.size() < n)
        return label() + " reads a junction without concentrations";
    if (bc.c.size() < n) return label() + " has no concentrations";
    if (given_value_type(t) && bc.conc.size() < n) return label() + " has no boundary concentrations";
    // Substep rows, when present, must cover every constituent, since mixing reads c_sub(row, c)
    // for each constituent.
    if (t == kReachLink && bc.c_sub.allocated() && bc.c_sub.extent1() > 0 && bc.c_sub.extent2() < n)
        return label() + " holds substep values of fewer constituents than the model";
    return std::string();
}

// Index problems of an element of the junction's upstream or downstream list.
std::string element_problem(std::int32_t idx, bool is_jnct, bool downstream, const T_JUNCTION& jn) {
    // A zero or negative index marks an element outside the network and is accepted, except for a
    // downstream junction.
    if (idx <= 0) {
        if (is_jnct && downstream)
            return where(jn) + " lists junction index " + format_int(idx) + ", which names no junction";
        return std::string();
    }
    if (is_jnct) {
        if (!is_jn(idx)) return where(jn) + " lists junction index " + format_int(idx) + ", which names no junction";
        if (vars.junction(idx).c.size() < vars.nof_constituents)
            return where(jn) + " lists a junction without concentrations";
        return std::string();
    }
    if (!is_sd(idx)) return where(jn) + " lists subdomain index " + format_int(idx) + ", which names no subdomain";
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(idx);
    const auto label = [&s] { return "subdomain " + std::string(trim_right(s.name)); };
    if (s.hydro_old == nullptr || s.hydro_new == nullptr || s.hydro_host_1 == nullptr || s.hydro_host_2 == nullptr)
        return label() + " has no hydro records";
    if (s.sd_type == 1) {
        // A reach feeds the junction through its last face and takes water through face nof_faces
        // - 1, the faces the step reads.
        const std::int32_t face = downstream ? s.nof_faces - 1 : s.nof_faces;
        if (face < 1 || face > s.hydro_old->flow.size() || face > s.hydro_new->flow.size())
            return label() + " has no face " + format_int(face);
        // A downstream reach needs row 1 of c_new, and a downstream reservoir needs every active
        // layer in area and c_new, because reverse flow reads them.
        if (downstream && (s.c_new.extent1() < 1 || s.c_new.extent2() < vars.nof_constituents))
            return label() + " has no concentrations";
    } else if (downstream) {
        const std::int32_t layers = std::max(s.hydro_host_2->nof_active_layers, 0);
        if (layers > s.hydro_host_1->area.size() || layers > s.c_new.extent1() ||
            (layers > 0 && s.c_new.extent2() < vars.nof_constituents))
            return label() + " has fewer layers than it marks active";
    }
    return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared procedures

double reach_face_flow(std::int32_t sd_idx, std::int32_t face) {
    if (!is_sd(sd_idx)) return 0.0;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    if (s.hydro_old == nullptr || s.hydro_new == nullptr) return 0.0;
    if (face < 1 || face > s.hydro_old->flow.size() || face > s.hydro_new->flow.size()) return 0.0;
    // Combines the old and new face flows through hydro_step_value; any missing record or face
    // gives 0.
    return hydro_step_value(s.hydro_old->flow(face), s.hydro_new->flow(face));
}

double reservoir_junction_flow(std::int32_t sd_idx, std::int32_t junction_idx) {
    if (!is_sd(sd_idx) || !is_jn(junction_idx)) return 0.0;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const T_JUNCTION& jn = vars.junction(junction_idx);
    if (s.hydro_old == nullptr || s.hydro_new == nullptr) return 0.0;
    const Array1<double>& a = s.hydro_old->res_boundary_flows;
    const Array1<double>& b = s.hydro_new->res_boundary_flows;
    // Sums the reservoir's boundary-face flows whose boundary index is also listed by the
    // junction. A boundary listed twice is counted twice.
    const std::int32_t faces = used(s.nof_boundary_faces, s.bc_idx.size());
    const std::int32_t listed = used(jn.nof_bcs, jn.bc_idx.size());
    double sum = 0.0;
    for (std::int32_t k = 1; k <= faces; ++k) {
        // Faces past either flow list end the sum.
        if (k > a.size() || k > b.size()) break;
        for (std::int32_t i = 1; i <= listed; ++i)
            if (s.bc_idx(k) == jn.bc_idx(i)) sum += hydro_step_value(a(k), b(k));
    }
    return sum;
}

double boundary_flow(std::int32_t bc_idx) {
    return is_bc(bc_idx) ? boundary_step_flow(vars.boundary_condition(bc_idx)) : 0.0;
}

double junction_boundary_flow(std::int32_t bc_idx, std::int32_t junction_idx) {
    if (!is_bc(bc_idx)) return 0.0;
    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(bc_idx);
    const std::int32_t t = bc.bc_type;
    if (reach_outflow_type(t))
        return !bc.us_is_jnct && is_sd(bc.us_elem_idx)
                   ? reach_face_flow(bc.us_elem_idx, vars.wq_subdomain(bc.us_elem_idx).nof_faces)
                   : 0.0;
    // Reservoir outflows count only the faces shared with this junction, so one reservoir can feed
    // several junctions separately.
    if (reservoir_outflow_type(t)) return bc.us_is_jnct ? 0.0 : reservoir_junction_flow(bc.us_elem_idx, junction_idx);
    if (t == 9 || t == 12 || t == 13) return boundary_flow(bc_idx);
    if (t == kDiversion) {
        const double q = boundary_flow(bc_idx);
        // A diversion is negated when it ends at this junction.
        return bc.ds_elem_idx == junction_idx ? -q : q;
    }
    if (junction_outflow_type(t))
        return bc.us_is_jnct && is_jn(bc.us_elem_idx) ? vars.junction(bc.us_elem_idx).jnct_flow : 0.0;
    return 0.0;
}

void boundary_concentration(std::int32_t bc_idx, std::int32_t junction_idx, std::int32_t c, double& flow_sum,
                            double& concentration) {
    // concentration is 0 on every path that does not set it.
    concentration = 0.0;
    if (!is_bc(bc_idx)) return;
    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(bc_idx);
    const std::int32_t t = bc.bc_type;
    if (given_value_type(t)) {
        const double d = boundary_flow(bc_idx);
        // A negative given flow contributes neither concentration nor a flow_sum change.
        if (d < 0.0 || c < 1 || c > bc.conc.size()) return;
        if (bc.conc(c).is_ambient) {
            // An ambient boundary removes its flow from flow_sum with concentration 0. When the
            // caller later adds the same positive flow, the two cancel. With flows 2 (ambient) and
            // 3 at 10, flow_sum ends at 3 and the mix is 10.
            flow_sum -= d;
            return;
        }
        concentration = data_step_value(bc.conc(c));
    } else if (reach_outflow_type(t) || reservoir_outflow_type(t)) {
        concentration = array_at(bc.c, c);
    } else if (t == kDiversion) {
        // Only a diversion entering this junction carries a concentration, taken from the junction
        // that lists it.
        if (bc.ds_elem_idx != junction_idx) return;
        // The quality of the junction the diversion leaves; none when no junction lists it.
        const std::int32_t source = find_jnct_of_bc(bc_idx);
        if (is_jn(source)) concentration = array_at(vars.junction(source).c, c);
    } else if (junction_outflow_type(t)) {
        if (bc.us_is_jnct && is_jn(bc.us_elem_idx)) concentration = array_at(vars.junction(bc.us_elem_idx).c, c);
    }
}

void remap_substep_values(const Array2<double>& c_sub, std::int32_t c, std::int32_t n, double* out) {
    // out is filled with n values, zero when c_sub has no rows or the constituent is outside it.
    if (n <= 0) return;
    std::fill(out, out + n, 0.0);
    const std::int32_t m = c_sub.allocated() ? c_sub.extent1() : 0;
    if (m <= 0 || c < 1 || c > c_sub.extent2()) return;
    // Equal counts copy rows straight through; otherwise each part is an overlap-weighted mean of
    // rows.
    if (m == n) {
        for (std::int32_t s = 1; s <= n; ++s) out[s - 1] = c_sub(s, c);
        return;
    }
    // Part i spans [(i - 1) m, i m] and row r spans [(r - 1) n, r n] in units of
    // 1 / (n m): the overlaps are whole numbers, so each weight is one exact
    // quotient (a single row gives weight 1 exactly).
    const std::int64_t nn = n, mm = m;
    for (std::int64_t i = 1; i <= nn; ++i) {
        // first and last bound the rows that overlap part i. With n = 2 and m = 3, part 1 weights
        // rows 1 and 2 by 2/3 and 1/3, and part 2 weights rows 2 and 3 by 1/3 and 2/3.
        const std::int64_t first = ((i - 1) * mm) / nn + 1;
        const std::int64_t last = std::min((i * mm + nn - 1) / nn, mm);
        double sum = 0.0;
        for (std::int64_t r = first; r <= last; ++r) {
            const std::int64_t overlap = std::min(i * mm, r * nn) - std::max((i - 1) * mm, (r - 1) * nn);
            if (overlap > 0)
                sum += static_cast<double>(overlap) / static_cast<double>(mm) * c_sub(static_cast<std::int32_t>(r), c);
        }
        out[i - 1] = sum;
    }
}

void boundary_substep_concentrations(std::int32_t bc_idx, std::int32_t c, std::int32_t n, double* out) {
    if (n <= 0) return;
    if (!is_bc(bc_idx)) {
        std::fill(out, out + n, 0.0);
        return;
    }
    remap_substep_values(vars.boundary_condition(bc_idx).c_sub, c, n, out);
}

void junction_injection_load(std::int32_t junction_idx, std::int32_t c, double& load) {
    load = 0.0;
    if (!is_jn(junction_idx)) return;
    const T_JUNCTION& jn = vars.junction(junction_idx);
    const std::int32_t injections = used(jn.nof_mass_injections_jn, jn.mass_injection_idx.size());
    // Every constituent entry of every listed injection that matches c adds injection_load_value.
    // Bad injection indices are skipped.
    for (std::int32_t i = 1; i <= injections; ++i) {
        const std::int32_t m = jn.mass_injection_idx(i);
        if (m < 1 || m > vars.mass_injection.size()) continue;
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        const std::int32_t n = std::min({std::max(mi.nof_constituents_mi, 0), mi.cidx.size(), mi.conc.size()});
        for (std::int32_t k = 1; k <= n; ++k)
            if (mi.cidx(k) == c) load += injection_load_value(m, k);
    }
}

std::string junction_index_problem(std::int32_t junction_idx) {
    // Checks the junction's own lists and counts first, then its boundaries, local boundaries,
    // upstream elements, downstream elements and injections, and returns the first problem. The
    // later step code indexes these lists without further checks.
    if (!is_jn(junction_idx)) return "junction index " + format_int(junction_idx) + " names no junction";
    const T_JUNCTION& jn = vars.junction(junction_idx);
    const std::int32_t n = vars.nof_constituents;
    if (vars.wq_constituent.size() < n || vars.total_influx.size() < n || vars.total_outflux.size() < n)
        return "the constituent tables are shorter than the constituent count";
    if (jn.c.size() < n || jn.hold_c.size() < n) return where(jn) + " has no concentrations";
    if (jn.nof_bcs < 0 || jn.nof_bcs > jn.bc_idx.size())
        return where(jn) + " has a boundary count its list does not hold";
    if (jn.nof_us < 0 || jn.nof_us > std::min(jn.us_sd_idx.size(), jn.us_is_jnct.size()) || jn.nof_ds < 0 ||
        jn.nof_ds > std::min(jn.ds_sd_idx.size(), jn.ds_is_jnct.size()) || jn.nof_local < 0 ||
        jn.nof_local > jn.local_bc_idx.size())
        return where(jn) + " has element counts its lists do not hold";
    for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
        const std::string p = boundary_problem(jn.bc_idx(k), jn);
        if (!p.empty()) return p;
    }
    for (std::int32_t k = 1; k <= jn.nof_local; ++k) {
        const std::string p = boundary_problem(jn.local_bc_idx(k), jn);
        if (!p.empty()) return p;
    }
    for (std::int32_t k = 1; k <= jn.nof_us; ++k) {
        const std::string p = element_problem(jn.us_sd_idx(k), jn.us_is_jnct(k) != 0, false, jn);
        if (!p.empty()) return p;
    }
    for (std::int32_t k = 1; k <= jn.nof_ds; ++k) {
        const std::string p = element_problem(jn.ds_sd_idx(k), jn.ds_is_jnct(k) != 0, true, jn);
        if (!p.empty()) return p;
    }
    if (jn.nof_mass_injections_jn > jn.mass_injection_idx.size())
        return where(jn) + " has an injection count its list does not hold";
    for (std::int32_t i = 1; i <= std::max(jn.nof_mass_injections_jn, 0); ++i) {
        const std::int32_t m = jn.mass_injection_idx(i);
        if (m < 1 || m > vars.mass_injection.size())
            return where(jn) + " lists injection index " + format_int(m) + ", which names no injection";
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        if (mi.nof_constituents_mi > std::min(mi.cidx.size(), mi.conc.size()))
            return where(jn) + " has an injection whose constituent count its lists do not hold";
    }
    return std::string();
}

// ---------------------------------------------------------------------------
// The junction step

void release_junction_work() {
    SubstepColumns& columns = substep_columns();
    // Swapping with empty vectors gives back their capacity, which clear() would keep.
    std::vector<double>().swap(columns.mass);
    std::vector<double>().swap(columns.conc);
}

void compute_step_junction(std::int32_t junction_idx, T_RESULT& result) {
    if (!is_jn(junction_idx)) {
        set_result_error(result, "Junction index " + format_int(junction_idx) + " names no junction");
        return;
    }
    T_JUNCTION& jn = vars.junction(junction_idx);
    set_result_context_named(result, "Computing junction ", trim_right(jn.name));
    const std::string problem = junction_index_problem(junction_idx);
    // A failed check only logs and returns; no error is set on result here.
    if (!problem.empty()) {
        write_log_text2("Error: ", problem);
        return;
    }
    const std::int32_t J = junction_idx;
    const std::int32_t nc = vars.nof_constituents;

    // Inflow from the upstream elements.
    double q_in = 0.0;
    for (std::int32_t k = 1; k <= jn.nof_us; ++k) {
        const std::int32_t e = jn.us_sd_idx(k);
        if (e <= 0) continue;
        // An upstream junction contributes its stored jnct_flow, a reach its last face, and a
        // reservoir its faces listed by this junction.
        if (jn.us_is_jnct(k) != 0)
            q_in += vars.junction(e).jnct_flow;
        else if (vars.wq_subdomain(e).sd_type == 1)
            q_in += reach_face_flow(e, vars.wq_subdomain(e).nof_faces);
        else
            q_in += reservoir_junction_flow(e, J);
    }
    // Local boundaries; a diversion leaving the junction is an outflow.
    double q_out = 0.0;
    for (std::int32_t k = 1; k <= jn.nof_local; ++k) {
        const std::int32_t b = jn.local_bc_idx(k);
        const double q = junction_boundary_flow(b, J);
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        // A local diversion leaving this junction is subtracted from q_out and from the outflux
        // volume, so a negative diversion flow adds to both. Every other local boundary counts as
        // inflow.
        if (bc.bc_type == kDiversion && bc.ds_elem_idx != J) {
            q_out -= q;
            vars.total_outflux_volume -= q * vars.wq_dt;
        } else {
            q_in += q;
            vars.total_influx_volume += q * vars.wq_dt;
        }
    }
    // Outflow to the downstream elements.
    for (std::int32_t k = 1; k <= jn.nof_ds; ++k) {
        const std::int32_t e = jn.ds_sd_idx(k);
        if (jn.ds_is_jnct(k) != 0) {
            // A downstream junction takes whatever balances: q_out becomes q_in less what q_out
            // held.
            q_out = q_in - q_out;
        } else if (e <= 0) {
            // An out-of-network outflow takes the flow of the first listed boundary whose
            // downstream index is negative, and no other.
            for (std::int32_t i = 1; i <= jn.nof_bcs; ++i) {
                const std::int32_t b = jn.bc_idx(i);
                if (vars.boundary_condition(b).ds_elem_idx >= 0) continue;
                const double q = boundary_flow(b);
                q_out += q;
                vars.total_outflux_volume += q * vars.wq_dt;
                break;
            }
        } else if (vars.wq_subdomain(e).sd_type == 1) {
            q_out += reach_face_flow(e, vars.wq_subdomain(e).nof_faces - 1);
        } else {
            q_out += reservoir_junction_flow(e, J);
        }
    }

    // A mismatch above 0.1 fails the step with one message, written to both the log and result.
    if (std::fabs(q_in - q_out) > 0.1) {
        const std::string text =
            fixed_text("Junction inflows do not match junction outflow at junction: " + name_of(jn) +
                           " Junction inflow: " + format_real(q_in, 3) + " Junction outflow: " + format_real(q_out, 3),
                       kLongTextLength);
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    // jnct_flow is stored before the dry and reverse-flow exits, so a downstream junction reads it
    // whichever path follows.
    jn.jnct_flow = q_out;

    // A throughflow below 0.1 marks every constituent dry.
    if (std::fabs(q_in) < 0.1) {
        for (std::int32_t j = 1; j <= nc; ++j) jn.c(j) = kDryMarker;
        set_result_success(result);
        return;
    }

    // Reverse flow: the quality of the element that flows back.
    if (q_out > q_in && jn.nof_ds >= 1) {
        for (std::int32_t k = 1; k <= jn.nof_ds; ++k) {
            const std::int32_t e = jn.ds_sd_idx(k);
            if (e <= 0) {
                for (std::int32_t j = 1; j <= nc; ++j) jn.c(j) = kDryMarker;
                set_result_success(result);
                return;
            }
            if (jn.ds_is_jnct(k) != 0) {
                for (std::int32_t j = 1; j <= nc; ++j) jn.c(j) = vars.junction(e).c(j);
                continue;
            }
            const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(e);
            if (s.sd_type == 1) {
                if (!(reach_face_flow(e, s.nof_faces - 1) < 0.0)) continue;
                // A reach flowing back passes on its first cell's concentrations.
                for (std::int32_t j = 1; j <= nc; ++j) jn.c(j) = s.c_new(1, j);
                set_result_success(result);
                return;
            }
            if (!(reservoir_junction_flow(e, J) < 0.0)) continue;
            const std::int32_t layers = std::max(s.hydro_host_2->nof_active_layers, 0);
            const Array1<double>& area = s.hydro_host_1->area;
            double area_sum = 0.0;
            // A reservoir flowing back passes on the area-weighted mean over its active layers, or
            // dry when their area totals 0.
            for (std::int32_t l = 1; l <= layers; ++l) area_sum += area(l);
            for (std::int32_t j = 1; j <= nc; ++j) {
                if (area_sum == 0.0) {
                    jn.c(j) = kDryMarker;
                    continue;
                }
                double mass = 0.0;
                for (std::int32_t l = 1; l <= layers; ++l) mass += s.c_new(l, j) * area(l);
                jn.c(j) = mass / area_sum;
            }
            set_result_success(result);
            return;
        }
    }

    // Complete mixing.
    std::int32_t nsub = 1;
    // The substep count is the largest row count among reach-link boundaries, at least 1.
    for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(jn.bc_idx(k));
        if (bc.bc_type == kReachLink && bc.c_sub.allocated()) nsub = std::max(nsub, bc.c_sub.extent1());
    }
    // A failed allocation returns without setting result.
    if (!allocate_array_real_2d(jn.c_sub, nsub, nc, "junction(ijnct) % c_sub")) return;
    std::vector<double>& sub_mass = substep_columns().mass;
    std::vector<double>& sub_conc = substep_columns().conc;
    sub_mass.assign(static_cast<std::size_t>(nsub), 0.0);
    sub_conc.assign(static_cast<std::size_t>(nsub), 0.0);
    for (std::int32_t j = 1; j <= nc; ++j) {
        if (!vars.wq_constituent(j).flag_1) continue;
        double mass = 0.0, flow_sum = 0.0;
        std::fill(sub_mass.begin(), sub_mass.end(), 0.0);
        for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
            const std::int32_t b = jn.bc_idx(k);
            const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
            const double q = junction_boundary_flow(b, J);
            double conc = 0.0;
            boundary_concentration(b, J, j, flow_sum, conc);
            // The heat source raises the temperature of every listed boundary before the flow
            // test.
            if (j == vars.temperature_cidx) conc += bc.heat_source;
            // Boundaries without positive flow add no mass, though any ambient flow_sum
            // subtraction above has already happened.
            if (!(q > 0.0)) continue;
            mass += q * conc;
            flow_sum += q;
            // A reach link adds its remapped substep profile; other boundaries add the same
            // concentration to every substep.
            if (bc.bc_type == kReachLink) {
                boundary_substep_concentrations(b, j, nsub, sub_conc.data());
                for (std::int32_t s = 1; s <= nsub; ++s) sub_mass[s - 1] += sub_conc[s - 1] * q;
            } else {
                for (std::int32_t s = 1; s <= nsub; ++s) sub_mass[s - 1] += q * conc;
            }
        }
        double load = 0.0;
        junction_injection_load(J, j, load);
        if (flow_sum > 0.1) {
            // Injection load enters the main value only, and negatives are cut to 0. Flows 2 at 10
            // and 3 at 20 with load 5 give (20 + 60 + 5) / 5 = 17.
            jn.c(j) = std::max(mass + load, 0.0) / flow_sum;
            for (std::int32_t s = 1; s <= nsub; ++s) jn.c_sub(s, j) = sub_mass[s - 1] / flow_sum;
        } else {
            jn.c(j) = 0.0;
            for (std::int32_t s = 1; s <= nsub; ++s) jn.c_sub(s, j) = 0.0;
        }
        // hold_c keeps this step's mixed value, dry cases excepted.
        jn.hold_c(j) = jn.c(j);
    }

    // Diversions leaving the junction carry its quality.
    for (std::int32_t j = 1; j <= nc; ++j) {
        if (!vars.wq_constituent(j).flag_1) continue;
        for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
            T_BOUNDARY_CONDITION& bc = vars.boundary_condition(jn.bc_idx(k));
            // Each diversion leaving the junction takes the mixed quality, which the accounting
            // below and the next steps read.
            if (bc.bc_type == kDiversion && bc.ds_elem_idx != J) bc.c(j) = jn.c(j);
        }
    }

    // System accounting.
    for (std::int32_t j = 1; j <= nc; ++j) {
        if (!vars.wq_constituent(j).flag_1) continue;
        double mass_in = 0.0, mass_out = 0.0;
        for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
            const std::int32_t b = jn.bc_idx(k);
            const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
            const double q = junction_boundary_flow(b, J);
            double scratch = 0.0, conc = 0.0;
            boundary_concentration(b, J, j, scratch, conc);
            const std::int32_t t = bc.bc_type;
            // Types 3, 4 and 19 count as mass out. Given flows count as in or out by the sign of
            // flow times concentration.
            if (t == 3 || t == 4 || t == 19) {
                mass_out += q * conc;
            } else if (t == 9 || t == 12 || t == 13) {
                if (q * conc > 0.0)
                    mass_in += q * conc;
                else
                    mass_out += q * conc;
            } else if (t == kDiversion && bc.ds_elem_idx < 0) {
                // Water diverted out of the network (a negative flow) leaves
                // with the junction's quality, given to the diversion above;
                // its boundary concentration seen from here is 0, the value
                // at which a positive flow enters the mix.
                mass_out -= q * (q < 0.0 ? array_at(bc.c, j) : conc);
            }
        }
        // Masses are turned into step totals with wq_dt, only for constituents with flag_1 set.
        vars.total_influx(j) += mass_in * vars.wq_dt;
        vars.total_outflux(j) += mass_out * vars.wq_dt;
    }
    set_result_success(result);
}

}  // namespace limnova
