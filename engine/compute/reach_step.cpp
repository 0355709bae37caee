#include "reach_step.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/junction_mixing.h"
#include "compute/reach_kinetics.h"
#include "compute/reach_volumes.h"
#include "foundation/allocation.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

constexpr std::int32_t kDryConstituentId = 118;
constexpr double kDryConstituentValue = 0.001;
constexpr double kWetVolume = 0.1;
constexpr double kCountedFlow = 1.0;
constexpr std::int32_t kManySubsteps = 100;

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

// The half-open block [begin, end) of n items that thread t of nt takes.
std::pair<std::int32_t, std::int32_t> block_of(std::int32_t n, int t, int nt) {
    return {static_cast<std::int32_t>(static_cast<std::int64_t>(n) * t / nt),
            static_cast<std::int32_t>(static_cast<std::int64_t>(n) * (t + 1) / nt)};
}

bool is_bc(std::int32_t b) { return b >= 1 && b <= vars.boundary_condition.size(); }
bool is_jn(std::int32_t j) { return j >= 1 && j <= vars.junction.size(); }

double step_of(const Array1<double> T_HYDRO::*member, const T_WQ_SUBDOMAIN& s, std::int32_t f) {
    const Array1<double>& a = s.hydro_old->*member;
    const Array1<double>& b = s.hydro_new->*member;
    if (f < 1 || f > a.size() || f > b.size()) return 0.0;
    return hydro_step_value(a(f), b(f));
}

bool has_working_levels(std::int32_t sd) {
    return sd >= 1 && sd <= vars.wq_subdomain.size() && vars.wq_subdomain(sd).hydro_old != nullptr &&
           vars.wq_subdomain(sd).hydro_new != nullptr;
}

// The cell whose c_old a face carries when the flow goes the way `forward`
// says: the upwind side's cell, or the other side's when the upwind side has
// none (a boundary face). 0 when the face touches no cell.
std::int32_t carried_cell(const T_WQ_SUBDOMAIN& s, std::int32_t f, bool forward) {
    const std::int32_t up = s.face_cells(f, forward ? 1 : 2);
    return up != 0 ? up : s.face_cells(f, forward ? 2 : 1);
}

bool outflow_boundary(const T_BOUNDARY_CONDITION& bc, std::int32_t sd) {
    return !bc.us_is_jnct && bc.us_elem_idx == sd;
}

// The first index problem of what the reach step reads beyond the geometry.
std::string reach_step_problem(std::int32_t sd) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (s.sd_type != 1) return "subdomain type " + format_int(s.sd_type) + " is not a reach";
    std::string p = reach_geometry_problem(sd);
    if (p.empty()) p = reach_hydro_problem(s, s.hydro_old, "hydro_old");
    if (p.empty()) p = reach_hydro_problem(s, s.hydro_new, "hydro_new");
    if (!p.empty()) return p;
    const std::int32_t nc = s.nof_cells, ncon = vars.nof_constituents;
    if (ncon < 0 || vars.wq_constituent.size() < ncon || vars.total_influx.size() < ncon ||
        vars.total_outflux.size() < ncon)
        return "the constituent tables are shorter than the constituent count";
    if (nc > 0 && ncon > 0 &&
        (s.c_old.extent1() < nc || s.c_old.extent2() < ncon || s.c_new.extent1() < nc || s.c_new.extent2() < ncon))
        return "the concentration arrays are smaller than the cells and constituents";
    for (std::int32_t k = 1; k <= s.nof_boundary_faces; ++k) {
        const std::int32_t b = s.bc_idx(k);
        if (!is_bc(b)) return "boundary face " + format_int(k) + " names boundary index " + format_int(b);
        if (outflow_boundary(vars.boundary_condition(b), sd) && vars.boundary_condition(b).c.size() < ncon)
            return "outflow boundary " + std::string(trim_right(vars.boundary_condition(b).name)) +
                   " has no concentrations";
    }
    if (s.upstream_jnct_idx.size() < 1 || !is_jn(s.upstream_jnct_idx(1))) return "the reach has no upstream junction";
    const T_JUNCTION& jn = vars.junction(s.upstream_jnct_idx(1));
    if (jn.c.size() < ncon) return "the upstream junction has no concentrations";
    if (jn.ambient_to_receiving) {
        if (jn.nof_bcs < 0 || jn.nof_bcs > jn.bc_idx.size()) return "the upstream junction's boundary list is short";
        for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
            const std::int32_t b = jn.bc_idx(k);
            if (!is_bc(b) || vars.boundary_condition(b).conc.size() < ncon)
                return "the upstream junction lists boundary index " + format_int(b) + " without concentrations";
        }
    }
    if (s.nof_mass_injections_sd > s.mass_injection_idx.size()) return "the injection list is shorter than its count";
    for (std::int32_t i = 1; i <= s.nof_mass_injections_sd; ++i) {
        const std::int32_t m = s.mass_injection_idx(i);
        if (m < 1 || m > vars.mass_injection.size()) return "injection index " + format_int(m) + " names no injection";
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        if (mi.nof_constituents_mi > std::min(mi.cidx.size(), mi.conc.size()))
            return "an injection's constituent lists are shorter than its count";
        for (std::int32_t k = 1; k <= mi.nof_constituents_mi; ++k)
            if (mi.cidx(k) < 1 || mi.cidx(k) > ncon)
                return "an injection names constituent index " + format_int(mi.cidx(k));
        if (!mi.distributed && (mi.cell < 1 || mi.cell > nc) && mi.nof_constituents_mi > 0)
            return "an injection names cell " + format_int(mi.cell) + " of " + format_int(nc);
    }
    return std::string();
}

