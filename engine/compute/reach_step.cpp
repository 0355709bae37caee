#include "reach_step.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/junction_mixing.h"
#include "compute/kept_work.h"
#include "compute/phased_work.h"
#include "compute/reach_kinetics.h"
#include "compute/reach_volumes.h"
#include "foundation/step_probe.h"
#include "foundation/allocation.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/model.h"
#include "foundation/text.h"
#include "foundation/vector_levels.h"

namespace limnova {

namespace {

constexpr std::int32_t kDryConstituentId = 118;
constexpr double kDryConstituentValue = 0.001;
constexpr double kWetVolume = 0.1;
constexpr double kCountedFlow = 1.0;
constexpr std::int32_t kManySubsteps = 100;

std::size_t at(std::int32_t i) { return static_cast<std::size_t>(i); }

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

// The first index problem of what the reach step reads, the geometry's
// problem (`geometry`) coming after the subdomain's type.
std::string reach_step_problem(std::int32_t sd, const std::string& geometry) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (s.sd_type != 1) return "subdomain type " + format_int(s.sd_type) + " is not a reach";
    std::string p = geometry;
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

// Adds the time between start() and stop() to a probe total when the probe is on.
class ProbeClock {
public:
    void start() {
        if (step_probe.on) started_ = std::chrono::steady_clock::now();
    }
    void stop(double& total) const {
        if (step_probe.on)
            total += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started_).count();
    }

private:
    std::chrono::steady_clock::time_point started_;
};

// Cells per block of the transport loops: blocks are handed to the threads as
// they come free. Every face and cell is computed the same way whatever block
// it falls in, so the size is free: a few blocks per thread, long enough to
// stream through memory.
constexpr std::int32_t kLeastBlockCells = 256;
constexpr std::int32_t kMostBlockCells = 4096;

std::int32_t block_cells(std::int32_t cells, int threads) {
    const std::int32_t wanted = (cells + 4 * threads - 1) / (4 * threads);
    return std::clamp(wanted, kLeastBlockCells, kMostBlockCells);
}

// Whether `copy` holds the n values at `live`, bit for bit.
template <class T>
bool same_values(const std::vector<T>& copy, const T* live, std::size_t n) {
    return copy.size() == n && (n == 0 || std::memcmp(copy.data(), live, n * sizeof(T)) == 0);
}

// A copy of what the step last checked of a reach's geometry: the counts
// and extents, and the lists the check and the face lists read. Hosts and
// tests may change any of them between two steps, so every step compares the
// model's arrays with the copy (memcmp, no arithmetic) and checks and builds
// again only when something differs.
class GeometryCopy {
public:
    // Whether the reach's geometry is the one last taken.
    bool same(const T_WQ_SUBDOMAIN& s) const {
        return taken_ && counts_ == counts_of(s) &&
               same_values(face_cells_, s.face_cells.data(), s.face_cells.count()) &&
               same_values(nof_cell_faces_, s.nof_cell_faces.data(), at(s.nof_cell_faces.size())) &&
               same_values(cell_faces_, s.cell_faces.data(), cell_face_entries(s));
    }
    void forget() { taken_ = false; }
    void take(const T_WQ_SUBDOMAIN& s) {
        taken_ = false;
        counts_ = counts_of(s);
        face_cells_.assign(s.face_cells.data(), s.face_cells.data() + s.face_cells.count());
        nof_cell_faces_.assign(s.nof_cell_faces.data(), s.nof_cell_faces.data() + s.nof_cell_faces.size());
        // The columns of cell_faces that hold some cell's faces.
        std::int32_t columns = 0;
        for (std::int32_t k = 1; k <= std::min(s.nof_cells, s.nof_cell_faces.size()); ++k)
            columns = std::max(columns, s.nof_cell_faces(k));
        columns_ = std::min(columns, s.cell_faces.extent2());
        cell_faces_.assign(s.cell_faces.data(), s.cell_faces.data() + cell_face_entries(s));
        taken_ = true;
    }

private:
    using Counts = std::array<std::int32_t, 12>;
    static Counts counts_of(const T_WQ_SUBDOMAIN& s) {
        return {s.nof_cells,
                s.nof_faces,
                s.nof_internal_faces,
                s.nof_boundary_faces,
                s.face_cells.extent1(),
                s.face_cells.extent2(),
                s.cell_faces.extent1(),
                s.cell_faces.extent2(),
                s.nof_cell_faces.size(),
                s.length.size(),
                s.bc_idx.size(),
                s.reach_dispersion_coef.size()};
    }
    std::size_t cell_face_entries(const T_WQ_SUBDOMAIN& s) const {
        return std::min(at(s.cell_faces.extent1()) * at(columns_), s.cell_faces.count());
    }

    bool taken_ = false;
    Counts counts_{};
    std::vector<std::int32_t> face_cells_, nof_cell_faces_, cell_faces_;
    std::int32_t columns_ = 0;
};

// The texts a reach's steps write, built when its name changes.
struct ReachTexts {
    std::string stored_name;  // the name as the model holds it
    std::string name;         // without its trailing blanks
    std::string context;      // "Computing reach: <name>"
    std::string line;         // the substep log line, reused

