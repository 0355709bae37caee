// Speed of whole water-quality steps over a river network, and a hash of
// everything they compute.
//
// The network, built through the engine's adapters the way the host builds it:
//
//   inflow -> J0 -> reach 1 -> J2 (+ local inflow) -> reach 3 (distributed load)
//   -> J4 -> lake 5 -> J6 -> reach 7 -> J8 -> lake 9 -> J10 -> reach 11 -> J12
//
// Four reaches of 5,000 cells each (20,000 cells), two lakes of 20 layers,
// each with a parent outlet of two children, the second served by a
// temperature-control device of three inlet levels, and entrainment at the
// lake inflow. Twelve constituents (water and sediment temperature, dissolved
// oxygen, three BOD instances and six general constituents) with the
// stand-in kinetics modules. Hourly hydrologic steps with changing flows, four
// water-quality steps each; 100 steps per run.
//
// For each solution order and thread count (the most a step may take) the
// program prints the time of a step, the part of it spent inside the kinetics
// modules, and the engine's own part (the rest) with where it goes, in ms per
// step: the reach transport loops, the junction and lake steps, the engine's
// work around the calls into the modules, the writing of the log and
// everything else (reach set-up, hydro stepping, the driver); then the
// engine's share of the step, ns per cell x transported constituent x
// substep of the reaches, and a hash of all results (concentrations, volumes,
// boundary and junction values, outlet and device values, booked fluxes). The
// hashes of every thread count must agree.
//
// No clock is read around a single module call (there are nearly a million
// a step, and reading the clock would cost more than most calls): each row is
// run twice, once as it is and once with the modules' ComputeKinetics and
// ComputeDerivedVariables replaced by procedures that do nothing. The
// kinetics time of the second run is the engine's work around the calls
// ("calls"); what the first run's kinetics take beyond it is the time inside
// the modules ("modules"). The second run's results are not those of the
// model, and only the first run's hash is shown.
//
// Every figure is wall time: on a machine whose processors are taken by
// other programs it includes their share. The program prints the load at its
// start and end and warns before a row when fewer processors are free than
// the row's threads; "free" is the processors other programs left free when
// the row started (sampled from the running threads of /proc/loadavg). With
// --runs N each row keeps the fastest of N runs, which shrugs off a passing
// load.
//
// The engine writes a console line on standard output each time it opens or
// closes a compute log, and every run of a row opens and closes one. Those
// lines are held aside while the figures are printed and passed to standard
// error after the table (or before a failure's text), so that the table
// stays together on a terminal, in a file or in a pipe.
//
// Usage: limnova_network_bench [--steps N] [--threads a,b,c] [--orders 1,2] [--runs N] [--busy] [--no-kinetics]
//                              [--one-run]
//   --threads: thread counts, 0 standing for all processors (default 1,2,4,0)
//   --runs: runs per row and kind, the fastest kept (default 1)
//   --busy: N-2 spinning background threads of the program's own run beside
//           every measurement, as on a machine whose cores are partly taken
//   --no-kinetics: the modules set up but not called in the steps, for the
//           engine's own share of a step (other results, other hashes)
//   --one-run: each row run once, as it is, without the run that splits the
//           kinetics between the modules and the engine (for profilers)
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter.h"
#include "bench/busy_threads.h"
#include "foundation/step_probe.h"
#include "foundation/model.h"

