#include "reservoir_step.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/inflow_placement.h"
#include "compute/junction_mixing.h"
#include "compute/kept_work.h"
#include "compute/reservoir_boundary_flows.h"
#include "compute/reservoir_kinetics.h"
#include "compute/reservoir_layers.h"
#include "compute/selective_withdrawal.h"
#include "compute/vertical_mixing.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/step_probe.h"
#include "foundation/tables.h"
#include "foundation/text.h"
#include "foundation/water_properties.h"

namespace limnova {

namespace {

constexpr std::int32_t kManySubsteps = 50;
constexpr std::int32_t kSedimentTemperatureId = 2;
constexpr std::int32_t kDryConstituentId = 118;
constexpr double kDryConstituentValue = 0.001;
constexpr std::int32_t kSystemOutflowType = 11;
constexpr double kNoFlow = 1e-6;
// Joules per cubic metre and degree, and joules per terajoule.
constexpr double kHeatCapacity = 4.186e6;
constexpr double kTerajoule = 1e12;
constexpr std::int32_t kDissolvedOxygenId = 101;
constexpr std::int32_t kTemperatureId = 1;
constexpr std::int32_t kSalinityId = 301;

bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }

std::string name_of(const T_WQ_SUBDOMAIN& s) { return std::string(trim_right(s.name)); }

// The station whose pressure the oxygen recovery reads, when it is needed.
bool recovery_needs_station(std::int32_t s) {
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (!vars.temperature_present || find_constituent_idx_quiet(kDissolvedOxygenId) < 1 ||
        sd.do_recovery_fraction == 0.0)
        return false;
    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f)
        if (is_reservoir_outflow_face(s, f)) return true;
    return false;
}

bool station_usable(std::int32_t m) {
    return m >= 1 && m <= vars.met_station.size() && vars.met_station(m).var.size() >= 1;
}

std::string injection_problem(const T_WQ_SUBDOMAIN& s) {
    const std::int32_t ncon = vars.nof_constituents;
    if (s.nof_mass_injections_sd < 0 || s.nof_mass_injections_sd > s.mass_injection_idx.size())
        return "the injection list is shorter than its count";
    for (std::int32_t i = 1; i <= s.nof_mass_injections_sd; ++i) {
        const std::int32_t m = s.mass_injection_idx(i);
        if (m < 1 || m > vars.mass_injection.size()) return "injection index " + format_int(m) + " names no injection";
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        if (mi.nof_constituents_mi < 0 || mi.nof_constituents_mi > std::min(mi.cidx.size(), mi.conc.size()))
            return "an injection's constituent lists are shorter than its count";
        for (std::int32_t k = 1; k <= mi.nof_constituents_mi; ++k)
            if (mi.cidx(k) < 1 || mi.cidx(k) > ncon)
                return "an injection names constituent index " + format_int(mi.cidx(k));
        if (!mi.placement && mi.nof_constituents_mi > 0 && (mi.layer < 1 || mi.layer > s.nof_cells))
            return "an injection names layer " + format_int(mi.layer) + " of " + format_int(s.nof_cells);
    }
    return std::string();
}

// One boundary face as the substeps read it.
struct Face {
    std::int32_t b = 0;
    bool outflow = false;
    std::int32_t outlet = 0;    // parent outlet of an outflow face
    std::int32_t junction = 0;  // junction of an inflow face
    // An inflow face: no earlier inflow face arrives through its junction.
    bool first_of_junction = false;
    // An outflow face: its boundary's release masses (constituent 1 first),
    // whether the boundary leaves the system, and its sinks in the sink list.
    double* release = nullptr;
    bool leaves_system = false;
    std::size_t first_sink = 0, end_sink = 0;
};

// An outlet child or device inlet level that an outflow face's water leaves
// through: its release masses and its flow from each layer.
struct Sink {
    double* mass = nullptr;        // constituent 1; the next constituent `stride` further
    std::size_t stride = 0;
    const double* flow = nullptr;  // layer 1 first
};

// Working arrays of a reservoir's steps, kept with the reservoir: each step
// zeroes them as fresh arrays are, without allocating while the layer and
// face counts stay.
struct ReservoirWork {
    Array2<double> bface;
    Array1<double> entrain, vcur, vnew;
    std::vector<double> flux;
    std::vector<Face> faces;
    std::vector<Sink> sinks;
    // Whether every boundary release and sink is a sum of its own (no two
    // faces or children add to one), so that each can take its layers on
    // its own; whether some outflow face leaves the system.
    bool separate_sums = false, leaves_system = false;
    std::vector<const double*> sums;
    // The layer flows of each outlet child served by a device (its inlets'
    // flows summed), nof_cells values a child.
    std::vector<double> device_children;
    // Interfaces by number (index 0 unused): the distance between the layer
    // centres, dt x dispersion x area, the layers below and above and the one
    // whose water the interface flow carries (from 0).
    std::vector<double> dz, mixing;
    std::vector<std::int32_t> below, above, upwind;
    bool stacked = true;  // every interface k between layers k and k + 1
    // The balance of one constituent by layer (from 0): the net mass moved
    // in, the boundary faces' masses (a face after another), the entrained
    // masses and the new concentrations.
    std::vector<double> net, boundary, entrained, conc;
    // The step's log line, built in place.
    std::string line;
};

KeptWork<ReservoirWork>& reservoir_works() {
    static KeptWork<ReservoirWork> works;
    return works;
}

void zeroed(Array2<double>& a, std::int32_t n1, std::int32_t n2) {
    if (a.allocated() && a.extent1() == n1 && a.extent2() == n2)
        std::fill(a.data(), a.data() + a.count(), 0.0);
    else
        a.create(n1, n2);
}