    void update(const std::string& model_name) {
        if (!context.empty() && stored_name == model_name) return;
        stored_name = model_name;
        name = std::string(trim_right(model_name));
        context = "Computing reach: " + name;
    }
};

// What the step's set-up found in one block of cells.
struct BlockSetUp {
    double largest_volume = 0.0;  // the largest end-of-step volume (hydro_new)
    double courant = 0.0;         // the largest Courant number of the block's internal faces
    bool unordered = false;       // a volume or Courant number that is not a number
    bool forward = true;  // every internal face: downstream step velocity (and numbered_faces)
};

// Working arrays of a reach's steps. Each reach keeps its own set: sized by
// its first step, reused without allocating by every later one, and with it
// the check and face lists of its geometry and the shares of a distributed
// injection, taken again only when the geometry or the cell lengths change.
struct ReachWork {
    std::vector<double> volumes, flow;  // start-of-substep volumes (from 0), step flows by face (index 0 unused)
    ReachCellFaces lists;
    std::vector<double> vn;        // end-of-substep volumes
    std::vector<double> net_flow;  // sum of the signed face flows of each cell
    std::vector<std::int32_t> transported, carried, outflow_faces, outflows;
    // Internal faces (from 0): the cell whose value the face carries, the
    // direction, the advective and dispersive factors, whether the
    // second-order stencil exists, and the correction factor of the substep.
    std::vector<std::int32_t> upwind;
    std::vector<unsigned char> forward, stencil;
    std::vector<double> advect, disperse, correct;
    std::vector<double> flux;           // face masses by transported constituent (general layout)
    std::vector<double> boundary_flux;  // boundary face masses by transported constituent
    std::vector<double> cin;
    ReachLength length;  // the shares of a distributed injection
    std::vector<double> share_lengths;  // the cell lengths `length` was taken from
    bool shares_taken = false;
    GeometryCopy geometry;  // the geometry `geometry_problem`, `lists` and the layout flags are of
    std::string geometry_problem;
    // The usual layout, found with the face lists: every internal face's
    // upstream cell the cell of its own number (and its downstream cell the
    // next one: chain_faces), and every cell's faces its upstream face (+1)
    // then its downstream face (-1).
    bool numbered_faces = false, chain_faces = false, chain_lists = false;
    ReachTexts texts;
    std::vector<BlockSetUp> set_up;  // by block of cells
};

KeptWork<ReachWork>& reach_works() {
    static KeptWork<ReachWork> works;
    return works;
}

// Whether the reach has the usual layout (see ReachWork), from its face lists.
void find_layout(const T_WQ_SUBDOMAIN& s, ReachWork& work) {
    const std::int32_t nc = s.nof_cells, ni = s.nof_internal_faces;
    const ReachCellFaces& lists = work.lists;
    work.numbered_faces = true;
    for (std::int32_t i = 0; i < ni && work.numbered_faces; ++i) work.numbered_faces = s.face_cells(i + 1, 1) == i + 1;
    work.chain_faces = work.numbered_faces;
    for (std::int32_t i = 0; i < ni && work.chain_faces; ++i) work.chain_faces = s.face_cells(i + 1, 2) == i + 2;
    work.chain_lists = true;
    for (std::int32_t k = 0; k < nc && work.chain_lists; ++k) {
        const std::int32_t first = lists.start[at(k)];
        const std::int32_t upstream = k == 0 ? ni : k - 1, downstream = k == nc - 1 ? ni + 1 : k;
        work.chain_lists = lists.start[at(k + 1)] - first == 2 && lists.face[at(first)] - 1 == upstream &&
                           lists.sign[at(first)] == 1.0 && lists.face[at(first + 1)] - 1 == downstream &&
                           lists.sign[at(first + 1)] == -1.0;
    }
}

// Checks the reach's geometry and builds its face lists when the geometry is
// not the one last checked; the geometry's problem or an empty text. The copy
// is taken last, so that a step that fails on the way leaves nothing taken.
const std::string& current_geometry_problem(std::int32_t sd, ReachWork& work) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (work.geometry.same(s)) return work.geometry_problem;
    work.geometry.forget();
    work.geometry_problem = reach_geometry_problem(sd);
    if (work.geometry_problem.empty()) {
        build_reach_cell_faces(s, work.lists);
        find_layout(s, work);
    }
    work.geometry.take(s);
    return work.geometry_problem;
}

// The shares of a distributed injection of the reach's cells, taken again
// when a cell length has changed since they were last taken.
void update_length_shares(std::int32_t sd, ReachWork& work) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::size_t nc = at(s.nof_cells);
    if (work.shares_taken && same_values(work.share_lengths, s.length.data(), nc)) return;
    work.shares_taken = false;
    work.share_lengths.assign(s.length.data(), s.length.data() + nc);
    reach_length_shares(sd, work.length);
    work.shares_taken = true;
}

// One water-quality step of a reach's transport, on the working arrays.
class ReachTransport {
public:
    // `forward_chain` and `chain_cells`: the reach's layout as the step's
    // set-up found it; the team's blocks are of `block` cells.
    ReachTransport(std::int32_t sd, std::int32_t nsub, ReachWork& work, PhasedWork& team, std::int32_t block,
                   bool forward_chain, bool chain_cells)
        : sd_(sd),
          s_(vars.wq_subdomain(sd)),
          nsub_(nsub),
          dt_(vars.wq_dt / nsub),
          w_(work),
          team_(team),
          forward_chain_(forward_chain),
          chain_cells_(chain_cells),
          block_(block) {}

    // Sets up the arrays; false (with a log line) when memory runs out.
    bool prepare();
    // On the team's driving thread.
    void run();

private:
    LIMNOVA_VECTOR_LEVELS void face_factors(std::int32_t begin, std::int32_t end);
    void face_directions();
    void boundary_masses(std::int32_t substep);
    void after_substep(std::int32_t substep);
    // The transport loops, compiled for the plain x86-64 instruction set and
    // for the AVX2 and AVX-512 levels, the one for the processor chosen when
    // the library loads. The levels differ in vector width only: every value
    // comes from the same operations in the same order (no operation is
    // fused, -ffp-contract=off), so results are identical on every processor.
    LIMNOVA_VECTOR_LEVELS void fused_block(std::int32_t begin, std::int32_t end, bool first_substep);
    LIMNOVA_VECTOR_LEVELS bool first_order_cells(std::int32_t begin, std::int32_t end, const double* C,
                                                 double* out, const double* a, const double* dm, double a_up,
                                                 double dm_up, const double* bf);
    LIMNOVA_VECTOR_LEVELS void face_masses(std::int32_t begin, std::int32_t end);
    LIMNOVA_VECTOR_LEVELS void cell_updates(std::int32_t begin, std::int32_t end);
    void copy_back(std::int32_t begin, std::int32_t end);
    double* flux(std::size_t t) { return w_.flux.data() + t * at(s_.nof_faces); }
    double* boundary_flux(std::size_t t) { return w_.boundary_flux.data() + t * at(s_.nof_boundary_faces); }
    double inflow_concentration(std::size_t t, std::int32_t substep) const {
        return w_.cin[t * at(nsub_) + at(substep - 1)];
    }
    std::int32_t block_begin(std::int32_t b) const { return b * block_; }
    std::int32_t block_end(std::int32_t b) const { return std::min((b + 1) * block_, s_.nof_cells); }

    std::int32_t sd_;
    T_WQ_SUBDOMAIN& s_;
    std::int32_t nsub_;
    double dt_;
    ReachWork& w_;
    PhasedWork& team_;
    std::int32_t junction_ = 0;
    // The usual layout of a reach, which the loops take without index lists:
    // every internal face i (from 0) carries cell i downstream; every cell k
    // has its upstream face (k - 1, the inflow face for the first cell) and
    // then its downstream face (k, the outflow face for the last cell).
    bool forward_chain_ = false;
    bool chain_cells_ = false;
    bool fused_ = false;
    std::int32_t block_ = kMostBlockCells;
    // Time spent on the driving thread's serial work between the phases.
    double injections_ns_ = 0.0, kinetics_ns_ = 0.0;
    std::exception_ptr failure_;
};

bool ReachTransport::prepare() {
    try {
        const std::int32_t nc = s_.nof_cells, ni = s_.nof_internal_faces, nb = s_.nof_boundary_faces;
        const std::int32_t ncon = vars.nof_constituents;
        w_.transported.clear();
        w_.carried.clear();
        for (std::int32_t j = 1; j <= ncon; ++j) (vars.wq_constituent(j).flag_1 ? w_.transported : w_.carried).push_back(j);
        w_.vn.resize(at(nc));
        w_.advect.resize(at(ni));
        w_.disperse.resize(at(ni));
        w_.correct.resize(at(ni));
        // A forward chain takes the fused loops, which need no face-mass
        // array; any other layout takes face masses, then cell updates.
        fused_ = forward_chain_ && chain_cells_ && ni == nc - 1;
        if (!fused_) face_directions();
        const std::size_t nt = w_.transported.size();
        if (!fused_) w_.flux.resize(nt * at(s_.nof_faces));
        w_.boundary_flux.resize(nt * at(nb));
        junction_ = s_.upstream_jnct_idx(1);
        w_.cin.resize(nt * at(nsub_));
        for (std::size_t t = 0; t < nt; ++t)
            junction_substep_concentrations(junction_, w_.transported[t], nsub_, w_.cin.data() + t * at(nsub_));
        if (s_.nof_mass_injections_sd > 0) update_length_shares(sd_, w_);
        w_.outflow_faces.clear();
        for (std::int32_t k = 1; k <= nb; ++k)
            if (outflow_boundary(vars.boundary_condition(s_.bc_idx(k)), sd_)) w_.outflow_faces.push_back(k);
        return true;
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reach ", trim_right(s_.name));
        return false;
    }
}