namespace {

using namespace limnova;
namespace fs = std::filesystem;

constexpr std::int32_t kReachCells = 5000;
constexpr std::int32_t kLayers = 20;
constexpr std::int32_t kStepsPerHydroStep = 4;
constexpr std::int32_t kStation = 5;
const std::vector<std::int32_t> kConstituents{1, 2, 101, 111, 112, 113, 302, 303, 304, 305, 306, 307};

void check(const T_RESULT& r, const std::string& what) {
    if (r.failed()) throw std::runtime_error(what + ": " + std::string(r.text()));
}

template <class F>
void ok(const std::string& what, F&& call) {
    T_RESULT r;
    call(r);
    check(r, what);
}

std::vector<std::int32_t> face_row(std::initializer_list<std::int32_t> faces) {
    std::vector<std::int32_t> row(faces);
    row.resize(12, 2147483647);
    return row;
}

// A chain of n cells: internal faces 0..n-2, the inflow face n-1, the outflow face n.
void reach_geometry(std::int32_t id, std::int32_t n, std::int32_t inflow_bc, std::int32_t outflow_bc) {
    std::vector<std::int32_t> face_cells, cell_faces;
    for (std::int32_t f = 1; f < n; ++f) face_cells.insert(face_cells.end(), {f - 1, f});
    face_cells.insert(face_cells.end(), {-1, 0, n - 1, -1});
    for (std::int32_t k = 0; k < n; ++k) {
        const std::vector<std::int32_t> row = face_row({k == 0 ? n - 1 : k - 1, k == n - 1 ? n : k});
        cell_faces.insert(cell_faces.end(), row.begin(), row.end());
    }
    std::vector<double> lengths(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k) lengths[static_cast<std::size_t>(k)] = 90.0 + (k * 37 % 23);
    ok("reach geometry", [&](T_RESULT& r) {
        set_subdomain_geo(id, 1, n, n + 1, n - 1, face_cells, cell_faces, {inflow_bc, outflow_bc}, lengths, r);
    });
}

// Layers 2 m thick over 1 km2, bottom 100 m; the layer interfaces, then the
// inflow face and the release face at the top layer.
void lake_geometry(std::int32_t id, std::int32_t inflow_bc, std::int32_t release_bc) {
    const std::int32_t n = kLayers;
    std::vector<std::int32_t> face_cells, cell_faces;
    for (std::int32_t f = 1; f < n; ++f) face_cells.insert(face_cells.end(), {f - 1, f});
    face_cells.insert(face_cells.end(), {-1, n - 1, n - 1, -1});
    for (std::int32_t k = 1; k <= n; ++k) {
        std::vector<std::int32_t> faces;
        if (k > 1) faces.push_back(k - 2);
        if (k < n) faces.push_back(k - 1);
        if (k == n) faces.insert(faces.end(), {n - 1, n});
        faces.resize(12, 2147483647);
        cell_faces.insert(cell_faces.end(), faces.begin(), faces.end());
    }
    ok("lake geometry", [&](T_RESULT& r) {
        set_subdomain_geo(id, 2, n, n + 1, n - 1, face_cells, cell_faces, {inflow_bc, release_bc},
                          std::vector<double>(static_cast<std::size_t>(n), 2.0), r);
    });
}

// Tables, outlets, the control device, mixing and entrainment of a lake whose boundaries exist.
void lake_set_up(std::int32_t id, std::int32_t inflow_bc, std::int32_t release_bc) {
    const double top = 100.0 + 2.0 * kLayers;
    ok("lake tables", [&](T_RESULT& r) { set_res_elev_stor_area(id, {100.0, 0.0, top, 2.0e6 * kLayers}, {100.0, 100.0, top, 100.0}, 1, r); });
    ok("parent outlets", [&](T_RESULT& r) { set_nof_reservoir_parent_outlets(id, 1, r); });
    ok("outlet children", [&](T_RESULT& r) { set_res_outlet_data(id, 0, {106.0, 128.0}, {10.0, 10.0}, r); });
    ok("outlet boundary", [&](T_RESULT& r) { set_outlet_bc_data(id, {release_bc}, r); });
    ok("devices", [&](T_RESULT& r) { set_num_res_tcds(id, 1, r); });
    ok("device", [&](T_RESULT& r) {
        set_res_tcd_data(id, 0, 0, 1, {112.0, 124.0, 132.0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {2.0, 2.0, 2.0}, 0.0, r);
    });
    ok("mixing", [&](T_RESULT& r) { set_res_vert_mixing_method(id, 1, r); });
    ok("stability", [&](T_RESULT& r) { set_dispersion_stability_parameters(id, 1e-5, 1e-4, 0.5, r); });
    ok("entrainment", [&](T_RESULT& r) { set_res_entrainment(inflow_bc, 0.3, 0.1, 0.001, 20.0, r); });
    ok("distance to the dam", [&](T_RESULT& r) { set_dist_to_res_dam(inflow_bc, 5000.0, r); });
}

struct Boundary {
    std::int32_t id, type, us, ds;
};

const std::vector<Boundary> kBoundaries{
    {100, 9, -1, 1},  {101, 1, -1, 1},  {102, 3, 1, 3},   {103, 9, -1, 3},  {104, 1, -1, 3},
    {105, 3, 3, -1},  {106, 11, -1, 5}, {107, 4, 5, 7},   {108, 1, -1, 7},  {109, 3, 7, -1},
    {110, 11, -1, 9}, {111, 4, 9, 11},  {112, 1, -1, 11}, {113, 3, 11, -1},
};

// The flows of hydrologic level h (changing from hour to hour).
struct Flows {
    double inflow, local;
};
Flows flows_of(std::int32_t h) { return {50.0 + 8.0 * std::sin(0.4 * h), 10.0 + 2.0 * std::cos(0.3 * h)}; }

void reach_level(std::int32_t id, std::int32_t n, double q, double growth, std::int32_t data_type) {
    const auto nf = static_cast<std::size_t>(n + 1);
    std::vector<double> flows(nf), areas(nf), widths(nf, 20.0);
    for (std::size_t f = 0; f + 2 < nf; ++f) {
        flows[f] = q + growth * static_cast<double>(f) / n;
        areas[f] = 100.0 + 10.0 * std::sin(0.001 * static_cast<double>(f));
    }
    flows[nf - 2] = q;  // inflow face
    flows[nf - 1] = q + growth;
    areas[nf - 2] = areas[nf - 1] = 100.0;
    ok("reach hydro", [&](T_RESULT& r) { update_reach_hydro(id, flows, areas, widths, data_type, r); });
}

// A lake that releases what it takes in, at a constant storage.
void lake_level(std::int32_t id, double inflow, std::int32_t data_type) {
    const double storage = 3.5e7, release = inflow;
    // The device's child takes the larger part of the release, split over its inlets.
    const double first = 0.3 * release, device = release - first;
    ok("lake hydro", [&](T_RESULT& r) {
        update_reservoir_hydro(id, storage, 0.0, 0.0, {inflow, release}, {first, device},
                               {0.5 * device, 0.3 * device, 0.2 * device}, data_type, r);
    });
}

void boundary_flow(std::int32_t id, double q, std::int32_t data_type) {
    ok("boundary flow", [&](T_RESULT& r) { update_boundary_flow(id, q, data_type, r); });
}

void hydro_levels(std::int32_t h) {
    const Flows q = flows_of(h);
    const double reach_3 = q.inflow + 0.5 + q.local;
    for (const std::int32_t data_type : h == 0 ? std::vector<std::int32_t>{1, 2} : std::vector<std::int32_t>{3}) {
        reach_level(1, kReachCells, q.inflow, 0.5, data_type);
        reach_level(3, kReachCells, reach_3, 0.3, data_type);
        lake_level(5, reach_3 + 0.3, data_type);
        reach_level(7, kReachCells, reach_3 + 0.3, 0.2, data_type);
        lake_level(9, reach_3 + 0.5, data_type);
        reach_level(11, kReachCells, reach_3 + 0.5, 0.1, data_type);
        boundary_flow(100, q.inflow, data_type);
        boundary_flow(103, q.local, data_type);
        boundary_flow(113, reach_3 + 0.6, data_type);
    }
}

// Description files of the stand-in modules, with six general-constituent
// instances, beside a link to the stand-ins' library folder.
std::string kinetics_root(const fs::path& dir) {
    const fs::path standard = fs::path(KINETICS_FIXTURE_DIR) / "standard";
    fs::create_directories(dir / "params");
    for (const char* file : {"Temperature_Params.txt", "NSM1_Params.txt"})
        fs::copy_file(standard / "params" / file, dir / "params" / file, fs::copy_options::overwrite_existing);
    std::ofstream gc(dir / "params" / "GC_Params.txt");
    gc << "* General-constituent stand-in with six instances.\n* Constituents\n7\n"
          "301, Salinity, Salinity, T, F, F\n";
    for (int k = 1; k <= 6; ++k)
        gc << 301 + k << ", GConstituent" << k << ", General Constituent " << k << ", T, F, F\n";
    gc << "* Parameter groups\n6\n";
    for (int k = 1; k <= 6; ++k) gc << k << ", General Constituent " << k << ", Instance " << k << "\n";
    gc << "* Parameters\n6\n";
    for (int k = 1; k <= 6; ++k) gc << 310 + k << ", decay_rate, Decay rate " << k << ", 1/d, " << k << "\n";
    gc << "* Parameter options\n0\n";
    gc.close();
    fs::remove(dir / "lib");
    fs::create_directory_symlink(standard / "lib", dir / "lib");
    return dir.string();
}

void build_network(const std::string& root, const fs::path& log, std::int32_t order, std::int32_t threads) {
    ok("log", [&](T_RESULT& r) { set_log_filename(log.string(), r); });
    ok("init", [&](T_RESULT& r) { init(2, r); });
    ok("threads", [&](T_RESULT& r) { set_num_threads(threads, r); });
    ok("run window", [&](T_RESULT& r) {
        set_run_time_info("2026-06-01, 00:00", "2026-06-10, 00:00", 3600.0, 3600.0 / kStepsPerHydroStep, r);
    });
    ok("flow type", [&](T_RESULT& r) { set_flow_compute_type(1, r); });
    ok("order", [&](T_RESULT& r) { set_solution_order(order, r); });
    ok("conservation", [&](T_RESULT& r) { set_conservation_type(1, r); });
    ok("subdomains", [&](T_RESULT& r) { set_wq_subdomain_ids({1, 3, 5, 7, 9, 11}, r); });
    for (const std::int32_t id : {1, 3, 5, 7, 9, 11}) {
        const std::string name = (id == 5 || id == 9 ? "Lake " : "Reach ") + std::to_string(id);
        ok("name", [&](T_RESULT& r) { set_subdomain_name(id, name.c_str(), static_cast<std::int32_t>(name.size()), r); });
    }
    reach_geometry(1, kReachCells, 101, 102);
    reach_geometry(3, kReachCells, 104, 105);
    reach_geometry(7, kReachCells, 108, 109);
    reach_geometry(11, kReachCells, 112, 113);
    lake_geometry(5, 106, 107);
    lake_geometry(9, 110, 111);
    ok("junctions", [&](T_RESULT& r) { set_wq_subdomain_junction_ids({0, 2, 4, 6, 8, 10, 12}, r); });
    for (std::int32_t j = 0; j <= 12; j += 2) {
        const std::string name = "Junction " + std::to_string(j);
        ok("junction name", [&](T_RESULT& r) { set_junction_name(j, name.c_str(), static_cast<std::int32_t>(name.size()), r); });
    }
    std::vector<std::int32_t> ids;
    for (const Boundary& b : kBoundaries) ids.push_back(b.id);
    ok("boundaries", [&](T_RESULT& r) { set_wq_subdomain_boundary_ids(ids, r); });
    for (const Boundary& b : kBoundaries)
        ok("boundary", [&](T_RESULT& r) { set_subdomain_boundary(b.id, b.type, b.us, b.ds, r); });
    const std::vector<std::vector<std::int32_t>> lists{{100, 101}, {102, 103, 104}, {105, 106}, {107, 108},
                                                      {109, 110}, {111, 112}, {113}};
    for (std::size_t j = 0; j < lists.size(); ++j)
        ok("junction", [&](T_RESULT& r) { set_subdomain_junction(static_cast<std::int32_t>(2 * j), lists[j], r); });
    lake_set_up(5, 106, 107);
    lake_set_up(9, 110, 111);
    ok("regions", [&](T_RESULT& r) { set_wq_region_ids({1}, r); });
    ok("stations", [&](T_RESULT& r) { set_met_station_ids({kStation}, r); });
    const double weather[] = {1.0, 22.0, 12.0, 300.0, 0.2, 2.0};
    for (std::int32_t code = 1; code <= 6; ++code)
        ok("weather", [&](T_RESULT& r) { set_met_data_constant(kStation, code, weather[code - 1], r); });
    for (const std::int32_t id : {1, 3, 5, 7, 9, 11}) {
        ok("region", [&](T_RESULT& r) { set_wq_subdomain_region(id, 1, r); });
        ok("station", [&](T_RESULT& r) { set_wq_subdomain_met_station(id, kStation, r); });
    }
    for (const std::int32_t id : {1, 3, 7, 11})
        ok("dispersion", [&](T_RESULT& r) { set_reach_dispersion_coefs(id, 2.0, 4.0, r); });
    static const char* const kLibraries[][2] = {{"Temperature", "Temperature_Params.txt"},
                                               {"NSM1", "NSM1_Params.txt"},
                                               {"General Constituent Simulation Module", "GC_Params.txt"}};
    for (const auto& lib : kLibraries) {
        const std::string path = root + "/params/" + lib[1];
        ok("parameter file", [&](T_RESULT& r) {
            set_param_file_path(lib[0], static_cast<std::int32_t>(std::strlen(lib[0])), path.c_str(),
                                static_cast<std::int32_t>(path.size()), r);
        });
    }
    ok("constituents", [&](T_RESULT& r) { set_wq_constituent_info(kConstituents, r); });
    ok("reservoir profiles", [&](T_RESULT& r) { set_ic_interp_method(2, 1, r); });
    for (std::size_t i = 0; i < kConstituents.size(); ++i) {
        const std::int32_t c = kConstituents[i];
        const double base = c == 1 ? 18.0 : c == 101 ? 8.0 : 1.0 + static_cast<double>(i);
        for (const std::int32_t lake : {5, 9})
            ok("lake profile", [&](T_RESULT& r) {
                set_ic_reservoir(lake, c, {100.0, 130.0}, {0.7 * base, base}, false, r);
            });
        for (const std::int32_t reach : {1, 3, 7, 11})
            ok("reach value", [&](T_RESULT& r) { set_ic_reach(reach, c, 0.9 * base, r); });
        for (std::int32_t j = 0; j <= 12; j += 2)
            ok("junction value", [&](T_RESULT& r) { set_ic_junction(j, c, base, r); });
        ok("inflow quality", [&](T_RESULT& r) { set_boundary_conc_constant(100, c, 1.2 * base, r); });
        ok("local quality", [&](T_RESULT& r) { set_boundary_conc_constant(103, c, 0.6 * base, r); });
    }
    ok("injections", [&](T_RESULT& r) { set_mass_injection_ids({50, 51}, r); });
    ok("spread load", [&](T_RESULT& r) { set_mi_geometry_reach(50, 3, true, 0, r); });
    ok("spread load constituents", [&](T_RESULT& r) { set_mass_injection_constit_ids(50, {302, 303}, r); });
    ok("spread load 302", [&](T_RESULT& r) { set_mi_conc_constant(50, 302, 40.0, r); });
    ok("spread load 303", [&](T_RESULT& r) { set_mi_conc_constant(50, 303, 25.0, r); });
    ok("point load", [&](T_RESULT& r) { set_mi_geometry_reach(51, 7, false, 1200, r); });
    ok("point load constituent", [&](T_RESULT& r) { set_mass_injection_constit_ids(51, {304}, r); });
    ok("point load 304", [&](T_RESULT& r) { set_mi_conc_constant(51, 304, 15.0, r); });
    ok("link injections", [&](T_RESULT& r) { initialize_mass_injections(r); });
    ok("finalize", [&](T_RESULT& r) { finalize_initialization(r); });
    hydro_levels(0);
    ok("initial volumes", [&](T_RESULT& r) { set_initial_cell_volumes(r); });
}

// FNV-1a over the bytes of every value.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void add(const double* p, std::size_t n) {
        const auto* b = reinterpret_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n * sizeof(double); ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void add(const Array1<double>& a) { add(a.data(), static_cast<std::size_t>(a.size())); }
    void add(const Array2<double>& a) { add(a.data(), a.count()); }
};

std::uint64_t results_hash() {
    Hash h;
    for (const T_WQ_SUBDOMAIN& s : vars.wq_subdomain) {
        h.add(s.c_new);
        h.add(s.c_old);
        for (const T_HYDRO* level : {s.hydro_old, s.hydro_new})
            if (level != nullptr) h.add(level->volume);
        if (s.hydro_new != nullptr) {
            for (const T_OUTLET_HYDRO& o : s.hydro_new->outlet_flows) h.add(o.c);
            for (const T_TCD_HYDRO& d : s.hydro_new->tcd_flows) h.add(d.c);
        }
    }
    for (const T_JUNCTION& j : vars.junction) {
        h.add(j.c);
        h.add(j.c_sub);
    }
    for (const T_BOUNDARY_CONDITION& b : vars.boundary_condition) {
        h.add(b.c);
        h.add(b.c_sub);
    }
    h.add(vars.total_influx);
    h.add(vars.total_outflux);
    return h.h;
}

// Procedures that stand in for the modules' compute procedures and do
// nothing, for the run that finds the engine's work around the calls.
void no_kinetics(const std::int32_t*, const double*, const double*, const std::int32_t*, const std::int32_t*,
                 const std::int32_t*, double*) {}
void no_derived_variables(const std::int32_t*, const double*, const std::int32_t*, const std::int32_t*,
                          const std::int32_t*, double*) {}

void replace_module_calls() {
    for (T_WQ_DLL* dll : {&vars.temperature_dll, &vars.nsm1_dll, &vars.gc_dll}) {
        dll->compute_kinetics_found = no_kinetics;
        dll->compute_derived_variables_found = no_derived_variables;
    }
}

// One run's times in ms per step.
struct Times {
    double step_ms = 0.0, kinetics_ms = 0.0, transport_ms = 0.0, network_ms = 0.0, log_ms = 0.0;
    double ns_per_unit = 0.0;
    std::uint64_t hash = 0;
};

enum class Modules { called, replaced, off };

Times run_network(const std::string& root, const fs::path& dir, std::int32_t order, int threads, std::int32_t steps,
                  Modules modules) {
    build_network(root, dir / "compute.log", order, threads);
    if (modules == Modules::off) vars.temperature_in_use = vars.nsm1_in_use = vars.gc_in_use = false;
    if (modules == Modules::replaced) replace_module_calls();
    step_probe = StepProbe{};
    step_probe.on = true;
    // The steps alone are timed, not the host's hydraulic updates between them.
    double ns = 0.0;
    for (std::int32_t n = 0; n < steps; ++n) {
        const std::int32_t h = n / kStepsPerHydroStep, s = n % kStepsPerHydroStep;
        if (s == 0 && h > 0) hydro_levels(h);
        T_RESULT r;
        const auto started = std::chrono::steady_clock::now();
        compute_step(h, s, r);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
        check(r, "step " + std::to_string(n));
    }
    step_probe.on = false;
    Times t;
    const double per_step_ms = 1e-6 / steps;
    t.step_ms = ns * per_step_ms;
    t.kinetics_ms = step_probe.kinetics_ns * per_step_ms;
    t.transport_ms = step_probe.transport_ns * per_step_ms;
    t.network_ms = step_probe.network_ns * per_step_ms;
    t.log_ms = step_probe.log_ns * per_step_ms;
    t.ns_per_unit = step_probe.transport_ns / step_probe.units;
    t.hash = results_hash();
    ok("teardown", [&](T_RESULT& r) { finalize_compute(r); });
    return t;
}

// The fastest of `runs` runs.
Times fastest_run(const std::string& root, const fs::path& dir, std::int32_t order, int threads, std::int32_t steps,
                  Modules modules, int runs) {
    Times best;
    for (int i = 0; i < runs; ++i) {
        const Times t = run_network(root, dir, order, threads, steps, modules);
        if (i == 0 || t.step_ms < best.step_ms) best = t;
    }
    return best;
}

// A row of figures, in ms per step: the run as it is and, with kinetics, the
// run whose module calls do nothing. Without that run (split false) the
// figures that rest on it are not known (NaN).
struct Row {
    Times as_is, no_modules;
    bool split = true;
    double modules_ms() const { return split ? as_is.kinetics_ms - no_modules.kinetics_ms : std::nan(""); }
    double calls_ms() const { return split ? no_modules.kinetics_ms : std::nan(""); }
    double engine_ms() const { return as_is.step_ms - modules_ms(); }
    double other_ms() const {
        return engine_ms() - as_is.transport_ms - as_is.network_ms - calls_ms() - as_is.log_ms;
    }
};

// The machine's load from /proc/loadavg: the one-minute average and the
// threads running now (this program's included).
struct Load {
    double one_minute = -1.0;
    int running = -1;
};

Load machine_load() {
    Load load;
    std::ifstream in("/proc/loadavg");
    std::string five, fifteen, threads;
    if (!(in >> load.one_minute >> five >> fifteen >> threads)) return Load{};
    const std::size_t slash = threads.find('/');
    load.running = slash == std::string::npos ? -1 : std::atoi(threads.substr(0, slash).c_str());
    return load;
}

// The processors the other programs leave free: the mean over a tenth of a
// second of the processors less the other threads running.
int processors_free(int procs) {
    constexpr int kSamples = 10;
    int sum = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Load load = machine_load();
        if (load.running < 1) return procs;
        sum += std::clamp(procs - (load.running - 1), 0, procs);
        usleep(10000);
    }
    return (sum + kSamples / 2) / kSamples;
}