void zeroed(Array1<double>& a, std::int32_t n) {
    if (a.allocated() && a.size() == n)
        std::fill(a.begin(), a.end(), 0.0);
    else
        a.create(static_cast<std::size_t>(n));
}

std::size_t size_of(std::int32_t n) { return static_cast<std::size_t>(std::max(n, 0)); }

// The layer loops of one constituent's balance over layers 0..n-1.
//
// An outflow face's masses q dt c, added to the net masses.
void outflow_masses(std::size_t n, double dt, const double* __restrict q, const double* __restrict c,
                    double* __restrict mass, double* __restrict net) {
    for (std::size_t k = 0; k < n; ++k) {
        mass[k] = q[k] * dt * c[k];
        net[k] += mass[k];
    }
}

// An inflow face's masses: its concentration (or each layer's own when
// `own`) times q dt; water leaving, or the trickle of a dry junction,
// carries the layer's own water.
void inflow_masses(std::size_t n, double dt, double value, bool own, const double* __restrict q,
                   const double* __restrict c, double* __restrict mass, double* __restrict net) {
    for (std::size_t k = 0; k < n; ++k) {
        double conc = own ? c[k] : value;
        if (q[k] < 0.0 || conc == kDryMarker) conc = c[k];
        mass[k] = conc * q[k] * dt;
        net[k] += mass[k];
    }
}

// The masses through interfaces 1..n (index k; layers from 0) when each
// interface lies between layers k - 1 and k: the water of the layer below
// for an upward (or zero) flow, else of the layer above, carried by the
// flow, less the diffusion mixing (dt x dispersion x area) x the difference
// over dz.
void stacked_interface_fluxes(std::size_t n, double dt, const double* __restrict c, const double* __restrict flow,
                              const double* __restrict mixing, const double* __restrict dz,
                              double* __restrict flux) {
    for (std::size_t k = 1; k <= n; ++k) {
        const double upwind = flow[k - 1] >= 0.0 ? c[k - 1] : c[k];
        const double advected = upwind * dt * flow[k - 1];
        const double diffused = mixing[k] * (c[k] - c[k - 1]) / dz[k];
        flux[k] = advected - diffused;
    }
}

// The entrained masses, added to the net masses, and the new concentrations
// (v_old c + net) / v_new.
void new_concentrations(std::size_t n, double dt, const double* __restrict entrain, const double* __restrict c,
                        const double* __restrict v_old, const double* __restrict v_new,
                        double* __restrict entrained, double* __restrict net, double* __restrict conc) {
    for (std::size_t k = 0; k < n; ++k) {
        entrained[k] = dt * entrain[k] * c[k];
        net[k] += entrained[k];
        conc[k] = (v_old[k] * c[k] + net[k]) / v_new[k];
    }
}

class ReservoirStep {
public:
    ReservoirStep(std::int32_t s, T_RESULT& result)
        : s_(s),
          sd_(vars.wq_subdomain(s)),
          result_(result),
          nc_(sd_.nof_cells),
          nb_(sd_.nof_boundary_faces),
          ncon_(vars.nof_constituents),
          work_(reservoir_works().of(s)),
          bface_(work_.bface),
          entrain_(work_.entrain),
          vcur_(work_.vcur),
          vnew_(work_.vnew),
          flux_(work_.flux),
          faces_(work_.faces) {}

    // Sizes the working arrays and lists the faces and their sinks; false
    // (with a log line) when memory runs out.
    bool prepare();
    void run();

private:
    void list_faces();
    void take_device_children();
    void take_interfaces();
    bool substep(std::int32_t n);
    bool drain_top_layer();
    void interface_fluxes(std::int32_t j);
    bool layer_balance(std::int32_t j);
    void add_releases(std::int32_t j, std::size_t layers, const double* c);
    double inflow_concentration(const Face& face, std::int32_t j, bool& own) const;
    bool fill_top_layer();
    void reset_release();
    void mix_profile();
    void release_concentrations();
    double heat(const Array1<double>& volumes, const Array2<double>& c) const;
    void fail_dry();
    // The reservoir's name, for the texts of a failure or of the log.
    std::string name() const { return name_of(sd_); }

    std::int32_t s_;
    T_WQ_SUBDOMAIN& sd_;
    T_RESULT& result_;
    std::int32_t nc_, nb_, ncon_;

    ReservoirWork& work_;
    Array2<double>& bface_;
    Array1<double>& entrain_;
    Array1<double>& vcur_;
    Array1<double>& vnew_;
    std::vector<double>& flux_;  // interface k at index k
    std::vector<Face>& faces_;
    double net_inflow_ = 0.0;
    double qa_ = 0.0, qb_ = 0.0, dt_ = 0.0;
    std::int32_t L_ = 0;

    // Heat budget of the first subdomain (terajoules).
    bool heat_ = false;
    double conv_ = 1.0;
    double heat_in_ = 0.0, heat_out_ = 0.0, heat_entrained_ = 0.0;
};