void log_nonfinite(std::int32_t sd, std::int32_t c, std::int32_t cell) {
    try {
        write_log_text("Warning: Concentration is NaN");
        write_log_text_int_text_int_text_int("SD idx: ", sd, " WQ Constit idx: ", c, " Cell idx: ", cell);
    } catch (...) {
        // A warning that cannot be written is dropped; the value is stored all the same.
    }
}

// The working data of one reach step, sized once per call.
class ReachTransport {
public:
    ReachTransport(std::int32_t sd, std::int32_t nsub, const std::vector<double>& flow, std::vector<double>& volumes,
                   const ReachCellFaces& lists)
        : sd_(sd),
          s_(vars.wq_subdomain(sd)),
          nsub_(nsub),
          dt_(vars.wq_dt / nsub),
          q_(flow),
          lists_(lists),
          v_(volumes) {}

    // Sets up the arrays; false (with a log line) when memory runs out.
    bool prepare();
    void run();

private:
    void boundary_masses(std::int32_t substep);
    void substep_region(int threads);
    void face_masses(std::int32_t begin, std::int32_t end);
    void cell_updates(std::int32_t begin, std::int32_t end);
    double* flux(std::size_t t) { return flux_.get() + t * at(s_.nof_faces); }
    double inflow_concentration(std::size_t t, std::int32_t substep) const {
        return cin_[t * at(nsub_) + at(substep - 1)];
    }

    std::int32_t sd_;
    T_WQ_SUBDOMAIN& s_;
    std::int32_t nsub_;
    double dt_;
    const std::vector<double>& q_;  // step flow by face (index 0 unused)
    const ReachCellFaces& lists_;
    std::vector<double>& v_;        // start-of-substep volumes by cell (from 0)
    std::vector<double> vn_;        // end-of-substep volumes
    std::vector<double> net_flow_;  // sum of the signed face flows of each cell
    std::vector<std::int32_t> transported_, carried_;
    // Internal faces (from 0): the cell whose value the face carries, the
    // direction, the advective and dispersive factors, whether the
    // second-order stencil exists, and the correction factor of the substep.
    std::vector<std::int32_t> upwind_;
    std::vector<unsigned char> forward_, stencil_;
    std::vector<double> advect_, disperse_, correct_;
    std::unique_ptr<double[]> flux_;
    std::vector<double> cin_;
    std::vector<std::int32_t> outflow_faces_;
    std::int32_t junction_ = 0;
    // The usual layout of a reach, which the loops take without index lists:
    // every internal face i (from 0) carries cell i downstream; every cell k
    // has its upstream face (k - 1, the inflow face for the first cell) and
    // then its downstream face (k, the outflow face for the last cell).
    bool forward_chain_ = false;
    bool chain_cells_ = false;
};