// Holds the engine's standard output in a file while the program prints its
// table on the standard output it was started with.
class ConsoleAside {
public:
    explicit ConsoleAside(const fs::path& file) {
        std::fflush(stdout);
        const int table_fd = dup(STDOUT_FILENO);
        held_fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        std::FILE* table = table_fd >= 0 ? fdopen(table_fd, "w") : nullptr;
        if (table == nullptr || held_fd_ < 0 || dup2(held_fd_, STDOUT_FILENO) < 0) {
            // Nothing held: the engine's lines and the table share standard output.
            if (table != nullptr) std::fclose(table);
            else if (table_fd >= 0) close(table_fd);
            if (held_fd_ >= 0) close(held_fd_);
            held_fd_ = -1;
            return;
        }
        table_ = table;
    }
    ~ConsoleAside() { release(); }
    ConsoleAside(const ConsoleAside&) = delete;
    ConsoleAside& operator=(const ConsoleAside&) = delete;

    std::FILE* table() const { return table_; }

    // Gives standard output back and copies the held lines to standard error.
    void release() {
        if (held_fd_ < 0) return;
        std::fflush(stdout);
        std::fflush(table_);
        dup2(fileno(table_), STDOUT_FILENO);
        std::fclose(table_);
        table_ = stdout;
        char buffer[4096];
        ssize_t n = 0;
        if (lseek(held_fd_, 0, SEEK_SET) == 0)
            while ((n = read(held_fd_, buffer, sizeof buffer)) > 0)
                std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
        std::fflush(stderr);
        close(held_fd_);
        held_fd_ = -1;
    }

private:
    std::FILE* table_ = stdout;
    int held_fd_ = -1;
};