bool ReservoirStep::prepare() {
    const std::size_t nc = size_of(nc_), nb = size_of(nb_);
    try {
        zeroed(bface_, nc_, nb_);
        zeroed(entrain_, nc_);
        zeroed(vcur_, nc_);
        zeroed(vnew_, nc_);
        flux_.assign(nc + 1, 0.0);
        faces_.assign(nb, Face());
        for (std::vector<double>* v : {&work_.dz, &work_.mixing}) v->assign(nc + 1, 0.0);
        for (std::vector<std::int32_t>* v : {&work_.below, &work_.above, &work_.upwind}) v->assign(nc + 1, 0);
        for (std::vector<double>* v : {&work_.net, &work_.entrained, &work_.conc}) v->assign(nc, 0.0);
        work_.boundary.assign(nc * nb, 0.0);
        list_faces();
    } catch (const std::bad_alloc&) {
        write_log_text2("Error: no memory for the working arrays of reservoir ", name());
        return false;
    }
    heat_ = s_ == 1 && vars.temperature_present;
    conv_ = vars.units_system == 1 ? kCubicFeetToCubicMetres : 1.0;
    return true;
}

// The faces, and the sinks of the outflow faces in the order their masses
// are added up: a child's device inlet levels, then the child.
void ReservoirStep::list_faces() {
    std::size_t device_children = 0;
    for (std::int32_t f = 1; f <= nb_; ++f) {
        Face& face = faces_[static_cast<std::size_t>(f - 1)];
        face.b = sd_.bc_idx(f);
        face.outflow = is_reservoir_outflow_face(s_, f);
        if (face.outflow) {
            face.outlet = reservoir_face_outlet(s_, f);
            const T_OUTLET& o = sd_.parent_outlet(face.outlet);
            for (std::int32_t e = 1; e <= o.nof_elements; ++e)
                if (o.has_tcd(e)) ++device_children;
        } else {
            face.junction = find_upstream_jnct_of_bc(s_, face.b);
            face.first_of_junction = std::none_of(faces_.begin(), faces_.begin() + (f - 1), [&](const Face& g) {
                return !g.outflow && g.junction == face.junction;
            });
        }
    }
    work_.sinks.clear();
    work_.separate_sums = work_.leaves_system = false;
    work_.device_children.assign(device_children * size_of(nc_), 0.0);
    // Without constituents nothing is balanced (and the release arrays may be empty).
    if (ncon_ < 1) return;
    std::size_t child = 0;
    for (Face& face : faces_) {
        face.first_sink = face.end_sink = work_.sinks.size();
        if (!face.outflow) continue;
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(face.b);
        face.release = bc.c.data();
        face.leaves_system = bc.bc_type == kSystemOutflowType;
        const T_OUTLET& o = sd_.parent_outlet(face.outlet);
        T_OUTLET_HYDRO& oh = sd_.hydro_new->outlet_flows(face.outlet);
        const auto stride = static_cast<std::size_t>(oh.c.extent1());
        for (std::int32_t e = 1; e <= o.nof_elements; ++e) {
            if (!o.has_tcd(e)) {
                work_.sinks.push_back({&oh.c(e, 1), stride, oh.layer_flows(e).lflow.data()});
                continue;
            }
            const std::int32_t d = o.tcd_idx(e);
            T_TCD_HYDRO& th = sd_.hydro_new->tcd_flows(d);
            for (std::int32_t i = 1; i <= sd_.tcd(d).nof_inlets; ++i)
                work_.sinks.push_back(
                    {&th.c(i, 1), static_cast<std::size_t>(th.c.extent1()), th.layer_flows(i).lflow.data()});
            work_.sinks.push_back({&oh.c(e, 1), stride, work_.device_children.data() + child * size_of(nc_)});
            ++child;
        }
        face.end_sink = work_.sinks.size();
        work_.leaves_system = work_.leaves_system || face.leaves_system;
    }
    work_.sums.clear();
    for (const Face& face : faces_)
        if (face.outflow) work_.sums.push_back(face.release);
    for (const Sink& sink : work_.sinks) work_.sums.push_back(sink.mass);
    std::sort(work_.sums.begin(), work_.sums.end(), std::less<const double*>());
    work_.separate_sums = std::adjacent_find(work_.sums.begin(), work_.sums.end()) == work_.sums.end();
}

// The layer flows of the children served by a device: the sums of their
// inlets' layer flows of the step, in inlet order.
void ReservoirStep::take_device_children() {
    if (ncon_ < 1) return;
    const std::size_t nc = size_of(nc_);
    double* child = work_.device_children.data();
    for (const Face& face : faces_) {
        if (!face.outflow) continue;
        const T_OUTLET& o = sd_.parent_outlet(face.outlet);
        for (std::int32_t e = 1; e <= o.nof_elements; ++e) {
            if (!o.has_tcd(e)) continue;
            const std::int32_t d = o.tcd_idx(e);
            const T_TCD_HYDRO& th = sd_.hydro_new->tcd_flows(d);
            std::fill(child, child + nc, 0.0);
            for (std::int32_t i = 1; i <= sd_.tcd(d).nof_inlets; ++i) {
                const double* qi = th.layer_flows(i).lflow.data();
                for (std::size_t k = 0; k < nc; ++k) child[k] += qi[k];
            }
            child += nc;
        }
    }
}

// The interfaces' fixed parts over the step: their layers (those face_cells
// names, or k and k + 1 when it names no layers of the reservoir), the
// distance between the layer centres and dt x dispersion x area.
void ReservoirStep::take_interfaces() {
    const T_HYDRO& old = *sd_.hydro_old;
    const T_HYDRO& host = *sd_.hydro_host_1;
    const bool listed = sd_.face_cells.extent2() >= 2;
    work_.stacked = true;
    for (std::int32_t k = 1; k <= nc_ - 1; ++k) {
        const auto i = static_cast<std::size_t>(k);
        std::int32_t below = k, above = k + 1;
        if (listed && k <= sd_.face_cells.extent1()) {
            const std::int32_t c1 = sd_.face_cells(k, 1), c2 = sd_.face_cells(k, 2);
            if (c1 >= 1 && c1 <= nc_ && c2 >= 1 && c2 <= nc_) {
                below = c1;
                above = c2;
            }
        }
        work_.below[i] = below - 1;
        work_.above[i] = above - 1;
        work_.stacked = work_.stacked && below == k && above == k + 1;
        work_.dz[i] = 0.5 * (sd_.length(k) + sd_.length(k + 1));
        work_.mixing[i] = dt_ * old.dispersion(k) * host.area(k);
    }
}

