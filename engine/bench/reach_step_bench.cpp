// Speed of the reach transport step beside the machine's memory bandwidth.
//
// BM_ReachStep/<order>/<threads>: one water-quality step of one reach of
// 100,000 cells carrying 10 transported constituents, 10 substeps per step,
// no kinetics modules.
// BM_Copy/<size>/<threads>: a parallel copy of an array of doubles, either of
// the size of the step's concentrations (cells x constituents, 8 MB) or of
// 512 MB (beyond the caches).
//
// One byte convention for both, the one a copy loop reports: every 8-byte
// value read once and written once counts 16 bytes, write-allocate traffic not
// counted. A cell x constituent x substep unit of the step must at least read
// its old concentration and write its new one, so a unit counts 16 bytes too:
// the copy of the same size and thread count is the floor of the step.
// Reported: ns per unit (per element for the copy), the bandwidth that means,
// and for the step its ratio to the floor of the same run ("floor_ratio",
// against the copy of the step's size; "floor_ratio_512MB" against the large
// copy). The copies run first, so the ratios come from the same run.
//
// BM_Divide/<divisions>/<threads>: the copy of the step's size with every
// value divided by a per-cell divisor `divisions` times on its way (1 for
// order 1, 3 for order 2). A step whose results must stay exactly rounded
// cannot trade its divisions for multiplications by a reciprocal: every unit
// of order 1 divides its new mass by the new volume, every unit of order 2
// also divides twice for its face's limiter. This is the floor that the
// divisions alone set ("divide_ratio" of the step, against the same thread
// count and the divisions of its order).
//
// Run: cmake --build <build> --target limnova_reach_bench && <build>/engine/bench/limnova_reach_bench
//      (--benchmark_format=csv for a table; --busy: N-2 spinning background
//      threads of the program's own run beside every measurement, as on a
//      machine whose cores are partly taken)
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "adapter.h"
#include "bench/busy_threads.h"
#include "compute/hydro_stepping.h"
#include "compute/junction_mixing.h"
#include "compute/reach_step.h"
#include "foundation/concentration_arrays.h"
#include "foundation/model.h"
#include "foundation/parallel.h"
#include "foundation/text.h"
#include "foundation/vector_levels.h"