// The advective and dispersive factors of internal face i (from 0) for a
// substep of dt.
inline double advective_factor(const double* q, double dt, std::int32_t i) { return q[i] * dt; }

inline double dispersive_factor(const double* dispersion, const double* area, const double* length, double dt,
                                std::int32_t i) {
    const double h = 0.5 * (length[i] + length[i + 1]);
    const double d = dispersion[i] * dt * area[i] / h;
    return h > 0.0 ? d : 0.0;
}

// The advective and dispersive factors of internal faces begin..end - 1 (from 0) for the substep.
void ReachTransport::face_factors(std::int32_t begin, std::int32_t end) {
    const T_HYDRO& old = *s_.hydro_old;
    const double* __restrict q = w_.flow.data() + 1;
    const double* __restrict dispersion = old.dispersion.data();
    const double* __restrict area = old.area.data();
    const double* __restrict length = s_.length.data();
    double* __restrict advect = w_.advect.data();
    double* __restrict disperse = w_.disperse.data();
    const double dt = dt_;
#pragma omp simd
    for (std::int32_t i = begin; i < end; ++i) {
        advect[i] = advective_factor(q, dt, i);
        disperse[i] = dispersive_factor(dispersion, area, length, dt, i);
    }
}

// Each internal face's direction by the step velocity, the cell whose value
// it carries, and whether the second-order stencil exists: the general
// layout's face loops read them.
void ReachTransport::face_directions() {
    const std::int32_t nc = s_.nof_cells, ni = s_.nof_internal_faces;
    const bool second_order = vars.solution_order == 2;
    w_.upwind.resize(at(ni));
    w_.forward.resize(at(ni));
    w_.stencil.resize(at(ni));
    for (std::int32_t f = 1; f <= ni; ++f) {
        const auto i = at(f - 1);
        const bool fwd = step_of(&T_HYDRO::velocity, s_, f) >= 0.0;
        w_.forward[i] = fwd;
        w_.upwind[i] = carried_cell(s_, f, fwd) - 1;
        w_.stencil[i] = second_order && (fwd ? f > 1 : f + 2 <= nc);
    }
}

// Masses across the boundary faces (serial: a few faces).
void ReachTransport::boundary_masses(std::int32_t substep) {
    const std::int32_t ni = s_.nof_internal_faces, nb = s_.nof_boundary_faces;
    const T_JUNCTION& jn = vars.junction(junction_);
    const std::vector<double>& q = w_.flow;
    for (std::size_t t = 0; t < w_.transported.size(); ++t) {
        const std::int32_t j = w_.transported[t];
        double* F = boundary_flux(t);
        for (std::int32_t k = 0; k < nb; ++k) F[k] = 0.0;
        if (nb >= 1) {
            const std::int32_t fi = ni + 1;
            const double qi = q[at(fi)];
            const double cin = inflow_concentration(t, substep);
            if (step_of(&T_HYDRO::velocity, s_, fi) < 0.0) {
                // Water leaving through the inflow face carries the first cell's quality.
                F[0] = qi * dt_ * upwind_face_value(sd_, fi, j);
            } else if (!jn.ambient_to_receiving) {
                F[0] = dt_ * qi * cin;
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
                F[0] = receiving_reversed ? dt_ * qi * cin : mass;
            }
        }
        for (const std::int32_t k : w_.outflow_faces) {
            const std::int32_t f = ni + k;
            T_BOUNDARY_CONDITION& bc = vars.boundary_condition(s_.bc_idx(k));
            const double cu = upwind_face_value(sd_, f, j);
            F[k - 1] = q[at(f)] * dt_ * cu;
            bc.c(j) += cu;
            bc.c_sub(substep, j) = cu;
        }
        if (!fused_) std::copy(F, F + nb, flux(t) + ni);
    }
}

// The correction factor of the second-order scheme at an internal face for
// the substep, from the face's flow and the upwind cell's volume at the start
// of the substep, however little water it holds; only a factor that is not a
// finite number (an empty cell) leaves the face with the first-order flux.
inline double correction(double q, double dt, double vol) {
    const double factor = 0.5 * dt * q * (1.0 - std::fabs(q) * dt / vol);
    return std::isfinite(factor) ? factor : 0.0;
}

// The face mass of internal face i (from 0) of a forward chain: the upwind
// mass of cell i, the limited second-order correction (faces from 1 on: the
// stencil needs cell i - 1), and the dispersive mass.
inline double chain_face_first_order(const double* C, double a, double dm, std::int32_t i) {
    return a * C[i] - dm * (C[i + 1] - C[i]);
}

inline double chain_face_second_order(const double* C, double a, double dm, double corr, std::int32_t i) {
    double m = a * C[i];
    const double d = C[i + 1] - C[i];
    const double r = (C[i] - C[i - 1]) * d / (d * d + 1e-6);
    // Both sides of each choice are computed, so that the loop has no branch.
    const double limiter = (std::fabs(r) + r) / (1.0 + r);
    const double limited = r > 0.0 ? limiter : 0.0;
    const double with_correction = m + corr * d * limited;
    m = corr != 0.0 ? with_correction : m;
    return m - dm * (C[i + 1] - C[i]);
}

// The update of the first or the last cell of a chain, summing its faces as
// the face lists give them: +1 x the upstream face, -1 x the downstream face.
inline double edge_update(double v, double c, double up, double down, double vn) {
    double m = v * c;
    m += 1.0 * up;
    m += -1.0 * down;
    return m / vn;
}