void ReservoirStep::fail_dry() {
    const std::string text = "Reservoir " + name() + " goes dry";
    write_log_text(text);
    set_result_error(result_, text);
}

double ReservoirStep::heat(const Array1<double>& volumes, const Array2<double>& c) const {
    double h = 0.0;
    for (std::int32_t k = 1; k <= L_; ++k)
        h += volumes(k) * conv_ * kHeatCapacity * c(k, vars.temperature_cidx) / kTerajoule;
    return h;
}

void ReservoirStep::reset_release() {
    T_HYDRO& next = *sd_.hydro_new;
    for (const Face& face : faces_) {
        if (!face.outflow) continue;
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(face.b);
        for (std::int32_t j = 1; j <= ncon_; ++j) bc.c(j) = 0.0;
        const T_OUTLET& o = sd_.parent_outlet(face.outlet);
        T_OUTLET_HYDRO& oh = next.outlet_flows(face.outlet);
        for (std::int32_t e = 1; e <= o.nof_elements; ++e) {
            for (std::int32_t j = 1; j <= ncon_; ++j) oh.c(e, j) = 0.0;
            if (!o.has_tcd(e)) continue;
            T_TCD_HYDRO& th = next.tcd_flows(o.tcd_idx(e));
            for (std::int32_t i = 1; i <= sd_.tcd(o.tcd_idx(e)).nof_inlets; ++i)
                for (std::int32_t j = 1; j <= ncon_; ++j) th.c(i, j) = 0.0;
        }
    }
}

// A top layer that drains below its minimum joins the layer below.
bool ReservoirStep::drain_top_layer() {
    const std::int32_t L = L_;
    if (!(net_inflow_ < 0.0 && vnew_(L) < sd_.layer_vol_min(L))) return true;
    if (L == 1) {
        fail_dry();
        return false;
    }
    const double v_below = vcur_(L - 1), v_top = vcur_(L);
    for (std::int32_t j = 1; j <= ncon_; ++j) {
        if (vars.wq_constituent(j).flag_1 && v_below + v_top > 0.0)
            sd_.c_old(L - 1, j) = (v_below * sd_.c_old(L - 1, j) + v_top * sd_.c_old(L, j)) / (v_below + v_top);
        sd_.c_old(L, j) = 0.0;
        sd_.c_new(L, j) = 0.0;
    }
    vcur_(L - 1) += vcur_(L);
    vnew_(L - 1) += vnew_(L);
    vnew_(L) = 0.0;
    L_ = L - 1;
    return true;
}

// The mass of constituent j through each interface 1..L - 1 over the
// substep: the upwind water carried by the interface flow less the diffusion
// down the gradient.
void ReservoirStep::interface_fluxes(std::int32_t j) {
    const double* c = &sd_.c_old(1, j);
    const double* flow = sd_.hydro_old->flow.data();  // interface k at index k - 1
    const double* dz = work_.dz.data();
    const double* mixing = work_.mixing.data();
    const std::int32_t* upwind = work_.upwind.data();
    double* flux = flux_.data();
    const double dt = dt_;
    const auto interfaces = static_cast<std::size_t>(L_ - 1);
    if (work_.stacked) {
        stacked_interface_fluxes(interfaces, dt, c, flow, mixing, dz, flux);
        return;
    }
    for (std::size_t k = 1; k <= interfaces; ++k) {
        const double advected = c[upwind[k]] * dt * flow[k - 1];
        const double diffused = mixing[k] * (c[k] - c[k - 1]) / dz[k];
        flux[k] = advected - diffused;
    }
}

// The concentration of constituent j that inflow face brings into every
// layer, or `own` when each layer's own water stands for it.
double ReservoirStep::inflow_concentration(const Face& face, std::int32_t j, bool& own) const {
    own = false;
    const T_JUNCTION& jn = vars.junction(face.junction);
    const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(face.b);
    if (!jn.ambient_to_receiving) {
        // A junction's whole inflow enters through the first of its faces.
        return face.first_of_junction ? jn.c(j) : 0.0;
    }
    if (!bc.conc(j).is_ambient) {
        double scratch = 0.0, value = 0.0;
        boundary_concentration(face.b, face.junction, j, scratch, value);
        if (bc.entrainment.has_entrainment) value = bc.entrainment.c(j);
        if (j == vars.temperature_cidx) value += bc.heat_source;
        return value;
    }
    if (bc.conc(j).ambient_option == 1) return jn.c(j);
    own = true;
    return 0.0;
}