bool ReachTransport::prepare() {
    try {
        const std::int32_t nc = s_.nof_cells, ni = s_.nof_internal_faces, ncon = vars.nof_constituents;
        for (std::int32_t j = 1; j <= ncon; ++j) (vars.wq_constituent(j).flag_1 ? transported_ : carried_).push_back(j);
        vn_.assign(at(nc), 0.0);
        net_flow_.assign(at(nc), 0.0);
        for (std::int32_t k = 1; k <= nc; ++k) {
            double sum = 0.0;
            for (std::int32_t i = lists_.start[at(k - 1)]; i < lists_.start[at(k)]; ++i)
                sum += lists_.sign[at(i)] * q_[at(lists_.face[at(i)])];
            net_flow_[at(k - 1)] = sum;
        }
        upwind_.resize(at(ni));
        forward_.resize(at(ni));
        stencil_.resize(at(ni));
        advect_.resize(at(ni));
        disperse_.resize(at(ni));
        correct_.resize(at(ni));
        const T_HYDRO& old = *s_.hydro_old;
        const bool second_order = vars.solution_order == 2;
        for (std::int32_t f = 1; f <= ni; ++f) {
            const auto i = at(f - 1);
            const bool fwd = step_of(&T_HYDRO::velocity, s_, f) >= 0.0;
            forward_[i] = fwd;
            upwind_[i] = carried_cell(s_, f, fwd) - 1;
            stencil_[i] = second_order && (fwd ? f > 1 : f + 2 <= nc);
            advect_[i] = q_[at(f)] * dt_;
            const double h = 0.5 * (s_.length(f) + s_.length(f + 1));
            disperse_[i] = h > 0.0 ? old.dispersion(f) * dt_ * old.area(f) / h : 0.0;
        }
        forward_chain_ = true;
        for (std::int32_t i = 0; i < ni && forward_chain_; ++i) forward_chain_ = forward_[at(i)] && upwind_[at(i)] == i;
        chain_cells_ = nc >= 2 && s_.nof_boundary_faces >= 2;
        for (std::int32_t k = 0; k < nc && chain_cells_; ++k) {
            const std::int32_t first = lists_.start[at(k)];
            const std::int32_t up = k == 0 ? ni : k - 1, down = k == nc - 1 ? ni + 1 : k;
            chain_cells_ = lists_.start[at(k + 1)] - first == 2 && lists_.face[at(first)] - 1 == up &&
                           lists_.sign[at(first)] == 1.0 && lists_.face[at(first + 1)] - 1 == down &&
                           lists_.sign[at(first + 1)] == -1.0;
        }
        flux_.reset(new double[transported_.size() * at(s_.nof_faces)]);
        junction_ = s_.upstream_jnct_idx(1);
        cin_.assign(transported_.size() * at(nsub_), 0.0);
        for (std::size_t t = 0; t < transported_.size(); ++t)
            junction_substep_concentrations(junction_, transported_[t], nsub_, cin_.data() + t * at(nsub_));
        for (std::int32_t k = 1; k <= s_.nof_boundary_faces; ++k)
            if (outflow_boundary(vars.boundary_condition(s_.bc_idx(k)), sd_)) outflow_faces_.push_back(k);
        return true;
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reach ", trim_right(s_.name));
        return false;
    }
}