std::vector<int> int_list(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        out.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') break;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t steps = 100;
    std::vector<int> thread_counts{1, 2, 4, 0}, orders{1, 2};
    bool busy = false, kinetics = true, split = true;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--steps" && i + 1 < argc) steps = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc) thread_counts = int_list(argv[++i]);
        else if (a == "--orders" && i + 1 < argc) orders = int_list(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::max(std::atoi(argv[++i]), 1);
        else if (a == "--busy") busy = true;
        else if (a == "--no-kinetics") kinetics = false;
        else if (a == "--one-run") split = false;
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--steps N] [--threads a,b,c] [--orders 1,2] [--runs N] [--busy] [--no-kinetics] [--one-run]\n";
            return 2;
        }
    }
    const int procs = omp_get_num_procs();
    char dir_template[] = "/tmp/limnova_network_bench_XXXXXX";
    if (mkdtemp(dir_template) == nullptr) return 1;
    const fs::path dir(dir_template);
    ConsoleAside console(dir / "console.txt");
    std::FILE* const out = console.table();
    try {
        const std::string root = kinetics_root(dir / "kinetics");
        const Load start = machine_load();
        const bench::BusyThreads background(busy ? std::max(procs - 2, 0) : 0);
        std::fprintf(out, "network: 4 reaches x %d cells, 2 lakes x %d layers, %zu constituents, %d steps%s%s\n",
                     kReachCells, kLayers, kConstituents.size(), steps, busy ? ", busy machine" : "",
                     kinetics ? "" : ", kinetics modules not called");
        std::fprintf(out, "machine: %d processors, load average %.2f at the start%s\n", procs, start.one_minute,
                     runs > 1 ? "" : " (--runs 3 keeps the fastest of three runs per row)");
        std::fprintf(out, "%5s %7s %5s %9s %9s %9s %9s %9s %9s %9s %9s %7s %8s  %s\n", "order", "threads", "free",
                     "ms/step", "modules", "engine", "transport", "lakes+jn", "calls", "log", "other", "engine%",
                     "ns/unit", "hash");
        std::fflush(out);
        bool agree = true;
        for (const int order : orders) {
            std::uint64_t first = 0;
            double one_thread_ms = 0.0;
            for (const int t : thread_counts) {
                const int threads = t > 0 ? t : procs;
                const int free = processors_free(procs);
                if (free < threads)
                    std::fprintf(out, "warning: %d of %d processors free for %d threads; the row below includes time "
                                      "the system gave to other programs\n",
                                 free, procs, threads);
                Row r;
                r.split = split;
                r.as_is = fastest_run(root, dir, order, threads, steps, kinetics ? Modules::called : Modules::off, runs);
                if (kinetics && split) r.no_modules = fastest_run(root, dir, order, threads, steps, Modules::replaced, runs);
                if (first == 0) first = r.as_is.hash;
                if (threads == 1) one_thread_ms = r.as_is.step_ms;
                agree = agree && r.as_is.hash == first;
                std::fprintf(out, "%5d %7d %5d %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %6.1f%% %8.3f  %016llx",
                             order, threads, free, r.as_is.step_ms, r.modules_ms(), r.engine_ms(), r.as_is.transport_ms,
                             r.as_is.network_ms, r.calls_ms(), r.as_is.log_ms, r.other_ms(),
                             100.0 * r.engine_ms() / r.as_is.step_ms, r.as_is.ns_per_unit,
                             static_cast<unsigned long long>(r.as_is.hash));
                if (one_thread_ms > 0.0 && threads > 1)
                    std::fprintf(out, "  speed-up %.2fx", one_thread_ms / r.as_is.step_ms);
                std::fprintf(out, "\n");
                std::fflush(out);
            }
        }
        std::fprintf(out, "load average %.2f at the end\n", machine_load().one_minute);
        std::fprintf(out, "hashes %s\n", agree ? "agree for every thread count" : "DIFFER between thread counts");
        console.release();
        fs::remove_all(dir);
        return agree ? 0 : 1;
    } catch (const std::exception& e) {
        console.release();
        std::fprintf(stderr, "network bench: %s (compute log kept in %s)\n", e.what(), dir.c_str());
        return 1;
    }
}