bool ReservoirStep::layer_balance(std::int32_t j) {
    const auto n = static_cast<std::size_t>(L_);
    const std::size_t nc = size_of(nc_);
    const double dt = dt_;
    const double* c = &sd_.c_old(1, j);
    const double* v_old = vcur_.data();
    const double* v_new = vnew_.data();
    const double* flux = flux_.data();
    double* net = work_.net.data();

    // The interfaces and the bottom and top withdrawals.
    if (n == 1) {
        net[0] = -c[0] * (qa_ + qb_) * dt;
    } else {
        net[0] = -qa_ * dt * c[0] - flux[1];
        for (std::size_t k = 1; k + 1 < n; ++k) net[k] = flux[k] - flux[k + 1];
        net[n - 1] = vars.wq_constituent(j).flag_3 ? flux[n - 1] - dt * qb_ * c[n - 1] : flux[n - 1];
    }

    // The boundary faces, one after the other.
    for (std::size_t f = 0; f < faces_.size(); ++f) {
        const Face& face = faces_[f];
        const double* q = &bface_(1, static_cast<std::int32_t>(f + 1));
        double* mass = work_.boundary.data() + f * nc;
        if (face.outflow) {
            outflow_masses(n, dt, q, c, mass, net);
        } else {
            bool own = false;
            const double value = inflow_concentration(face, j, own);
            inflow_masses(n, dt, value, own, q, c, mass, net);
        }
    }

    // The entrained water, and the new concentrations.
    double* entrained = work_.entrained.data();
    double* conc = work_.conc.data();
    new_concentrations(n, dt, entrain_.data(), c, v_old, v_new, entrained, net, conc);
    std::size_t finite = 0;
    while (finite < n && std::isfinite(conc[finite])) ++finite;

    // The releases take their masses layer by layer up to the first layer
    // whose concentration is no number, the layers below it their values.
    add_releases(j, finite < n ? finite + 1 : n, c);
    std::copy(conc, conc + finite, &sd_.c_new(1, j));
    if (finite == n) return true;

    const std::size_t k = finite;
    const double mass_old = v_old[k] * c[k];
    const double mass_new = mass_old + net[k];
    const std::string text = fixed_text(
        "NaN concentration in reservoir: " + name() + " Layer " + format_int(static_cast<std::int32_t>(k + 1)),
        kLongTextLength);
    write_log_text(text);
    write_log_text_real("mass_new ", mass_new);
    write_log_text_real("mass_old ", mass_old);
    write_log_text_real("net_flux ", net[k]);
    write_log_text_real("volume_new(i) ", v_new[k]);
    write_log_text_real("flux_tmp ", entrained[k]);
    write_log_text_real("flow ", nb_ > 0 ? bface_(static_cast<std::int32_t>(k + 1), nb_) : 0.0);
    write_log_text_real("c_tmp ", conc[k]);
    set_result_error(result_, text);
    return false;
}

// Adds the masses of constituent j that leave through the outflow faces in
// the first `layers` layers to the releases of their boundaries, outlet
// children and device inlet levels (and to the system's outflow and the
// heat budget). Each sum takes its layers in order; a sum that several faces
// or children add to takes them layer by layer and face by face.
void ReservoirStep::add_releases(std::int32_t j, std::size_t layers, const double* c) {
    const bool is_temperature = heat_ && j == vars.temperature_cidx;
    const double heat_factor = conv_ * kHeatCapacity / kTerajoule;
    const std::size_t nc = size_of(nc_);
    const auto jj = static_cast<std::size_t>(j - 1);
    const double dt = dt_;
    const double* boundary = work_.boundary.data();
    const double* entrained = work_.entrained.data();
    const std::vector<Sink>& sinks = work_.sinks;
    if (work_.separate_sums) {
        for (std::size_t f = 0; f < faces_.size(); ++f) {
            const Face& face = faces_[f];
            if (!face.outflow) continue;
            const double* mass = boundary + f * nc;
            double release = face.release[jj];
            for (std::size_t k = 0; k < layers; ++k) release += mass[k];
            face.release[jj] = release;
        }
        for (const Sink& sink : sinks) {
            double sum = sink.mass[jj * sink.stride];
            for (std::size_t k = 0; k < layers; ++k) sum += sink.flow[k] * dt * c[k];
            sink.mass[jj * sink.stride] = sum;
        }
    } else {
        for (std::size_t k = 0; k < layers; ++k) {
            for (std::size_t f = 0; f < faces_.size(); ++f) {
                const Face& face = faces_[f];
                if (!face.outflow) continue;
                face.release[jj] += boundary[f * nc + k];
                for (std::size_t i = face.first_sink; i < face.end_sink; ++i)
                    sinks[i].mass[jj * sinks[i].stride] += sinks[i].flow[k] * dt * c[k];
            }
        }
    }
    if (!work_.leaves_system && !is_temperature) return;
    double& outflux = vars.total_outflux(j);
    for (std::size_t k = 0; k < layers; ++k) {
        for (std::size_t f = 0; f < faces_.size(); ++f) {
            const Face& face = faces_[f];
            const double mass = boundary[f * nc + k];
            if (!face.outflow) {
                if (is_temperature) heat_in_ += heat_factor * mass;
                continue;
            }
            if (face.leaves_system) {
                outflux -= mass;
                vars.total_outflux_volume -= bface_(static_cast<std::int32_t>(k + 1), static_cast<std::int32_t>(f + 1));
            }
            if (is_temperature) heat_out_ += heat_factor * mass;
        }
        if (is_temperature) heat_entrained_ += heat_factor * entrained[k];
    }
}