namespace {

using namespace limnova;

constexpr std::int32_t kCells = 100000;
constexpr std::int32_t kConstituents = 10;
constexpr std::int32_t kSubsteps = 10;
constexpr double kBytesPerUnit = 16.0;
constexpr std::int64_t kStepSize = 0;  // BM_Copy size argument: the step's own data

// ns per element of the divisions run so far, by (divisions, threads).
std::map<std::pair<std::int64_t, int>, double>& divide_ns() {
    static std::map<std::pair<std::int64_t, int>, double> m;
    return m;
}

// ns per element of the copies run so far, by (size argument, threads).
std::map<std::pair<std::int64_t, int>, double>& copy_ns() {
    static std::map<std::pair<std::int64_t, int>, double> m;
    return m;
}

void require(const T_RESULT& r, const char* what) {
    if (r.failed()) throw std::runtime_error(std::string(what) + ": " + std::string(r.text()));
}

// Head junction (id 0) -> reach (id 1), built through the adapters with no log open.
void build_reach() {
    static bool built = false;
    if (built) return;
    built = true;
    vars = Model();
    vars.engine_started = true;
    vars.units_system = 2;
    vars.nof_wq_regions = 1;
    vars.max_nof_layers = 1;
    vars.flow_compute_type = 1;
    vars.conservation_type = 1;
    vars.solution_order = 1;
    vars.wq_dt = vars.hydro_dt = 19.0;
    vars.wq_steps_per_hydro_step = 1;
    vars.nof_wq_steps = 1000000;
    T_RESULT r;
    set_wq_subdomain_ids({1}, r);
    require(r, "subdomain ids");
    set_subdomain_name(1, "Bench reach", 11, r);
    std::vector<std::int32_t> face_cells, cell_faces;
    for (std::int32_t f = 1; f < kCells; ++f) face_cells.insert(face_cells.end(), {f - 1, f});
    face_cells.insert(face_cells.end(), {-1, 0, kCells - 1, -1});
    for (std::int32_t k = 1; k <= kCells; ++k) {
        std::vector<std::int32_t> row(12, 2147483647);
        row[0] = k == 1 ? kCells - 1 : k - 2;
        row[1] = k == kCells ? kCells : k - 1;
        cell_faces.insert(cell_faces.end(), row.begin(), row.end());
    }
    set_subdomain_geo(1, 1, kCells, kCells + 1, kCells - 1, face_cells, cell_faces, {100, 101},
                      std::vector<double>(kCells, 10.0), r);
    require(r, "geometry");
    set_wq_subdomain_junction_ids({0}, r);
    set_junction_name(0, "Head", 4, r);
    set_wq_subdomain_boundary_ids({99, 100, 101}, r);
    set_subdomain_boundary(99, 9, -1, 0, r);
    set_subdomain_boundary(100, 11, -1, 1, r);
    set_subdomain_boundary(101, 3, 1, -1, r);
    set_subdomain_junction(0, {99, 100}, r);
    require(r, "junction");
    set_wq_region_ids({1}, r);
    set_wq_subdomain_region(1, 1, r);
    vars.nof_constituents = kConstituents;
    vars.wq_constituent.create(kConstituents);
    vars.wqc_id_map.create(kConstituents);
    for (std::int32_t j = 1; j <= kConstituents; ++j) {
        vars.wq_constituent(j).id = 300 + j;
        vars.wq_constituent(j).flag_1 = true;
        vars.wqc_id_map(j) = 300 + j;
    }
    allocate_wq_concentration_arrays(r);
    require(r, "concentrations");
    // Flow 50 through cells of 100 over 19 s: Courant number 9.5, and 0.19 of
    // dispersion: 10 substeps.
    const std::vector<double> q(kCells + 1, 50.0), a(kCells + 1, 10.0), w(kCells + 1, 5.0);
    set_hydro_reach(1, q.data(), a.data(), w.data(), 1, r);
    set_hydro_reach(1, q.data(), a.data(), w.data(), 2, r);
    init_cell_volumes(r);
    require(r, "volumes");
    for (double& d : vars.wq_subdomain(1).reach_dispersion_coef) d = 0.5;
    auto& inflow = vars.boundary_condition(1);
    inflow.flow_host_1 = inflow.flow_host_2 = 50.0;
    for (std::int32_t j = 1; j <= kConstituents; ++j) {
        inflow.conc(j).value = j;
        for (std::int32_t k = 1; k <= kCells; ++k)
            vars.wq_subdomain(1).c_old(k, j) = vars.wq_subdomain(1).c_new(k, j) = (k % 977) * 0.01 * j;
    }
    vars.wq_step = 0;
    advance_hydro_step();
    compute_step_junction(1, r);
    require(r, "junction step");
}

// The same counters for every benchmark (the CSV format needs them in every
// row): ns per unit (element of a copy), the bandwidth of the byte convention,
// and the ratios to the copies of this thread count run so far (0 when none).
void report(benchmark::State& state, int threads, double ns_per_unit, std::int64_t divisions = 0) {
    const auto of = [&](const std::map<std::pair<std::int64_t, int>, double>& floors, std::int64_t arg) {
        const auto floor = floors.find({arg, threads});
        return floor == floors.end() ? 0.0 : ns_per_unit / floor->second;
    };
    const auto ratio = [&](std::int64_t size) { return of(copy_ns(), size); };
    state.counters["threads"] = threads;
    // The processors other programs left free at the end: a step takes no
    // more threads than that (the benchmark's `threads` is the most it may take).
    state.counters["free_procs"] = free_processors();
    state.counters["ns_per_unit"] = ns_per_unit;
    state.counters["GBps"] = kBytesPerUnit / ns_per_unit;
    state.counters["floor_ratio"] = ratio(kStepSize);
    state.counters["floor_ratio_512MB"] = ratio(1);
    state.counters["divide_ratio"] = divisions > 0 ? of(divide_ns(), divisions) : 0.0;
}

// A thread count argument: 0 stands for all processors.
int threads_of(std::int64_t arg) { return arg > 0 ? static_cast<int>(arg) : omp_get_num_procs(); }

void BM_ReachStep(benchmark::State& state) {
    build_reach();
    vars.solution_order = static_cast<std::int32_t>(state.range(0));
    vars.num_threads = threads_of(state.range(1));
    T_RESULT r;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        COMPUTE_STEP_REACH(1, r);
        if (r.failed()) state.SkipWithError("reach step failed");
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    const double units =
        static_cast<double>(kCells) * kConstituents * kSubsteps * static_cast<double>(state.iterations());
    report(state, vars.num_threads, ns / units, vars.solution_order == 2 ? 3 : 1);
}

// Times `kernel` over `n` elements (once untimed first, which places the
// pages), keeps its ns per element in `floors` by (first argument, threads)
// and reports it.
template <class Kernel>
void time_floor(benchmark::State& state, const Kernel& kernel, std::size_t n, int threads,
                std::map<std::pair<std::int64_t, int>, double>& floors) {
    kernel();
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) kernel();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
    const double elements = static_cast<double>(n) * static_cast<double>(state.iterations());
    floors[{state.range(0), threads}] = ns / elements;
    report(state, threads, ns / elements);
}