// The first-order update of a forward chain's cells begin..end - 1 (from 0)
// for one constituent in a single pass: each cell computes the masses of both
// its faces itself (the same arithmetic as the face pass), so that no face
// mass is stored and read back. The block's upstream face takes the factors
// given (a_up, dm_up). False when a value is not finite: the two-pass path
// then writes the cells again, the same way, and warns.
bool ReachTransport::first_order_cells(std::int32_t begin, std::int32_t end, const double* __restrict C,
                                       double* __restrict out, const double* __restrict a,
                                       const double* __restrict dm, double a_up, double dm_up,
                                       const double* bf) {
    const std::int32_t nc = s_.nof_cells;
    const double* __restrict v = w_.volumes.data();
    const double* __restrict vn = w_.vn.data();
    // The face masses of faces i (from 0, internal; -1 and nc - 1 the boundary faces).
    const auto face = [&](std::int32_t i) {
        if (i < 0) return bf[0];
        if (i >= nc - 1) return bf[1];
        return i == begin - 1 ? chain_face_first_order(C, a_up, dm_up, i) : chain_face_first_order(C, a[i], dm[i], i);
    };
    const auto edge = [&](std::int32_t k) { return edge_update(v[k], C[k], face(k - 1), face(k), vn[k]); };
    double first_c = 0.0, last_c = 0.0;
    if (begin == 0) first_c = edge(0);
    if (end == nc && nc > 1) last_c = edge(nc - 1);
    // The interior cells; the block's first cell reads its upstream face apart.
    std::int32_t k = std::max(begin, 1);
    const std::int32_t interior_end = std::min(end, nc - 1);
    double check = (first_c - first_c) + (last_c - last_c);
    double peeled = 0.0;
    const bool peel = begin >= 1 && k < interior_end;
    if (peel) {
        double m = v[k] * C[k];
        m += face(k - 1);
        m -= face(k);
        peeled = m / vn[k];
        check += peeled - peeled;
        ++k;
    }
    const std::int32_t vector_begin = k;
#pragma omp simd reduction(+ : check)
    for (std::int32_t i = vector_begin; i < interior_end; ++i) {
        double m = v[i] * C[i];
        m += chain_face_first_order(C, a[i - 1], dm[i - 1], i - 1);
        m -= chain_face_first_order(C, a[i], dm[i], i);
        const double c = m / vn[i];
        check += c - c;
        out[i] = c < 0.0 ? 0.0 : c;
    }
    if (check != 0.0) return false;
    if (begin == 0) out[0] = first_c < 0.0 ? 0.0 : first_c;
    if (end == nc && nc > 1) out[nc - 1] = last_c < 0.0 ? 0.0 : last_c;
    if (peel) out[begin] = peeled < 0.0 ? 0.0 : peeled;
    return true;
}

// Cells begin..end - 1 (from 0) of a forward chain in one pass per
// constituent: the masses of the block's faces (its upstream face included,
// which the block before computes the same way), then the cell updates. The
// first substep computes the factors of the block's own faces (begin on)
// first; the upstream face's factors it computes for itself, the same way,
// since the block before may be writing them at the same time.
void ReachTransport::fused_block(std::int32_t begin, std::int32_t end, bool first_substep) {
    const std::int32_t nc = s_.nof_cells;
    const bool second_order = vars.solution_order == 2;
    const double* __restrict v = w_.volumes.data();
    double* __restrict vn = w_.vn.data();
    const double* __restrict net = w_.net_flow.data();
    const double* __restrict a = w_.advect.data();
    const double* __restrict dm = w_.disperse.data();
    const double* __restrict q = w_.flow.data() + 1;
#pragma omp simd
    for (std::int32_t k = begin; k < end; ++k) vn[k] = v[k] + dt_ * net[k];
    // The block's faces from its upstream face (face begin - 1; the inflow
    // face for the first block) to its last cell's downstream face (face
    // end - 1; the outflow face for the last block): face i at F[i - o].
    const std::int32_t o = begin - 1;
    const std::int32_t first = std::max(begin - 1, 0), last = std::min(end, nc - 1);  // internal faces
    if (first_substep) face_factors(begin, last);
    // The upstream face of a block after the first (internal face begin - 1).
    const bool upstream_face = begin >= 1 && first < last;
    double a_up = 0.0, dm_up = 0.0;
    if (upstream_face && first_substep) {
        a_up = advective_factor(q, dt_, first);
        dm_up = dispersive_factor(s_.hydro_old->dispersion.data(), s_.hydro_old->area.data(), s_.length.data(), dt_,
                                  first);
    } else if (upstream_face) {
        a_up = a[first];
        dm_up = dm[first];
    }
    double corr[kMostBlockCells + 1];
    double F[kMostBlockCells + 1];
    if (second_order)
        for (std::int32_t i = first; i < last; ++i) corr[i - first] = correction(q[i], dt_, v[i]);
    // The first and the last cell of the reach sum their faces as the face lists give them.
    const std::int32_t interior_begin = std::max(begin, 1), interior_end = std::min(end, nc - 1);
    for (std::size_t t = 0; t < w_.transported.size(); ++t) {
        const std::int32_t j = w_.transported[t];
        const double* __restrict C = &s_.c_old(1, j);
        double* __restrict out = &s_.c_new(1, j);
        const double* bf = boundary_flux(t);
        if (begin == 0) F[0] = bf[0];
        if (end == nc) F[nc - 1 - o] = bf[1];
        std::int32_t i = first;
        if (upstream_face) {
            // Face 0 never has the upstream cell a correction needs.
            F[i - o] = second_order && i >= 1 ? chain_face_second_order(C, a_up, dm_up, corr[0], i)
                                              : chain_face_first_order(C, a_up, dm_up, i);
            ++i;
        }
        if (!second_order) {
            if (first_order_cells(begin, end, C, out, a, dm, a_up, dm_up, bf)) continue;
#pragma omp simd
            for (std::int32_t k = i; k < last; ++k) F[k - o] = chain_face_first_order(C, a[k], dm[k], k);
        } else {
            for (; i < last && i < 1; ++i) F[i - o] = chain_face_first_order(C, a[i], dm[i], i);
#pragma omp simd
            for (std::int32_t k = i; k < last; ++k)
                F[k - o] = chain_face_second_order(C, a[k], dm[k], corr[k - first], k);
        }
        // F[k - begin] is the upstream face of cell k, F[k - begin + 1] its downstream face.
        const double* __restrict up = F;
        const double* __restrict down = F + 1;
        bool nonfinite = false;
        if (begin == 0) {
            const double c = edge_update(v[0], C[0], up[0], down[0], vn[0]);
            nonfinite = !std::isfinite(c);
            out[0] = c < 0.0 ? 0.0 : c;
        }
        // c - c is 0 for a finite c and not a number otherwise, so the sum
        // of them is 0 exactly when every value is finite.
        double check = 0.0;
#pragma omp simd reduction(+ : check)
        for (std::int32_t k = interior_begin; k < interior_end; ++k) {
            double m = v[k] * C[k];
            m += up[k - begin];
            m -= down[k - begin];
            const double c = m / vn[k];
            check += c - c;
            out[k] = c < 0.0 ? 0.0 : c;
        }
        const bool bad = check != 0.0;
        if (end == nc) {
            const double c = edge_update(v[nc - 1], C[nc - 1], up[nc - 1 - begin], down[nc - 1 - begin], vn[nc - 1]);
            nonfinite = nonfinite || !std::isfinite(c);
            out[nc - 1] = c < 0.0 ? 0.0 : c;
        }
        if (nonfinite || bad) {
            // Rare: find the cells again (the same arithmetic) and warn.
            for (std::int32_t k = begin; k < end; ++k) {
                double m = v[k] * C[k];
                m += up[k - begin];
                m -= down[k - begin];
                const bool edge = k == 0 || k == nc - 1;
                const double c = edge ? edge_update(v[k], C[k], up[k - begin], down[k - begin], vn[k]) : m / vn[k];
                if (!std::isfinite(c)) log_nonfinite(sd_, j, k + 1);
            }
        }
    }
    for (const std::int32_t j : w_.carried)
        std::copy(&s_.c_old(1, j) + begin, &s_.c_old(1, j) + end, &s_.c_new(1, j) + begin);
}