// Masses across the boundary faces (serial: a few faces).
void ReachTransport::boundary_masses(std::int32_t substep) {
    const std::int32_t ni = s_.nof_internal_faces, nb = s_.nof_boundary_faces;
    const T_JUNCTION& jn = vars.junction(junction_);
    for (std::size_t t = 0; t < transported_.size(); ++t) {
        const std::int32_t j = transported_[t];
        double* F = flux(t);
        for (std::int32_t f = ni + 1; f <= ni + nb; ++f) F[f - 1] = 0.0;
        if (nb >= 1) {
            const std::int32_t fi = ni + 1;
            const double q = q_[at(fi)];
            const double cin = inflow_concentration(t, substep);
            if (step_of(&T_HYDRO::velocity, s_, fi) < 0.0) {
                // Water leaving through the inflow face carries the first cell's quality.
                F[fi - 1] = q * dt_ * upwind_face_value(sd_, fi, j);
            } else if (!jn.ambient_to_receiving) {
                F[fi - 1] = dt_ * q * cin;
            } else {
                double mass = 0.0;
                bool receiving_reversed = false;
                for (std::int32_t k = 1; k <= jn.nof_bcs; ++k) {
                    const std::int32_t b = jn.bc_idx(k);
                    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
                    const double qb = junction_boundary_flow(b, junction_);
                    double cb = 0.0;
                    if (!bc.conc(j).is_ambient) {
                        double scratch = 0.0;
                        boundary_concentration(b, junction_, j, scratch, cb);
                        if (j == vars.temperature_cidx) cb += bc.heat_source;
                    } else if (bc.conc(j).ambient_option == 1) {
                        cb = cin;
                    } else {
                        cb = s_.c_old(1, j);
                        receiving_reversed = receiving_reversed || qb < 0.0;
                    }
                    mass += dt_ * qb * cb;
                }
                F[fi - 1] = receiving_reversed ? dt_ * q * cin : mass;
            }
        }
        for (const std::int32_t k : outflow_faces_) {
            const std::int32_t f = ni + k;
            T_BOUNDARY_CONDITION& bc = vars.boundary_condition(s_.bc_idx(k));
            const double cu = upwind_face_value(sd_, f, j);
            F[f - 1] = q_[at(f)] * dt_ * cu;
            bc.c(j) += cu;
            bc.c_sub(substep, j) = cu;
        }
    }
}

// Masses across internal faces begin..end - 1 (from 0), every transported constituent.
void ReachTransport::face_masses(std::int32_t begin, std::int32_t end) {
    if (begin >= end) return;
    const bool second_order = vars.solution_order == 2;
    if (second_order) {
        for (std::int32_t i = begin; i < end; ++i) {
            if (!stencil_[at(i)]) continue;
            // The upwind cell's volume at the start of the substep, however
            // little water it holds; only a factor that is not a finite number
            // (an empty cell) leaves the face with the first-order flux.
            const std::int32_t up = forward_[at(i)] ? i : i + 1;
            const double vol = v_[at(up)];
            const double q = q_[at(i + 1)];
            const double factor = 0.5 * dt_ * q * (1.0 - std::fabs(q) * dt_ / vol);
            correct_[at(i)] = std::isfinite(factor) ? factor : 0.0;
        }
    }
    const double* __restrict a = advect_.data();
    const double* __restrict dm = disperse_.data();
    const double* __restrict corr = correct_.data();
    const unsigned char* __restrict stencil = stencil_.data();
    for (std::size_t t = 0; t < transported_.size(); ++t) {
        const double* __restrict C = &s_.c_old(1, transported_[t]);
        double* __restrict F = flux(t);
        if (forward_chain_ && !second_order) {
#pragma omp simd
            for (std::int32_t i = begin; i < end; ++i) F[i] = a[i] * C[i] - dm[i] * (C[i + 1] - C[i]);
            continue;
        }
        if (forward_chain_) {
            // Face 1 never has the upstream cell its correction needs.
            std::int32_t i = begin;
            for (; i < end && i < 1; ++i) F[i] = a[i] * C[i] - dm[i] * (C[i + 1] - C[i]);
#pragma omp simd
            for (std::int32_t k = i; k < end; ++k) {
                double m = a[k] * C[k];
                const double d = C[k + 1] - C[k];
                const double r = (C[k] - C[k - 1]) * d / (d * d + 1e-6);
                const double limited = r > 0.0 ? (std::fabs(r) + r) / (1.0 + r) : 0.0;
                const double with_correction = m + corr[k] * d * limited;
                m = stencil[k] && corr[k] != 0.0 ? with_correction : m;
                F[k] = m - dm[k] * (C[k + 1] - C[k]);
            }
            continue;
        }
        for (std::int32_t i = begin; i < end; ++i) {
            double m = a[i] * C[upwind_[at(i)]];
            if (second_order && stencil[i] && corr[i] != 0.0) {
                double d, r;
                if (forward_[at(i)]) {
                    d = C[i + 1] - C[i];
                    r = (C[i] - C[i - 1]) * d / (d * d + 1e-6);
                } else {
                    d = C[i] - C[i + 1];
                    r = (C[i + 1] - C[i + 2]) * d / (d * d + 1e-6);
                }
                m += corr[i] * d * flux_limiter(r);
            }
            F[i] = m - dm[i] * (C[i + 1] - C[i]);
        }
    }
}