// A top layer that fills past its maximum opens the next layer.
bool ReservoirStep::fill_top_layer() {
    const std::int32_t L = L_;
    const std::int32_t m = std::min(L + 1, nc_);
    if (!(vnew_(L) > sd_.layer_vol_max(L) + sd_.layer_vol_min(m))) return true;
    if (L >= nc_) {
        set_result_error(result_, "Reservoir top layer above maximum volume, " + name());
        return false;
    }
    vnew_(L + 1) = vnew_(L) - sd_.layer_vol_max(L);
    vnew_(L) = sd_.layer_vol_max(L);
    for (std::int32_t j = 1; j <= ncon_; ++j) {
        const T_WQ_CONSTITUENT& wc = vars.wq_constituent(j);
        if (wc.flag_1 || wc.id == kSedimentTemperatureId) sd_.c_new(L + 1, j) = sd_.c_new(L, j);
        else if (wc.id == kDryConstituentId) sd_.c_new(L + 1, j) = kDryConstituentValue;
    }
    T_HYDRO& old = *sd_.hydro_old;
    old.flow(L) = net_inflow_;
    old.velocity(L) = velocity_from_flow(old.flow(L), old.area(L));
    L_ = L + 1;
    return true;
}

bool ReservoirStep::substep(std::int32_t n) {
    for (std::int32_t k = 1; k <= nc_; ++k) vnew_(k) = vcur_(k);
    vnew_(L_) = vcur_(L_) + dt_ * net_inflow_;
    if (!drain_top_layer()) return false;
    if (!check_reservoir_min_volume(vnew_(L_), L_, s_)) {
        fail_dry();
        return false;
    }
    // The water each interface carries follows the sign of its flow, which
    // an opened layer changes.
    const double* flow = sd_.hydro_old->flow.data();
    if (!work_.stacked)
        for (std::size_t k = 1; k < static_cast<std::size_t>(L_); ++k)
            work_.upwind[k] = flow[k - 1] >= 0.0 ? work_.below[k] : work_.above[k];
    const auto nc = static_cast<std::ptrdiff_t>(nc_);
    for (std::int32_t j = 1; j <= ncon_; ++j) {
        if (!vars.wq_constituent(j).flag_1) {
            std::copy(&sd_.c_old(1, j), &sd_.c_old(1, j) + nc, &sd_.c_new(1, j));
            continue;
        }
        interface_fluxes(j);
        if (!layer_balance(j)) return false;
    }
    const auto kinetics = [&] {
        const ProbeScope probe(step_probe.kinetics_ns);
        return compute_kinetics_reservoir(s_, L_, vnew_.data(), dt_, n);
    };
    if (!add_mass_injections_reservoir(s_, vnew_.data(), dt_) || !kinetics()) {
        set_result_error(result_, "Computing reservoir: " + name());
        return false;
    }
    if (!fill_top_layer()) return false;
    for (std::int32_t k = 1; k <= nc_; ++k) vcur_(k) = vnew_(k);
    for (std::int32_t j = 1; j <= ncon_; ++j)
        std::copy(&sd_.c_new(1, j), &sd_.c_new(1, j) + nc_, &sd_.c_old(1, j));
    return true;
}

void ReservoirStep::mix_profile() {
    if (L_ < 1) return;
    bool unstable = false;
    check_profile_stability(s_, L_, unstable);
    for (std::int32_t calls = 0; unstable && calls < L_;) {
        mix_unstable_layers(s_, L_, vnew_);
        ++calls;
        if (calls < L_) check_profile_stability(s_, L_, unstable);
    }
    check_profile_stability(s_, L_, unstable);
    if (unstable) {
        write_log_text2("ERROR: unstable profile for: ", name());
        dump_profile_stability(s_, L_, unstable);
    }
}

void ReservoirStep::release_concentrations() {
    const T_HYDRO& next = *sd_.hydro_new;
    const double dt = vars.wq_dt;
    for (std::int32_t f = 1; f <= nb_; ++f) {
        const Face& face = faces_[static_cast<std::size_t>(f - 1)];
        if (!face.outflow) continue;
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(face.b);
        double total = 0.0;
        for (std::int32_t k = 1; k <= nc_; ++k) total += bface_(k, f);
        for (std::int32_t j = 1; j <= ncon_; ++j) bc.c(j) = std::fabs(total) >= kNoFlow ? bc.c(j) / (total * dt) : 0.0;

        const T_OUTLET& o = sd_.parent_outlet(face.outlet);
        T_OUTLET_HYDRO& oh = sd_.hydro_new->outlet_flows(face.outlet);
        for (std::int32_t e = 1; e <= o.nof_elements; ++e) {
            double qe = 0.0;
            for (std::int32_t k = 1; k <= nc_; ++k) qe += next.outlet_flows(face.outlet).layer_flows(e).lflow(k);
            const bool flows = std::fabs(qe) >= kNoFlow;
            for (std::int32_t j = 1; j <= ncon_; ++j) oh.c(e, j) = flows ? oh.c(e, j) / (dt * qe) : 0.0;
            if (!o.has_tcd(e)) continue;
            const std::int32_t d = o.tcd_idx(e);
            T_TCD_HYDRO& th = sd_.hydro_new->tcd_flows(d);
            for (std::int32_t i = 1; i <= sd_.tcd(d).nof_inlets; ++i) {
                double qi = 0.0;
                for (std::int32_t k = 1; k <= nc_; ++k) qi += th.layer_flows(i).lflow(k);
                const bool inlet_flows = flows && std::fabs(qi) >= kNoFlow;
                for (std::int32_t j = 1; j <= ncon_; ++j) th.c(i, j) = inlet_flows ? th.c(i, j) / (dt * qi) : 0.0;
            }
        }
    }
}