// Masses across internal faces begin..end - 1 (from 0), every transported constituent.
void ReachTransport::face_masses(std::int32_t begin, std::int32_t end) {
    if (begin >= end) return;
    const bool second_order = vars.solution_order == 2;
    if (second_order) {
        for (std::int32_t i = begin; i < end; ++i) {
            if (!w_.stencil[at(i)]) continue;
            const std::int32_t up = w_.forward[at(i)] ? i : i + 1;
            w_.correct[at(i)] = correction(w_.flow[at(i + 1)], dt_, w_.volumes[at(up)]);
        }
    }
    const double* __restrict a = w_.advect.data();
    const double* __restrict dm = w_.disperse.data();
    const double* __restrict corr = w_.correct.data();
    const unsigned char* __restrict stencil = w_.stencil.data();
    for (std::size_t t = 0; t < w_.transported.size(); ++t) {
        const double* __restrict C = &s_.c_old(1, w_.transported[t]);
        double* __restrict F = flux(t);
        if (forward_chain_ && !second_order) {
#pragma omp simd
            for (std::int32_t i = begin; i < end; ++i) F[i] = chain_face_first_order(C, a[i], dm[i], i);
            continue;
        }
        if (forward_chain_) {
            std::int32_t i = begin;
            for (; i < end && i < 1; ++i) F[i] = chain_face_first_order(C, a[i], dm[i], i);
#pragma omp simd
            for (std::int32_t k = i; k < end; ++k)
                F[k] = chain_face_second_order(C, a[k], dm[k], corr[k], k);
            continue;
        }
        for (std::int32_t i = begin; i < end; ++i) {
            double m = a[i] * C[w_.upwind[at(i)]];
            if (second_order && stencil[i] && corr[i] != 0.0) {
                double d, r;
                if (w_.forward[at(i)]) {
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

// End-of-substep volumes and concentrations of cells begin..end - 1 (from 0)
// through the cells' face lists.
void ReachTransport::cell_updates(std::int32_t begin, std::int32_t end) {
    if (begin >= end) return;
    double* __restrict vn = w_.vn.data();
    const double* __restrict v = w_.volumes.data();
    const double* __restrict net = w_.net_flow.data();
#pragma omp simd
    for (std::int32_t k = begin; k < end; ++k) vn[k] = v[k] + dt_ * net[k];
    const std::int32_t* start = w_.lists.start.data();
    const std::int32_t* face = w_.lists.face.data();
    const double* sign = w_.lists.sign.data();
    const std::int32_t nc = s_.nof_cells;
    for (std::size_t t = 0; t < w_.transported.size(); ++t) {
        const std::int32_t j = w_.transported[t];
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
    for (const std::int32_t j : w_.carried)
        std::copy(&s_.c_old(1, j) + begin, &s_.c_old(1, j) + end, &s_.c_new(1, j) + begin);
}

// The serial end of a substep, on one thread: injections, kinetics, the
// result becoming the next substep's start, and the next substep's boundary
// masses.
void ReachTransport::after_substep(std::int32_t substep) {
    try {
        ProbeClock clock;
        clock.start();
        reach_mass_injections(sd_, w_.vn.data(), dt_, w_.length);
        clock.stop(injections_ns_);
        clock.start();
        compute_kinetics_reach(sd_, w_.vn.data(), dt_, substep);
        clock.stop(kinetics_ns_);
        std::swap(w_.volumes, w_.vn);
        if (substep < nsub_) {
            std::swap(s_.c_old, s_.c_new);
            boundary_masses(substep + 1);
        }
    } catch (...) {
        failure_ = std::current_exception();
    }
}

// c_old = c_new for cells begin..end - 1 (from 0), every constituent.
void ReachTransport::copy_back(std::int32_t begin, std::int32_t end) {
    for (std::int32_t j = 1; j <= vars.nof_constituents; ++j)
        std::copy(&s_.c_new(1, j) + begin, &s_.c_new(1, j) + end, &s_.c_old(1, j) + begin);
}

// The transport of the step on the team: the face factors (in the first
// substep's blocks for the forward chain), then each substep's blocks (one phase for the usual forward chain, face masses and
// then cell updates for any other layout) and its serial end, then the copy
// of the results into c_old.
void ReachTransport::run() {
    const std::int32_t nc = s_.nof_cells, ni = s_.nof_internal_faces;
    ProbeClock clock;
    clock.start();
    double region_ns = 0.0;
    // The fused blocks compute the face factors in their first substep.
    if (!fused_) team_.phase([&](std::int32_t b) { face_factors(block_begin(b), std::min(block_end(b), ni)); });
    boundary_masses(1);
    for (std::int32_t substep = 1; substep <= nsub_ && !failure_; ++substep) {
        if (fused_) {
            team_.phase([&](std::int32_t b) { fused_block(block_begin(b), block_end(b), substep == 1); });
        } else {
            team_.phase([&](std::int32_t b) { face_masses(block_begin(b), std::min(block_end(b), ni)); });
            team_.phase([&](std::int32_t b) { cell_updates(block_begin(b), block_end(b)); });
        }
        after_substep(substep);
    }
    if (!failure_) team_.phase([&](std::int32_t b) { copy_back(block_begin(b), block_end(b)); });
    clock.stop(region_ns);
    if (failure_) std::rethrow_exception(failure_);
    if (step_probe.on) {
        step_probe.transport_ns += region_ns - injections_ns_ - kinetics_ns_;
        step_probe.kinetics_ns += kinetics_ns_;
        step_probe.units += static_cast<double>(nc) * static_cast<double>(w_.transported.size()) * nsub_;
    }
}

}  // namespace

void release_reach_work() { reach_works().release(); }

double flux_limiter(double r) { return r > 0.0 ? (std::fabs(r) + r) / (1.0 + r) : 0.0; }

namespace {

// The internal faces (from the first) whose dispersion is stored: those the
// record and the coefficients hold.
std::int32_t dispersion_faces(const T_WQ_SUBDOMAIN& s) {
    return std::min({s.nof_internal_faces, s.hydro_old->dispersion.size(), s.reach_dispersion_coef.size()});
}

// Of those, the faces whose depth and velocity both records hold; any beyond
// them read 0 (step_of).
std::int32_t dispersion_held(const T_WQ_SUBDOMAIN& s) {
    const T_HYDRO& a = *s.hydro_old;
    const T_HYDRO& b = *s.hydro_new;
    return std::min({dispersion_faces(s), a.depth.size(), b.depth.size(), a.velocity.size(), b.velocity.size()});
}

// The dispersion of a face from its coefficient and the step's depth and speed.
inline double face_dispersion_value(double coefficient, double depth, double speed) {
    return coefficient * 0.1 * depth * speed;
}

// dispersion of hydro_old at internal faces begin..end - 1 (from 0) of a
// reach with both working levels.
LIMNOVA_VECTOR_LEVELS void face_dispersion(const T_WQ_SUBDOMAIN& s, std::int32_t begin, std::int32_t end) {
    Array1<double>& out = s.hydro_old->dispersion;
    const std::int32_t n = dispersion_faces(s);
    const T_HYDRO& a = *s.hydro_old;
    const T_HYDRO& b = *s.hydro_new;
    const std::int32_t held = dispersion_held(s);
    const bool end_values = vars.flow_compute_type == 1;
    const double* __restrict depth_a = a.depth.data();
    const double* __restrict depth_b = b.depth.data();
    const double* __restrict velocity_a = a.velocity.data();
    const double* __restrict velocity_b = b.velocity.data();
    const double* __restrict coefficient = s.reach_dispersion_coef.data();
    double* __restrict dispersion = out.data();
#pragma omp simd
    for (std::int32_t i = begin; i < std::min(end, held); ++i) {
        const double depth = end_values ? depth_b[i] : 0.5 * (depth_a[i] + depth_b[i]);
        const double speed = std::fabs(end_values ? velocity_b[i] : 0.5 * (velocity_a[i] + velocity_b[i]));
        dispersion[i] = face_dispersion_value(coefficient[i], depth, speed);
    }
    for (std::int32_t f = std::max(begin, held) + 1; f <= std::min(end, n); ++f) {
        const double depth = step_of(&T_HYDRO::depth, s, f);
        const double speed = std::fabs(step_of(&T_HYDRO::velocity, s, f));
        out(f) = face_dispersion_value(s.reach_dispersion_coef(f), depth, speed);
    }
}

}  // namespace

void reach_face_dispersion(std::int32_t sd_idx) {
    if (!has_working_levels(sd_idx)) return;
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    face_dispersion(s, 0, s.nof_internal_faces);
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

namespace {

// Whether the records hold the values of every internal face that the
// Courant numbers read.
bool courant_records_hold(const T_WQ_SUBDOMAIN& s) {
    return std::min({s.hydro_old->flow.size(), s.hydro_new->flow.size(), s.hydro_old->dispersion.size()}) >=
           s.nof_internal_faces;
}

// The largest Courant number (advective plus dispersive) of internal faces
// begin..end - 1 (from 0) in `largest`, 0 when none counts; false (largest
// unset) when a number is not a number. For a reach whose geometry has no
// problem (every internal face has cells on both sides) and whose records
// hold the faces (courant_records_hold). With `chain_faces` every internal
// face i lies between cells i and i + 1 (from 0), read without the face-cell
// table.
// The Courant number of a face with step flow q that leaves a cell of volume v.
inline double internal_courant_number(double q, double v, double dt, double dispersion, const double* length,
                                      std::int32_t i) {
    const double advective = std::fabs(q) * dt / v;
    const double h = 0.5 * (length[i] + length[i + 1]);
    const double both = advective + dispersion * dt * 2.0 / (h * h);
    const double number = h > 0.0 ? both : advective;
    return (v < kWetVolume || std::fabs(q) < kCountedFlow) ? 0.0 : number;
}

LIMNOVA_VECTOR_LEVELS bool internal_courant_max(const T_WQ_SUBDOMAIN& s, const double* __restrict volumes,
                                                bool chain_faces, std::int32_t begin, std::int32_t end,
                                                double& largest) {
    if (begin >= end) {
        largest = 0.0;
        return true;
    }
    const bool end_values = vars.flow_compute_type == 1;
    const double dt = vars.wq_dt;
    const double* __restrict q_old = s.hydro_old->flow.data();
    const double* __restrict q_new = s.hydro_new->flow.data();
    const double* __restrict dispersion = s.hydro_old->dispersion.data();
    const double* __restrict length = s.length.data();
    const std::int32_t* __restrict upstream = &s.face_cells(1, 1);
    const std::int32_t* __restrict downstream = &s.face_cells(1, 2);
    double cmax = 0.0;
    unsigned nan = 0;
    if (chain_faces) {
#pragma omp simd reduction(max : cmax) reduction(| : nan)
        for (std::int32_t i = begin; i < end; ++i) {
            const double q = end_values ? q_new[i] : 0.5 * (q_old[i] + q_new[i]);
            // The volume of the cell the flow leaves.
            const double v = q >= 0.0 ? volumes[i] : volumes[i + 1];
            const double number = internal_courant_number(q, v, dt, dispersion[i], length, i);
            nan |= std::isnan(number) ? 1u : 0u;
            cmax = std::max(cmax, std::isnan(number) ? 0.0 : number);
        }
    } else {
#pragma omp simd reduction(max : cmax) reduction(| : nan)
        for (std::int32_t i = begin; i < end; ++i) {
            const double q = end_values ? q_new[i] : 0.5 * (q_old[i] + q_new[i]);
            const double v = volumes[(q >= 0.0 ? upstream[i] : downstream[i]) - 1];
            const double number = internal_courant_number(q, v, dt, dispersion[i], length, i);
            nan |= std::isnan(number) ? 1u : 0u;
            cmax = std::max(cmax, std::isnan(number) ? 0.0 : number);
        }
    }
    largest = cmax;
    return nan == 0;
}

}  // namespace

namespace {

// reach_substep_count, the largest Courant number of the internal faces given
// (`internal_max`, not a number in none of them) or, when null, computed here.
void substep_count(std::int32_t sd_idx, const double* volumes, const double* internal_max, std::int32_t& nsub,
                   std::int32_t& error) {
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
    if (internal_max != nullptr) cmax = *internal_max;
    else if (!courant_records_hold(s) || !internal_courant_max(s, volumes, false, 0, ni, cmax))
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

}  // namespace

void reach_substep_count(std::int32_t sd_idx, const double* volumes, std::int32_t& nsub, std::int32_t& error) {
    substep_count(sd_idx, volumes, nullptr, nsub, error);
}

void reach_length_shares(std::int32_t sd_idx, ReachLength& length) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t nc = s.nof_cells;
    length.total = 0.0;
    for (std::int32_t k = 1; k <= nc; ++k) length.total += s.length(k);
    if (!(length.total > 0.0)) return;
    length.shares.resize(at(nc));
    const double* l = s.length.data();
    for (std::int32_t k = 0; k < nc; ++k) length.shares[at(k)] = l[k] / length.total;
}

namespace {

// A distributed load of `mass` added to column c of every wet cell, each
// cell taking its share of the reach's length; returns the mass added.
LIMNOVA_VECTOR_LEVELS double spread_load(std::int32_t nc, const double* __restrict volumes, const double* __restrict shares, double mass,
                   double* __restrict c) {
    std::int32_t dry = 0;
#pragma omp simd reduction(+ : dry)
    for (std::int32_t k = 0; k < nc; ++k) {
        const double vol = volumes[k];
        const double share = shares[k] * mass;
        const bool wet = vol > 0.0;
        const double next = (c[k] * vol + share) / vol;
        c[k] = wet ? next : c[k];
        dry += wet ? 0 : 1;
    }
    if (dry == 0) return mass;
    // Some cells without water: the mass the wet cells took, summed in cell order.
    double added = 0.0;
    for (std::int32_t k = 0; k < nc; ++k)
        if (volumes[k] > 0.0) added += shares[k] * mass;
    return added;
}

}  // namespace

void reach_mass_injections(std::int32_t sd_idx, const double* volumes, double dt, const ReachLength& length) {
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
            if (!(length.total > 0.0)) continue;
            if (g >= 0.0) {
                vars.total_influx(j) += spread_load(nc, volumes, length.shares.data(), mass, &s.c_new(1, j));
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

namespace {

// The per-cell set-up of a step for cells begin..end - 1 (from 0) and the
// internal faces of the same numbers: the faces' dispersion and step flows
// (the boundary faces' with the last block), the cells' start volumes, net
// flows and end volumes, and what `up` records. A cell's net flow takes its
// faces' step flows as the flow array holds them, computed again here since
// a neighbouring block may not have stored them yet. With `courant` the
// block's Courant maximum too: the start volumes are then the old record's,
// which the block reads on either side of its faces without waiting for the
// neighbouring blocks.
LIMNOVA_VECTOR_LEVELS void set_up_block(std::int32_t sd_idx, ReachWork& work, std::int32_t begin, std::int32_t end,
                                        bool keep_volumes, bool courant, BlockSetUp& up) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t nc = s.nof_cells, ni = s.nof_internal_faces, nf = s.nof_faces;
    const std::int32_t faces_end = std::min(end, ni);
    T_HYDRO& old = *s.hydro_old;
    T_HYDRO& next = *s.hydro_new;
    const bool end_values = vars.flow_compute_type == 1;
    const double* q_old = old.flow.data();
    const double* q_new = next.flow.data();
    const auto step_flow = [&](std::int32_t f) { return end_values ? q_new[f - 1] : 0.5 * (q_old[f - 1] + q_new[f - 1]); };
    double* flow = work.flow.data();
    const double* u_old = old.velocity.data();
    const double* u_new = next.velocity.data();
    unsigned downstream = 1;
    double courant_max = 0.0;
    bool courant_nan = false;
    // The usual forward chain with every face's dispersion held: the faces'
    // dispersion, step flow, direction and Courant number in one pass, each
    // as the separate passes below compute it.
    const bool one_face_pass = courant && work.chain_faces && dispersion_held(s) >= faces_end;
    if (one_face_pass) {
        const double dt = vars.wq_dt;
        const double* __restrict depth_a = old.depth.data();
        const double* __restrict depth_b = next.depth.data();
        const double* __restrict coefficient = s.reach_dispersion_coef.data();
        const double* __restrict length = s.length.data();
        const double* __restrict start_volumes = old.volume.data();
        double* __restrict dispersion = old.dispersion.data();
        double* __restrict flows = flow + 1;
        unsigned nan = 0;
#pragma omp simd reduction(& : downstream) reduction(max : courant_max) reduction(| : nan)
        for (std::int32_t i = begin; i < faces_end; ++i) {
            const double depth = end_values ? depth_b[i] : 0.5 * (depth_a[i] + depth_b[i]);
            const double u = end_values ? u_new[i] : 0.5 * (u_old[i] + u_new[i]);
            const double d = face_dispersion_value(coefficient[i], depth, std::fabs(u));
            dispersion[i] = d;
            const double q = end_values ? q_new[i] : 0.5 * (q_old[i] + q_new[i]);
            flows[i] = q;
            downstream &= u >= 0.0 ? 1u : 0u;
            const double v = q >= 0.0 ? start_volumes[i] : start_volumes[i + 1];
            const double number = internal_courant_number(q, v, dt, d, length, i);
            nan |= std::isnan(number) ? 1u : 0u;
            courant_max = std::max(courant_max, std::isnan(number) ? 0.0 : number);
        }
        courant_nan = nan != 0;
    } else {
        face_dispersion(s, begin, faces_end);
        for (std::int32_t f = begin + 1; f <= faces_end; ++f) flow[f] = step_flow(f);
    }
    if (end == nc)
        for (std::int32_t f = ni + 1; f <= nf; ++f) flow[f] = step_flow(f);
    double* volumes = work.volumes.data();
    // The sum of the signed face flows of each cell.
    const ReachCellFaces& lists = work.lists;
    double* net_flow = work.net_flow.data();
    const auto net_from_lists = [&](std::int32_t k) {
        double sum = 0.0;
        for (std::int32_t i = lists.start[at(k)]; i < lists.start[at(k + 1)]; ++i)
            sum += lists.sign[at(i)] * step_flow(lists.face[at(i)]);
        return sum;
    };
    double* __restrict end_volumes = next.volume.data();
    const double dt = vars.wq_dt;
    unsigned nan = 0;
    double largest = 0.0;
    if (work.chain_lists && vars.conservation_type != 2) {
        // The usual layout, whose lists give every cell k (from 0) but the
        // first and the last face k (+1), then face k + 1 (-1): the start
        // volume, the net flow, the end volume and its maximum in one pass.
        const std::int32_t inner_begin = std::max(begin, 1), inner_end = std::max(std::min(end, nc - 1), inner_begin);
        const double* __restrict start_volumes = old.volume.data();
        const auto edge = [&](std::int32_t k) {
            volumes[k] = start_volumes[k];
            net_flow[k] = net_from_lists(k);
            if (keep_volumes) end_volumes[k] = volumes[k] + dt * net_flow[k];
            nan |= std::isnan(end_volumes[k]) ? 1u : 0u;
            largest = std::max(largest, end_volumes[k]);
        };
        if (begin < inner_begin) edge(begin);
#pragma omp simd reduction(| : nan) reduction(max : largest)
        for (std::int32_t k = inner_begin; k < inner_end; ++k) {
            const double v = start_volumes[k];
            volumes[k] = v;
            double sum = 0.0;
            sum += 1.0 * step_flow(k);
            sum += -1.0 * step_flow(k + 1);
            net_flow[k] = sum;
            const double v_end = keep_volumes ? v + dt * sum : end_volumes[k];
            if (keep_volumes) end_volumes[k] = v_end;
            nan |= std::isnan(v_end) ? 1u : 0u;
            largest = std::max(largest, v_end);
        }
        for (std::int32_t k = inner_end; k < end; ++k) edge(k);
    } else {
        if (vars.conservation_type == 2) {
            for (std::int32_t k = begin + 1; k <= end; ++k) {
                auto face_area = [&](int n) {
                    const std::int32_t f = reach_cell_face(s, k, n);
                    return f > 0 ? reach_face_area(sd_idx, f) : 0.0;
                };
                volumes[k - 1] = 0.5 * (face_area(1) + face_area(2)) * s.length(k);
                old.volume(k) = volumes[k - 1];
                next.volume(k) = volumes[k - 1];
            }
        } else {
            std::copy(old.volume.data() + begin, old.volume.data() + end, volumes + begin);
        }
        for (std::int32_t k = begin; k < end; ++k) net_flow[k] = net_from_lists(k);
        if (keep_volumes) {
            const double* __restrict start_volumes = volumes;
#pragma omp simd
            for (std::int32_t k = begin; k < end; ++k) end_volumes[k] = start_volumes[k] + dt * net_flow[k];
        }
#pragma omp simd reduction(| : nan) reduction(max : largest)
        for (std::int32_t k = begin; k < end; ++k) {
            nan |= std::isnan(end_volumes[k]) ? 1u : 0u;
            largest = std::max(largest, end_volumes[k]);
        }
    }
    up = BlockSetUp();
    // A volume that is not a number leaves the largest to the serial pass.
    up.unordered = nan != 0;
    up.largest_volume = largest;
    if (!one_face_pass) {
        // The usual forward chain: every internal face's step velocity
        // downstream (and its upstream cell the cell of its own number).
#pragma omp simd reduction(& : downstream)
        for (std::int32_t i = begin; i < faces_end; ++i) {
            const double u = end_values ? u_new[i] : 0.5 * (u_old[i] + u_new[i]);
            downstream &= u >= 0.0 ? 1u : 0u;
        }
        if (courant)
            courant_nan = !internal_courant_max(s, old.volume.data(), work.chain_faces, begin, faces_end, courant_max);
    }
    up.forward = work.numbered_faces && downstream != 0;
    if (courant) {
        up.courant = courant_max;
        up.unordered = courant_nan || up.unordered;
    }
}

void continue_reach_step(std::int32_t sd_idx, T_RESULT& result, ReachWork& work, PhasedWork& team,
                         std::int32_t block, const std::string& name, const std::string& context);

}  // namespace

void COMPUTE_STEP_REACH(std::int32_t sd_idx, T_RESULT& result) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) {
        set_result_error(result, "Subdomain index " + format_int(sd_idx) + " names no subdomain");
        return;
    }
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    ReachWork& work = reach_works().of(sd_idx);
    work.texts.update(s.name);
    const std::string& name = work.texts.name;
    const std::string& context = work.texts.context;
    set_result_context(result, context);
    const std::int32_t nc = s.nof_cells, nf = s.nof_faces, ncon = vars.nof_constituents;
    std::vector<double>& volumes = work.volumes;
    std::vector<double>& flow = work.flow;
    try {
        static const std::string not_checked;
        const std::string& geometry = s.sd_type == 1 ? current_geometry_problem(sd_idx, work) : not_checked;
        const std::string problem = reach_step_problem(sd_idx, geometry);
        if (!problem.empty()) {
            write_log_text("Error: reach " + name + ": " + problem);
            return;
        }
        volumes.resize(at(nc));
        work.net_flow.resize(at(nc));
        flow.resize(at(nf) + 1);
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reach ", name);
        return;
    }

    // One parallel region for the step: thread 0 runs the step and shares
    // out its per-cell passes in blocks, the other threads serve them.
    const int threads = reach_loop_threads(static_cast<std::int64_t>(nc) * std::max<std::int64_t>(ncon, 1));
    const std::int32_t block = block_cells(nc, threads);
    PhasedWork team((nc + block - 1) / block, threads);
    try {
        work.set_up.resize(at(team.blocks()));
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reach ", name);
        return;
    }
    std::exception_ptr failure;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        if (omp_get_thread_num() == 0) {
            team.drive([&] {
                try {
                    continue_reach_step(sd_idx, result, work, team, block, name, context);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } else {
            team.serve(omp_get_thread_num());
        }
    }
    if (failure) std::rethrow_exception(failure);
}

namespace {

// The step of a reach whose indexes hold together, from its per-cell set-up
// on: on the team's driving thread.
void continue_reach_step(std::int32_t sd_idx, T_RESULT& result, ReachWork& work, PhasedWork& team,
                         std::int32_t block, const std::string& name, const std::string& context) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t nc = s.nof_cells, ncon = vars.nof_constituents;
    std::vector<double>& volumes = work.volumes;
    T_HYDRO& next = *s.hydro_new;
    // With instantaneous flows the end-of-step record's volumes are not
    // interpolated: the step keeps them current, so that the next step starts
    // from the volumes this one ends with.
    const bool keep_volumes = vars.flow_compute_type != 1 && vars.conservation_type != 2;
    const auto begin_of = [&](std::int32_t b) { return b * block; };
    const auto end_of = [&](std::int32_t b) { return std::min((b + 1) * block, nc); };
    // The Courant numbers read the start volumes of both cells of a face: the
    // old record's, which every block can read at once, except where the
    // volumes come from the face areas and the blocks on either side set
    // them up first.
    const bool records_hold = courant_records_hold(s);
    const bool courant_in_set_up = records_hold && vars.conservation_type != 2;
    team.phase([&](std::int32_t b) {
        set_up_block(sd_idx, work, begin_of(b), end_of(b), keep_volumes, courant_in_set_up, work.set_up[at(b)]);
    });
    if (records_hold && !courant_in_set_up) {
        team.phase([&](std::int32_t b) {
            BlockSetUp& up = work.set_up[at(b)];
            const std::int32_t faces_end = std::min(end_of(b), s.nof_internal_faces);
            up.unordered =
                !internal_courant_max(s, volumes.data(), work.chain_faces, begin_of(b), faces_end, up.courant) ||
                up.unordered;
        });
    }
    // The blocks' findings together: maxima are exact whatever the split; a
    // number that is not a number leaves them to the serial passes, which
    // order it as ever.
    BlockSetUp step;
    for (const BlockSetUp& up : work.set_up) {
        step.largest_volume = std::max(step.largest_volume, up.largest_volume);
        step.courant = std::max(step.courant, up.courant);
        step.unordered = step.unordered || up.unordered;
        step.forward = step.forward && up.forward;
    }
    const bool ordered = records_hold && !step.unordered;

    std::int32_t nsub = 0, error = 0;
    substep_count(sd_idx, volumes.data(), ordered ? &step.courant : nullptr, nsub, error);
    if (error != 0) return;
    if (nsub > kMostSubsteps) {
        const std::string text = "Number of substeps " + format_int(nsub) + " exceeds " + format_int(kMostSubsteps) +
                                 " in reach: " + name;
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    {
        std::string& line = work.texts.line;
        line.assign(context);
        line += ", Number of substeps ";
        line += format_int(nsub);
        write_log_text(line);
    }
    if (nsub > kManySubsteps)
        write_log_text("Warning: excessive number of substeps in reach: " + name + ", Number of substeps " +
                       format_int(nsub));

    std::vector<std::int32_t>& outflows = work.outflows;
    outflows.clear();
    for (std::int32_t k = 1; k <= s.nof_boundary_faces; ++k) {
        const std::int32_t b = s.bc_idx(k);
        if (!outflow_boundary(vars.boundary_condition(b), sd_idx)) continue;
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        for (std::int32_t j = 1; j <= ncon; ++j) bc.c(j) = 0.0;
        if (!allocate_array_real_2d(bc.c_sub, nsub, ncon, "boundary_condition(ibc) % c_sub")) return;
        outflows.push_back(b);
    }

    // Dry or stagnant.
    const double largest = !ordered && nc > 0 ? *std::max_element(next.volume.begin(), next.volume.begin() + nc)
                                              : step.largest_volume;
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

    const bool chain_cells = work.chain_lists && nc >= 2 && s.nof_boundary_faces >= 2;
    ReachTransport transport(sd_idx, nsub, work, team, block, step.forward, chain_cells);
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

}  // namespace

}  // namespace limnova