// End-of-substep volumes and concentrations of cells begin..end - 1 (from 0).
void ReachTransport::cell_updates(std::int32_t begin, std::int32_t end) {
    if (begin >= end) return;
    double* __restrict vn = vn_.data();
    const double* __restrict v = v_.data();
    const double* __restrict net = net_flow_.data();
#pragma omp simd
    for (std::int32_t k = begin; k < end; ++k) vn[k] = v[k] + dt_ * net[k];
    const std::int32_t* start = lists_.start.data();
    const std::int32_t* face = lists_.face.data();
    const double* sign = lists_.sign.data();
    const std::int32_t nc = s_.nof_cells;
    for (std::size_t t = 0; t < transported_.size(); ++t) {
        const std::int32_t j = transported_[t];
        const double* __restrict C = &s_.c_old(1, j);
        double* __restrict out = &s_.c_new(1, j);
        const double* __restrict F = flux(t);
        // The conservative update of one cell through its face list.
        auto update = [&](std::int32_t k) {
            double m = v[k] * C[k];
            for (std::int32_t i = start[k]; i < start[k + 1]; ++i) m += sign[i] * F[face[i] - 1];
            return m / vn[k];
        };
        bool nonfinite = false;
        std::int32_t k = begin;
        if (chain_cells_) {
            // Interior cells: +F(upstream face) and -F(downstream face), the
            // same sums as through the lists.
            const std::int32_t interior_end = std::min(end, nc - 1);
            for (; k < end && k < 1; ++k) {
                const double c = update(k);
                nonfinite = nonfinite || !std::isfinite(c);
                out[k] = c < 0.0 ? 0.0 : c;
            }
            unsigned bad = 0;
#pragma omp simd reduction(| : bad)
            for (std::int32_t i = k; i < interior_end; ++i) {
                double m = v[i] * C[i];
                m += F[i - 1];
                m -= F[i];
                const double c = m / vn[i];
                bad |= (c - c != 0.0) ? 1u : 0u;
                out[i] = c < 0.0 ? 0.0 : c;
            }
            nonfinite = nonfinite || bad != 0;
            k = std::max(k, interior_end);
        }
        for (; k < end; ++k) {
            const double c = update(k);
            nonfinite = nonfinite || !std::isfinite(c);
            out[k] = c < 0.0 ? 0.0 : c;
        }
        if (nonfinite) {
            // Rare: find the cells again (the same arithmetic) and warn.
            for (std::int32_t i = begin; i < end; ++i)
                if (!std::isfinite(update(i))) log_nonfinite(sd_, j, i + 1);
        }
    }
    for (const std::int32_t j : carried_)
        std::copy(&s_.c_old(1, j) + begin, &s_.c_old(1, j) + end, &s_.c_new(1, j) + begin);
}

void ReachTransport::substep_region(int threads) {
    const std::int32_t ni = s_.nof_internal_faces, nc = s_.nof_cells;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        const auto faces = block_of(ni, t, nt);
        face_masses(faces.first, faces.second);
#pragma omp barrier
        const auto cells = block_of(nc, t, nt);
        cell_updates(cells.first, cells.second);
    }
}

void ReachTransport::run() {
    const std::int32_t nc = s_.nof_cells;
    const int threads =
        reach_loop_threads(static_cast<std::int64_t>(nc) * std::max<std::int64_t>(vars.nof_constituents, 1));
    for (std::int32_t substep = 1; substep <= nsub_; ++substep) {
        boundary_masses(substep);
        substep_region(threads);
        reach_mass_injections(sd_, vn_.data(), dt_);
        compute_kinetics_reach(sd_, vn_.data(), dt_, substep);
        // The substep's result is the next one's start.
        std::swap(v_, vn_);
        if (substep < nsub_) std::swap(s_.c_old, s_.c_new);
    }
    for (std::int32_t j = 1; j <= vars.nof_constituents; ++j)
        std::copy(&s_.c_new(1, j), &s_.c_new(1, j) + nc, &s_.c_old(1, j));
}

}  // namespace

double flux_limiter(double r) { return r > 0.0 ? (std::fabs(r) + r) / (1.0 + r) : 0.0; }