void ReservoirStep::run() {
    // compute_step_reservoir has checked the model (reservoir_step_problem).
    compute_reservoir_hydro_checked(s_, net_inflow_, result_);
    if (result_.failed()) return;
    distribute_boundary_flows_checked(s_, bface_, entrain_, result_);
    if (result_.failed()) return;
    compute_vertical_flows(s_, bface_, entrain_, result_);
    if (result_.failed()) return;
    compute_vertical_diffusion(s_, result_);
    if (result_.failed()) return;
    std::int32_t nsub = 0;
    compute_substeps_reservoir(s_, bface_, entrain_, nsub, result_);
    if (nsub == 0) nsub = 1;
    if (result_.failed()) return;
    dt_ = vars.wq_dt / nsub;
    take_device_children();
    take_interfaces();
    set_result_context_named(result_, "Computing reservoir: ", trim_right(sd_.name));
    {
        std::string& line = work_.line;
        line.assign("Computing reservoir: ");
        line += trim_right(sd_.name);
        line += ", Number of substeps ";
        line += format_int(nsub);
        write_log_text(line);
    }
    if (nsub > kManySubsteps)
        write_log_text("Warning: excessive number of substeps in reservoir: " + name() + ", Number of substeps " +
                       format_int(nsub));

    reset_release();
    for (std::int32_t k = 1; k <= nc_; ++k) vcur_(k) = sd_.hydro_old->volume(k);
    L_ = sd_.hydro_old->nof_active_layers;
    qa_ = step_res_value_a(s_);
    qb_ = step_res_value_b(s_);

    double heat_start = 0.0;
    if (heat_) {
        heat_start = heat(vcur_, sd_.c_old);
        write_log_text2("Start of step heat ", format_real(heat_start, 8));
    }

    for (std::int32_t n = 1; n <= nsub; ++n)
        if (!substep(n)) return;

    mix_profile();
    release_concentrations();
    recover_outlet_do(s_);
    if (sd_.sediment_temperature > 0.0 && vars.cidx_id2 >= 1)
        for (std::int32_t k = 1; k <= nc_; ++k) sd_.c_new(k, vars.cidx_id2) = sd_.sediment_temperature;

    if (heat_) {
        const double heat_end = heat(vnew_, sd_.c_new);
        write_log_text2("End of step heat ", format_real(heat_end, 8));
        write_log_text2("Heat change ", format_real(heat_end - heat_start, 8));
        write_log_text2("Inflow heat ", format_real(heat_in_, 8));
        write_log_text2("Outflow heat ", format_real(heat_out_, 8));
        write_log_text2("Entrain heat ", format_real(heat_entrained_, 8));
    }
    set_result_success(result_);
}

}  // namespace

void release_reservoir_work() {
    reservoir_works().release();
    release_layer_capacities();
    release_boundary_flow_work();
    release_placement_work();
    release_withdrawal_work();
}

double velocity_from_flow(double flow, double area) { return area > 0.001 ? flow / area : 0.0; }

double upwind_interface_conc(std::int32_t s, std::int32_t k, std::int32_t j) {
    if (!is_sd(s)) return 0.0;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = sd.nof_cells;
    if (k < 1 || k >= nc || j < 1 || j > sd.c_old.extent2() || sd.c_old.extent1() < nc || sd.hydro_old == nullptr ||
        k > sd.hydro_old->flow.size())
        return 0.0;
    std::int32_t below = k, above = k + 1;
    if (k <= sd.face_cells.extent1() && sd.face_cells.extent2() >= 2) {
        const std::int32_t c1 = sd.face_cells(k, 1), c2 = sd.face_cells(k, 2);
        if (c1 >= 1 && c1 <= nc && c2 >= 1 && c2 <= nc) {
            below = c1;
            above = c2;
        }
    }
    return sd.c_old(sd.hydro_old->flow(k) >= 0.0 ? below : above, j);
}

bool check_reservoir_min_volume(double v, std::int32_t L, std::int32_t s) {
    if (!is_sd(s)) return false;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (L != 1 || sd.layer_vol_min.size() < 1 || sd.layer_vol_min(1) <= v) return true;
    write_log_text2("Error: Reservoir volume below minimum in subdomain ", trim_right(sd.name));
    write_log_text_real("Reservoir volume: ", v);
    write_log_text_real("Reservoir minimum volume: ", sd.layer_vol_min(1));
    write_log_text("Stopping compute");
    return false;
}

bool add_mass_injections_reservoir(std::int32_t s, const double* v_new, double dt_sub) {
    if (!is_sd(s) || v_new == nullptr) return true;
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    if (!injection_problem(sd).empty()) return true;
    const std::int32_t nc = sd.nof_cells;
    for (std::int32_t i = 1; i <= sd.nof_mass_injections_sd; ++i) {
        const std::int32_t m = sd.mass_injection_idx(i);
        const T_MASS_INJECTION& mi = vars.mass_injection(m);
        if (mi.nof_constituents_mi < 1) continue;
        std::int32_t layer = mi.layer;
        if (mi.placement) {
            double storage = 0.0;
            for (std::int32_t k = 1; k <= nc; ++k) storage += v_new[k - 1];
            T_RESULT table;
            const double surface = elev_from_storage(s, storage, table);
            if (table.failed()) {
                write_log_text("Error: reservoir " + std::string(trim_right(sd.name)) +
                               ": no water surface for storage " + format_real(storage, 3) + " for its injections");
                return false;
            }
            layer = find_interval_clamped(surface - mi.depth, sd.elevation);
        }
        // A layer above the water surface hands its load to the water below.
        layer = std::clamp(layer, 1, nc);
        while (layer > 1 && !(v_new[layer - 1] > 0.0)) --layer;
        const double v = v_new[layer - 1];
        if (!(v > 0.0)) continue;
        for (std::int32_t q = 1; q <= mi.nof_constituents_mi; ++q) {
            const std::int32_t j = mi.cidx(q);
            const double load = injection_load_value(m, q);
            sd.c_new(layer, j) = std::max(sd.c_new(layer, j) * v + load * dt_sub, 0.0) / v;
        }
    }
    return true;
}