void BM_Copy(benchmark::State& state) {
    const std::size_t n = state.range(0) == kStepSize ? static_cast<std::size_t>(kCells) * kConstituents
                                                      : std::size_t{1} << 26;  // 64 Mi doubles, 512 MB each way
    std::vector<double> from(n, 1.0), to(n, 0.0);
    const int threads = threads_of(state.range(1));
    // The pages are placed by the threads that copy them, as the step's arrays are by its first steps.
    const auto copy = [&] {
        const double* src = from.data();
        double* dst = to.data();
#pragma omp parallel for schedule(static) num_threads(threads)
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i) dst[i] = src[i];
        benchmark::ClobberMemory();
    };
    time_floor(state, copy, n, threads, copy_ns());
}

// d = s / vol (once or three times) over cells begin..end - 1, at the
// processor's vector level as the step's loops are.
LIMNOVA_VECTOR_LEVELS void divide_cells(const double* __restrict s, const double* __restrict vol,
                                        double* __restrict d, std::int32_t begin, std::int32_t end, bool three) {
    if (!three) {
#pragma omp simd
        for (std::int32_t k = begin; k < end; ++k) d[k] = s[k] / vol[k];
    } else {
#pragma omp simd
        for (std::int32_t k = begin; k < end; ++k) d[k] = s[k] / vol[k] / vol[k] / vol[k];
    }
}

void BM_Divide(benchmark::State& state) {
    const std::size_t cells = kCells, n = cells * kConstituents;
    std::vector<double> from(n), to(n, 0.0), volume(cells);
    for (std::size_t i = 0; i < n; ++i) from[i] = 1.0 + static_cast<double>(i % 977) * 0.01;
    for (std::size_t k = 0; k < cells; ++k) volume[k] = 1000.0 + static_cast<double>(k % 113);
    const bool three = state.range(0) == 3;
    const int threads = threads_of(state.range(1));
    const auto divide = [&] {
#pragma omp parallel num_threads(threads)
        {
            // The same share of cells for every constituent on each thread, as a static schedule gives.
            const int count = omp_get_num_threads(), me = omp_get_thread_num();
            const std::int32_t begin = kCells * me / count, end = kCells * (me + 1) / count;
            for (std::int64_t j = 0; j < kConstituents; ++j)
                divide_cells(from.data() + j * kCells, volume.data(), to.data() + j * kCells, begin, end, three);
        }
        benchmark::ClobberMemory();
    };
    time_floor(state, divide, n, threads, divide_ns());
}

// Threads 1, 2, 4 and all (0).
BENCHMARK(BM_Copy)
    ->ArgsProduct({{kStepSize, 1}, {1, 2, 4, 0}})
    ->ArgNames({"large", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Divide)
    ->ArgsProduct({{1, 3}, {1, 2, 4, 0}})
    ->ArgNames({"divisions", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReachStep)
    ->ArgsProduct({{1, 2}, {1, 2, 4, 0}})
    ->ArgNames({"order", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bool busy = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--busy") busy = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const limnova::bench::BusyThreads background(busy ? std::max(omp_get_num_procs() - 2, 0) : 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