void reach_face_dispersion(std::int32_t sd_idx) {
    if (!has_working_levels(sd_idx)) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    Array1<double>& out = s.hydro_old->dispersion;
    const std::int32_t n = std::min({s.nof_internal_faces, out.size(), s.reach_dispersion_coef.size()});
    for (std::int32_t f = 1; f <= n; ++f) {
        const double depth = step_of(&T_HYDRO::depth, s, f);
        const double speed = std::fabs(step_of(&T_HYDRO::velocity, s, f));
        out(f) = s.reach_dispersion_coef(f) * 0.1 * depth * speed;
    }
}

double reach_face_area(std::int32_t sd_idx, std::int32_t face) {
    return has_working_levels(sd_idx) ? step_of(&T_HYDRO::area, vars.wq_subdomain(sd_idx), face) : 0.0;
}

double upwind_face_value(std::int32_t sd_idx, std::int32_t face, std::int32_t c) {
    if (!has_working_levels(sd_idx)) return 0.0;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    if (face < 1 || face > s.nof_faces || face > s.face_cells.extent1() || s.face_cells.extent2() < 2) return 0.0;
    const std::int32_t cell = carried_cell(s, face, step_of(&T_HYDRO::velocity, s, face) >= 0.0);
    if (cell < 1 || cell > s.c_old.extent1() || c < 1 || c > s.c_old.extent2()) return 0.0;
    return s.c_old(cell, c);
}

void junction_substep_concentrations(std::int32_t junction_idx, std::int32_t c, std::int32_t n, double* out) {
    if (n <= 0) return;
    if (!is_jn(junction_idx)) {
        std::fill(out, out + n, 0.0);
        return;
    }
    remap_substep_values(vars.junction(junction_idx).c_sub, c, n, out);
}

void reach_substep_count(std::int32_t sd_idx, const double* volumes, std::int32_t& nsub, std::int32_t& error) {
    nsub = 0;
    error = 0;
    if (!has_working_levels(sd_idx)) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t ni = s.nof_internal_faces;
    auto courant = [&](std::int32_t f, bool internal) {
        const double q = step_of(&T_HYDRO::flow, s, f);
        // The volume of the cell the flow leaves.
        const std::int32_t leaving = s.face_cells(f, q >= 0.0 ? 1 : 2);
        if (leaving < 1 || leaving > s.nof_cells) return 0.0;
        const double v = volumes[leaving - 1];
        if (v < kWetVolume) return 0.0;
        double number = std::fabs(q) * vars.wq_dt / v;
        if (internal) {
            const double h = 0.5 * (s.length(f) + s.length(f + 1));
            if (h > 0.0) number += s.hydro_old->dispersion(f) * vars.wq_dt * 2.0 / (h * h);
        }
        return std::fabs(q) < kCountedFlow ? 0.0 : number;
    };
    double cmax = 0.0;
    auto take = [&](double number) {
        if (std::isnan(number) || number > cmax) cmax = number;
    };
    for (std::int32_t f = 1; f <= ni; ++f) take(courant(f, true));
    for (std::int32_t k = 1; k <= s.nof_boundary_faces; ++k) {
        const std::int32_t b = s.bc_idx(k);
        if (!is_bc(b)) continue;
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        const bool outflow = bc.bc_type == 3 || ((bc.bc_type == 5 || bc.bc_type == 6) && outflow_boundary(bc, sd_idx));
        // The inflow face counts when water leaves the first cell through it.
        const bool reversed_inflow = k == 1 && step_of(&T_HYDRO::flow, s, ni + k) < 0.0;
        if (outflow || reversed_inflow) take(courant(ni + k, false));
    }
    if (!(cmax <= 2147483647.0)) {
        nsub = -1;
        error = 1;
        write_log_text("Error: Number of substeps < 0");
        write_log_text2("WQ Subdomain: ", trim_right(s.name));
        write_log_text_real("Max CFL: ", cmax);
        write_log_text("Stopping compute");
        return;
    }
    nsub = static_cast<std::int32_t>(std::ceil(cmax));
}