void recover_outlet_do(std::int32_t s) {
    if (!is_sd(s)) return;
    const std::int32_t do_idx = find_constituent_idx_quiet(kDissolvedOxygenId);
    const std::int32_t t_idx = find_constituent_idx_quiet(kTemperatureId);
    const std::int32_t s_idx = find_constituent_idx_quiet(kSalinityId);
    if (!vars.temperature_present || do_idx < 1 || t_idx < 1) return;
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const double fraction = sd.do_recovery_fraction;
    if (fraction == 0.0 || !station_usable(sd.met_station_idx) || sd.hydro_new == nullptr) return;
    const bool salinity = vars.gc301_present && s_idx >= 1;
    const std::int32_t ncon = vars.nof_constituents;
    if (do_idx > ncon || t_idx > ncon || (salinity && s_idx > ncon)) return;
    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f) {
        const std::int32_t p = reservoir_face_outlet(s, f);
        if (p < 1) continue;
        const double pressure = met_var_value(sd.met_station_idx, 1);
        T_BOUNDARY_CONDITION& bc = vars.boundary_condition(sd.bc_idx(f));
        if (bc.c.size() >= ncon) {
            const double sat = do_saturation(bc.c(t_idx), pressure, salinity ? bc.c(s_idx) : 0.0);
            if (sat > bc.c(do_idx)) bc.c(do_idx) += (sat - bc.c(do_idx)) * fraction;
        }
        if (p > sd.hydro_new->outlet_flows.size()) continue;
        Array2<double>& c = sd.hydro_new->outlet_flows(p).c;
        const std::int32_t ne = std::min(sd.parent_outlet(p).nof_elements, c.extent1());
        if (c.extent2() < ncon) continue;
        for (std::int32_t e = 1; e <= ne; ++e) {
            const double sat = do_saturation(c(e, t_idx), pressure, salinity ? c(e, s_idx) : 0.0);
            if (sat > c(e, do_idx)) c(e, do_idx) += (sat - c(e, do_idx)) * fraction;
        }
    }
}

std::string reservoir_step_problem(std::int32_t s) {
    if (!reservoir_layers_ready(vars.wq_subdomain(s)))
        return "its elevation-storage-area tables are not set for its " + format_int(vars.wq_subdomain(s).nof_cells) +
               " layers";
    std::string p = reservoir_flow_problem(s);
    if (!p.empty()) return p;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = sd.nof_cells, ncon = vars.nof_constituents;
    if (vars.total_outflux.size() < ncon) return "the accounting arrays are shorter than the constituent count";
    if (ncon > 0 &&
        (sd.c_old.extent1() < nc || sd.c_old.extent2() < ncon || sd.c_new.extent1() < nc || sd.c_new.extent2() < ncon))
        return "the concentration arrays are smaller than the layers and constituents";
    if (vars.cidx_id2 > ncon) return "the sediment temperature has constituent index " + format_int(vars.cidx_id2);
    for (std::int32_t f = 1; f <= sd.nof_boundary_faces; ++f) {
        const std::int32_t b = sd.bc_idx(f);
        const T_BOUNDARY_CONDITION& bc = vars.boundary_condition(b);
        if (bc.c.size() < ncon) return "boundary " + std::string(trim_right(bc.name)) + " has no concentrations";
        const std::int32_t o = reservoir_face_outlet(s, f);
        if (o < 1) continue;
        const T_OUTLET& out = sd.parent_outlet(o);
        const Array2<double>& c = sd.hydro_new->outlet_flows(o).c;
        if (ncon > 0 && (c.extent1() < out.nof_elements || c.extent2() < ncon))
            return "parent outlet " + format_int(o) + " has no release concentrations";
        for (std::int32_t e = 1; e <= out.nof_elements; ++e) {
            if (!out.has_tcd(e)) continue;
            const std::int32_t d = out.tcd_idx(e);
            const Array2<double>& tc = sd.hydro_new->tcd_flows(d).c;
            if (ncon > 0 && (tc.extent1() < sd.tcd(d).nof_inlets || tc.extent2() < ncon))
                return "control device " + format_int(d) + " has no release concentrations";
        }
    }
    p = injection_problem(sd);
    if (!p.empty()) return p;
    p = reservoir_kinetics_problem(s);
    if (!p.empty()) return p;
    if (recovery_needs_station(s) && !station_usable(sd.met_station_idx))
        return "the outlet oxygen recovery needs the atmospheric pressure, and no meteorological station is assigned";
    if (vars.temperature_present && vars.gc301_present) {
        const std::int32_t si = find_constituent_idx_quiet(kSalinityId);
        if (si > ncon) return "salinity has constituent index " + format_int(si);
    }
    return std::string();
}

void compute_step_reservoir(std::int32_t sd_idx, T_RESULT& result) {
    if (!is_sd(sd_idx)) {
        set_result_error(result, "Subdomain index " + format_int(sd_idx) + " names no subdomain");
        return;
    }
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(sd_idx);
    set_result_context_named(result, "Computing reservoir: ", trim_right(sd.name));
    const std::string problem = reservoir_step_problem(sd_idx);
    if (!problem.empty()) {
        write_log_text("Error: reservoir " + name_of(sd) + ": " + problem);
        return;
    }
    ReservoirStep step(sd_idx, result);
    if (!step.prepare()) return;
    step.run();
}

}  // namespace limnova