void reach_mass_injections(std::int32_t sd_idx, const double* volumes, double dt) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t nc = s.nof_cells;
    const std::int32_t injections = std::min(std::max(s.nof_mass_injections_sd, 0), s.mass_injection_idx.size());
    for (std::int32_t n = 1; n <= injections; ++n) {
        const std::int32_t m = s.mass_injection_idx(n);
        if (m < 1 || m > vars.mass_injection.size()) continue;
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        const std::int32_t count = std::min({std::max(mi.nof_constituents_mi, 0), mi.cidx.size(), mi.conc.size()});
        for (std::int32_t i = 1; i <= count; ++i) {
            const std::int32_t j = mi.cidx(i);
            if (j < 1 || j > s.c_new.extent2() || j > vars.total_influx.size() || j > vars.total_outflux.size())
                continue;
            const double g = injection_load_value(m, i);
            const double mass = g * dt;
            if (!mi.distributed) {
                const std::int32_t k = mi.cell;
                // A cell without water has nothing to receive or give the load.
                if (k < 1 || k > nc || !(volumes[k - 1] > 0.0)) continue;
                const double vol = volumes[k - 1];
                double& c = s.c_new(k, j);
                if (g >= 0.0) {
                    c = (c * vol + mass) / vol;
                    vars.total_influx(j) += mass;
                } else if (g < 0.0) {
                    const double removed = std::min(-mass, c * vol);
                    c = (c * vol - removed) / vol;
                    vars.total_outflux(j) += removed;
                }
                continue;
            }
            double total_length = 0.0;
            for (std::int32_t k = 1; k <= nc; ++k) total_length += s.length(k);
            if (!(total_length > 0.0)) continue;
            if (g >= 0.0) {
                bool all_wet = true;
                double added = 0.0;
                for (std::int32_t k = 1; k <= nc; ++k) {
                    const double vol = volumes[k - 1];
                    const double share = s.length(k) / total_length * mass;
                    if (!(vol > 0.0)) {
                        all_wet = false;
                        continue;
                    }
                    s.c_new(k, j) = (s.c_new(k, j) * vol + share) / vol;
                    added += share;
                }
                vars.total_influx(j) += all_wet ? mass : added;
            } else if (g < 0.0) {
                double held = 0.0;
                for (std::int32_t k = 1; k <= nc; ++k)
                    if (volumes[k - 1] > 0.0) held += s.c_new(k, j) * volumes[k - 1];
                // Nothing to remove from a reach that holds none of the constituent.
                if (!(held > 0.0)) continue;
                const double removed = std::min(-mass, held);
                for (std::int32_t k = 1; k <= nc; ++k) {
                    const double vol = volumes[k - 1];
                    if (!(vol > 0.0)) continue;
                    const double here = s.c_new(k, j) * vol;
                    s.c_new(k, j) = (here - here / held * removed) / vol;
                }
                vars.total_outflux(j) += removed;
            }
        }
    }
}

void COMPUTE_STEP_REACH(std::int32_t sd_idx, T_RESULT& result) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) {
        set_result_error(result, "Subdomain index " + format_int(sd_idx) + " names no subdomain");
        return;
    }
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::string name(trim_right(s.name));
    const std::string context = "Computing reach: " + name;
    set_result_context(result, context);
    const std::string problem = reach_step_problem(sd_idx);
    if (!problem.empty()) {
        write_log_text("Error: reach " + name + ": " + problem);
        return;
    }
    const std::int32_t nc = s.nof_cells, nf = s.nof_faces, ncon = vars.nof_constituents;

    std::vector<double> volumes, flow;
    ReachCellFaces lists;
    try {
        volumes.assign(at(nc), 0.0);
        flow.assign(at(nf) + 1, 0.0);
        build_reach_cell_faces(s, lists);
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reach ", name);
        return;
    }

    reach_face_dispersion(sd_idx);
    T_HYDRO& old = *s.hydro_old;
    T_HYDRO& next = *s.hydro_new;
    if (vars.conservation_type == 2) {
        for (std::int32_t k = 1; k <= nc; ++k) {
            auto face_area = [&](int n) {
                const std::int32_t f = reach_cell_face(s, k, n);
                return f > 0 ? reach_face_area(sd_idx, f) : 0.0;
            };
            volumes[at(k - 1)] = 0.5 * (face_area(1) + face_area(2)) * s.length(k);
        }
        std::copy(volumes.begin(), volumes.end(), old.volume.begin());
        std::copy(volumes.begin(), volumes.end(), next.volume.begin());
    } else {
        std::copy(old.volume.begin(), old.volume.begin() + nc, volumes.begin());
    }
    for (std::int32_t f = 1; f <= nf; ++f) flow[at(f)] = reach_face_flow(sd_idx, f);
    // With instantaneous flows the end-of-step record's volumes are not
    // interpolated: the step keeps them current, so that the next step starts
    // from the volumes this one ends with.
    const bool keep_volumes = vars.flow_compute_type != 1 && vars.conservation_type != 2;
    if (keep_volumes) {
        for (std::int32_t k = 1; k <= nc; ++k) {
            double sum = 0.0;
            for (std::int32_t i = lists.start[at(k - 1)]; i < lists.start[at(k)]; ++i)
                sum += lists.sign[at(i)] * flow[at(lists.face[at(i)])];
            next.volume(k) = volumes[at(k - 1)] + vars.wq_dt * sum;
        }
    }

    std::int32_t nsub = 0, error = 0;
    reach_substep_count(sd_idx, volumes.data(), nsub, error);
    if (error != 0) return;
    if (nsub > kMostSubsteps) {
        const std::string text = "Number of substeps " + format_int(nsub) + " exceeds " + format_int(kMostSubsteps) +
                                 " in reach: " + name;
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    write_log_text(context + ", Number of substeps " + format_int(nsub));
    if (nsub > kManySubsteps)
        write_log_text("Warning: excessive number of substeps in reach: " + name + ", Number of substeps " +
                       format_int(nsub));

    std::vector<std::int32_t> outflows;
    for (std::int32_t k = 1; k <= s.nof_boundary_faces; ++k) {
        const std::int32_t b = s.bc_idx(k);
        if (!outflow_boundary(vars.boundary_condition(b), sd_idx)) continue;
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        for (std::int32_t j = 1; j <= ncon; ++j) bc.c(j) = 0.0;
        if (!allocate_array_real_2d(bc.c_sub, nsub, ncon, "boundary_condition(ibc) % c_sub")) return;
        outflows.push_back(b);
    }

    // Dry or stagnant.
    const double largest = nc > 0 ? *std::max_element(next.volume.begin(), next.volume.begin() + nc) : 0.0;
    if (nsub == 0 || !(largest >= kWetVolume)) {
        for (std::int32_t j = 1; j <= ncon; ++j) {
            const double marker = vars.wq_constituent(j).id == kDryConstituentId ? kDryConstituentValue : kDryMarker;
            for (std::int32_t k = 1; k <= nc; ++k) s.c_new(k, j) = marker;
        }
        set_result_success(result);
        return;
    }

    const T_JUNCTION& upstream = vars.junction(s.upstream_jnct_idx(1));
    // Rewetting: the reach takes the upstream junction's quality and is
    // transported from it from the next step on.
    if (ncon >= 1 && s.c_old(1, 1) == kDryMarker) {
        for (std::int32_t j = 1; j <= ncon; ++j) {
            if (vars.wq_constituent(j).id == kDryConstituentId) continue;
            const double v = upstream.c(j);
            for (std::int32_t k = 1; k <= nc; ++k) s.c_new(k, j) = v;
            for (const std::int32_t b : outflows) {
                T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
                bc.c(j) = v;
                for (std::int32_t r = 1; r <= nsub; ++r) bc.c_sub(r, j) = v;
            }
        }
        for (std::int32_t j = 1; j <= ncon; ++j) std::copy(&s.c_new(1, j), &s.c_new(1, j) + nc, &s.c_old(1, j));
        set_result_success(result);
        return;
    }

    ReachTransport transport(sd_idx, nsub, flow, volumes, lists);
    if (!transport.prepare()) return;
    set_result_context(result, context);
    transport.run();

    for (const std::int32_t b : outflows) {
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        for (std::int32_t j = 1; j <= ncon; ++j) bc.c(j) /= nsub;
    }
    if (s.sediment_temperature > 0.0 && vars.cidx_id2 > 0 && vars.cidx_id2 <= ncon)
        for (std::int32_t k = 1; k <= nc; ++k) s.c_new(k, vars.cidx_id2) = s.sediment_temperature;
    if (keep_volumes) std::copy(volumes.begin(), volumes.end(), next.volume.begin());
    set_result_success(result);
}

}  // namespace limnova
