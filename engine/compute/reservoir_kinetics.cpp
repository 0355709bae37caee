/*
 * Runs the water-quality kinetics modules of one reservoir for one substep. Each module in use is
 * taken in a fixed order: its exchange array gets one row per active layer (top layer first) built
 * from the layer tables, the water surface, concentrations and weather, then the module is called,
 * and its pathway, derived and state columns are copied back into the subdomain.
 * compute_kinetics_reservoir first calls reservoir_kinetics_problem, which checks every index and
 * array size the run reads, so a failed check logs an error and returns false before any array is
 * written. light_field_solids gives the first module an equivalent solids value from the region's
 * light-extinction coefficients.
 */
#include "reservoir_kinetics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "compute/kinetics_exchange.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/kinetics_loader.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Divisor for the heat quantities logged for reservoir 1: seconds times upper area times a pathway
// value, divided by 1e12.
constexpr double kTerajoule = 1e12;
// The temperature every layer is given when no temperature constituent is present.
constexpr double kNoTemperature = 20.0;
// The exponent of constituent 117 in the light field, a single-precision 0.66667.
constexpr double kAlgaeExponent = 0.666670024394989;
// At or below this extinction slope, light_field_solids returns the subdomain's own suspended
// sediment instead of dividing by the slope.
constexpr double kSolidsSlopeFloor = 1e-6;

bool is_sd(std::int32_t s) { return s >= 1 && s <= vars.wq_subdomain.size(); }

// One kinetics module as the compute loop sees it. Number 1 is the turn whose layers get
// light_field_solids and whose region must be covered by the lambda tables. File_name only labels
// problem texts.
struct ModuleTurn {
    T_WQ_DLL* dll;
    bool in_use;
    bool pathways;
    bool derived;
    std::int32_t number;
    const char* file_name;
};

// The layer values (index 1 the bottom layer) a reservoir hands its modules.
struct LayerColumns {
    std::vector<double> bottom, area, volume, temperature, salinity;
};

// The modules in their compute order (not the set-up order).
std::array<ModuleTurn, 3> module_turns() {
    // Built from the flags at each call, so a module switched on or off takes effect in the next
    // substep. Only the third turn can have derived output.
    return {{
        {&vars.temperature_dll, vars.temperature_in_use, vars.pathways_temperature, false, 1, "Temperature.DLL"},
        {&vars.gc_dll, vars.gc_in_use, vars.pathways_gc, false, 2, "ZODI.dll"},
        {&vars.nsm1_dll, vars.nsm1_in_use, vars.pathways_nsm1, vars.derived_vars_on, 3, "DAZO.DLL"},
    }};
}

// Whether a module asks for a weather column among its dependent variables.
bool reads_weather(const T_WQ_DLL& dll) {
    // Only the first dependent_var_count names are scanned, and never past the end of the name
    // list.
    const std::int32_t n = std::min(dll.dependent_var_count, dll.a_array_names.size());
    for (std::int32_t i = 1; i <= n; ++i)
        if (is_weather_column(trim_right(dll.a_array_names(i)))) return true;
    return false;
}

// Output columns first..first + count - 1 of the exchange array and
// offset..offset + count - 1 of an output array of nc rows.
bool output_columns_fit(const T_WQ_DLL& dll, std::int32_t first, std::int32_t count, const Array2<double>& out,
                        std::int32_t offset, std::int32_t nc) {
    // An empty or negative count always fits. The 64-bit sums keep a large offset plus count from
    // overflowing into a false fit.
    if (count <= 0) return true;
    return first >= 1 && first - 1 + static_cast<std::int64_t>(count) <= dll.a_array.extent2() && offset >= 1 &&
           offset - 1 + static_cast<std::int64_t>(count) <= out.extent2() && out.extent1() >= nc;
}

// Returns the first problem found, in a fixed order: the exchange array, the dependent count, the
// state variables, the pathway columns, the derived columns, then weather.
std::string module_problem(const ModuleTurn& turn, const T_WQ_SUBDOMAIN& s) {
    const T_WQ_DLL& dll = *turn.dll;
    // Formed only for a problem: the check runs in every substep.
    const auto label = [&turn] { return std::string("kinetics module ") + turn.file_name; };
    const std::int32_t nc = s.nof_cells, ncon = vars.nof_constituents;
    if (!dll.a_array.allocated() || dll.a_array.extent1() < nc || dll.a_array.extent2() < 1)
        return label() + " has no exchange array with a row per layer";
    if (dll.dependent_var_count < 0 || dll.dependent_var_count > dll.a_array.extent2())
        return label() + " has more dependent variables than exchange columns";
    for (std::int32_t j = 1; j <= dll.state_var_cidx.size(); ++j) {
        const std::int32_t i = dll.state_var_cidx(j);
        if (i < 1 || i > ncon) return label() + " maps a state variable onto constituent index " + format_int(i);
        // Each state variable takes two exchange columns after the dependent ones. For example, 4
        // dependent variables and 3 state variables need at least 4 + 2*3 = 10 columns.
        if (dll.dependent_var_count + 2 * static_cast<std::int64_t>(j) > dll.a_array.extent2())
            return label() + " has fewer exchange columns than its state variables";
    }
    if (turn.pathways && !output_columns_fit(dll, dll.first_pathway_col, dll.pathway_count, s.c_pathway,
                                             dll.pathway_offset, nc))
        return label() + " has pathway columns outside the exchange or output arrays";
    if (turn.derived && !output_columns_fit(dll, dll.first_derived_col, dll.derived_var_count, s.c_derived,
                                            dll.derived_offset, nc))
        return label() + " has derived-variable columns outside the exchange or output arrays";
    if (reads_weather(dll)) {
        const std::int32_t m = s.met_station_idx;
        // A station must hold at least 6 weather values to be accepted.
        if (m < 1 || m > vars.met_station.size() || vars.met_station(m).var.size() < 6)
            return label() + " asks for weather, and no meteorological station is assigned";
    }
    return std::string();
}

struct Surface {
    double area;
    double elevation;
};

}  // namespace

// Adds up the light extinction of layer k: the background, suspended sediment, constituent 122,
// and constituent 117 (both as a power and linearly). It then returns the solids value that would
// give the same extinction through the sediment slope alone. For example, lambda0 0.5, lambdas
// 0.1, sediment 10, lambda1 0.2, c117 5 and the rest 0 give 2.5, so the result is (2.5 - 0.5) /
// 0.1 = 20. An unknown region or an out-of-range layer or constituent contributes 0.
double light_field_solids(std::int32_t s, std::int32_t k) {
    if (!is_sd(s)) return 0.0;
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t g = sd.region_idx;
    const auto at = [g](const Array1<double>& a) { return g >= 1 && g <= a.size() ? a(g) : 0.0; };
    const auto conc = [&](std::int32_t c) {
        return c >= 1 && c <= sd.c_new.extent2() && k >= 1 && k <= sd.c_new.extent1() ? sd.c_new(k, c) : 0.0;
    };
    double lambda = at(vars.lambda0) + at(vars.lambdas) * sd.suspended_sediment;
    if (vars.cidx_id122 > 0) lambda += at(vars.lambdam) * conc(vars.cidx_id122);
    if (vars.cidx_id117 > 0) {
        const double c117 = conc(vars.cidx_id117);
        lambda += at(vars.lambda2) * std::pow(c117, kAlgaeExponent) + at(vars.lambda1) * c117;
    }
    if (at(vars.lambdas) > kSolidsSlopeFloor) return (lambda - at(vars.lambda0)) / at(vars.lambdas);
    return sd.suspended_sediment;
}

// Empty both for a sound reservoir and whenever no module is in use, so the checks only concern
// data the run will actually read.
std::string reservoir_kinetics_problem(std::int32_t s) {
    if (!is_sd(s)) return "subdomain index " + format_int(s) + " names no subdomain";
    const std::array<ModuleTurn, 3> turns = module_turns();
    if (std::none_of(turns.begin(), turns.end(), [](const ModuleTurn& t) { return t.in_use; })) return std::string();
    const T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t ncon = vars.nof_constituents, nc = sd.nof_cells;
    if (sd.region_idx < 1 || sd.region_idx > vars.nof_wq_regions)
        return "no water quality region is assigned (region index " + format_int(sd.region_idx) + ")";
    if (sd.c_new.extent1() < nc || sd.c_new.extent2() < ncon)
        return "the concentration arrays are smaller than the layers and constituents";
    if (vars.temperature_present && (vars.temperature_cidx < 1 || vars.temperature_cidx > ncon))
        return "water temperature has constituent index " + format_int(vars.temperature_cidx);
    if (vars.gc301_present && (vars.cidx_id301 < 1 || vars.cidx_id301 > ncon))
        return "salinity has constituent index " + format_int(vars.cidx_id301);
    // Only the upper bound is checked here: an index of 0 or below means the constituent is absent
    // and is skipped in the light field.
    if (vars.cidx_id117 > ncon || vars.cidx_id122 > ncon)
        return "a light-field constituent index lies past the constituents";
    for (const ModuleTurn& turn : turns) {
        if (!turn.in_use) continue;
        const std::string p = module_problem(turn, sd);
        if (!p.empty()) return p;
        if (turn.number == 1) {
            const std::int32_t g = sd.region_idx;
            // Only the module of turn 1 reads these tables, so only it requires them to reach the
            // region index.
            for (const Array1<double>* a : {&vars.lambda0, &vars.lambdas, &vars.lambdam, &vars.lambda1, &vars.lambda2})
                if (a->size() < g) return "the light-field coefficients do not cover the reservoir's region";
        }
    }
    return std::string();
}

// Returns true without doing anything for an unknown subdomain or when no module is in use. It
// returns false, after a log line, when the checks fail or the storage gives no water surface.
// Volumes holds nof_cells values, bottom layer first.
bool compute_kinetics_reservoir(std::int32_t s, std::int32_t top_layer, const double* volumes, double dt_seconds,
                                std::int32_t substep) {
    if (!is_sd(s)) return true;
    const std::array<ModuleTurn, 3> turns = module_turns();
    if (std::none_of(turns.begin(), turns.end(), [](const ModuleTurn& t) { return t.in_use; })) return true;
    T_WQ_SUBDOMAIN& sd = vars.wq_subdomain(s);
    const std::int32_t nc = sd.nof_cells;
    // Layers above top_layer are dry for this substep. Rows and loops run over layers 1..L only.
    const std::int32_t L = std::clamp(top_layer, 0, nc);
    const std::string_view name = trim_right(sd.name);
    std::string problem = reservoir_kinetics_problem(s);
    if (problem.empty() && (volumes == nullptr || sd.hydro_old == nullptr || sd.hydro_old->area.size() < nc ||
                            sd.elevation.size() < nc + 1))
        problem = "the layer tables or hydro records are not set";
    if (!problem.empty()) {
        write_log_text("Error: reservoir " + std::string(name) + ": " + problem);
        return false;
    }

    // Seconds from the start of the run to the start of this substep. For example, step 3 of 3600
    // s and substep 2 of 600 s gives 2*3600 + 600 = 7800.
    const double elapsed = (vars.wq_step - 1) * vars.wq_dt + (substep - 1) * dt_seconds;
    const double step_days = dt_seconds / kSecondsPerDay;
    const bool english = vars.units_system == 1;
    const double lf = english ? kFeetToMetres : 1.0;
    const double af = english ? kSquareFeetToSquareMetres : 1.0;
    const double vf = english ? kCubicFeetToCubicMetres : 1.0;

    double storage = 0.0;
    // The surface is looked up from the total of the given layer volumes, not from a stored level,
    // so it matches the volumes the modules receive.
    for (std::int32_t k = 1; k <= nc; ++k) storage += volumes[k - 1];
    T_RESULT table;
    Surface surface{area_from_storage(s, storage, table), 0.0};
    if (!table.failed()) surface.elevation = elev_from_storage(s, storage, table);
    if (table.failed()) {
        write_log_text("Error: reservoir " + std::string(name) + ": no water surface for storage " + format_real(storage, 3) +
                       " in the kinetics");
        return false;
    }
    // The tables answer in model units. With English units the results are converted to square
    // metres and metres, just like the layer columns below.
    surface.area *= af;
    surface.elevation *= lf;

    const std::size_t cells = static_cast<std::size_t>(nc) + 1;
    // Kept between calls: once they have grown to the largest reservoir, a
    // substep allocates nothing.
    static LayerColumns columns_of_layers;
    std::vector<double>& bottom = columns_of_layers.bottom;
    std::vector<double>& area = columns_of_layers.area;
    std::vector<double>& volume = columns_of_layers.volume;
    std::vector<double>& temperature = columns_of_layers.temperature;
    std::vector<double>& salinity = columns_of_layers.salinity;
    // Index 0 stays unused, so the vectors are indexed by layer number. Assign resets every entry,
    // so nothing from a larger reservoir in an earlier call survives.
    bottom.assign(cells, 0.0);
    area.assign(cells, 0.0);
    volume.assign(cells, 0.0);
    temperature.assign(cells, kNoTemperature);
    salinity.assign(cells, 0.0);
    for (std::int32_t k = 1; k <= nc; ++k) {
        const auto i = static_cast<std::size_t>(k);
        bottom[i] = sd.elevation(k) * lf;
        area[i] = sd.hydro_old->area(k) * af;
        volume[i] = volumes[k - 1] * vf;
        if (vars.temperature_present) temperature[i] = sd.c_new(k, vars.temperature_cidx);
        if (vars.gc301_present) salinity[i] = sd.c_new(k, vars.cidx_id301);
    }
    // The upper area of layer k: the water surface for the top layer.
    const auto upper_area = [&](std::int32_t k) { return k == L ? surface.area : area[static_cast<std::size_t>(k)]; };
    // Only reservoir 1 writes the heat-flux log lines.
    const bool flux_log = s == 1;

    const std::array<double, 7> weather = weather_of(sd.met_station_idx);
    const bool station = is_station(sd.met_station_idx);
    // Kept between calls, as the layer columns.
    static DependentColumns dependent;
    static StateColumns state;

    for (const ModuleTurn& turn : turns) {
        if (!turn.in_use) continue;
        T_WQ_DLL& dll = *turn.dll;
        // Cleared before each module, so columns that a module leaves unset do not carry values
        // from the previous module or substep.
        std::fill(dll.a_array.data(), dll.a_array.data() + dll.a_array.count(), 0.0);
        dependent.plan(dll, station ? &weather : nullptr);
        state.plan(dll, sd.c_new);
        // Row 1 holds the top layer L and row L the bottom layer. For example, with L = 5, layer 5
        // is row 1 and layer 1 is row 5. The depth passed is from the water surface down to the
        // layer's bottom, and the last argument marks the top layer.
        for (std::int32_t k = L; k >= 1; --k) {
            const std::int32_t row = L - k + 1;
            const auto i = static_cast<std::size_t>(k);
            const double solids = turn.number == 1 ? light_field_solids(s, k) : sd.suspended_sediment;
            double* const row_values = dll.a_array.data() + (row - 1);
            dependent.write(row_values,
                            cell_values(upper_area(k), surface.elevation - bottom[i], volume[i], 0.0, temperature[i],
                                        salinity[i], solids),
                            k == L);
            state.load(row_values, k);
        }
        const std::int32_t columns = dll.a_array.extent2();
        call_compute_kinetics(dll, sd.region_idx, elapsed, step_days, 1, L, columns);
        call_compute_derived_variables(dll, sd.region_idx, elapsed, 1, L, columns);

        if (turn.pathways) {
            double flux = 0.0;
            const std::int32_t count = dll.pathway_count;
            // Every layer is cleared, so layers above L are left at zero rather than keeping an
            // older substep's pathways.
            for (std::int32_t k = 1; k <= nc; ++k)
                for (std::int32_t p = 1; p <= count; ++p) sd.c_pathway(k, dll.pathway_offset + p - 1) = 0.0;
            static const char* const kHeatLines[] = {"q_solar ", "q_latent ", "q_sensible ", "q_lw_up ", "q_lw_dn "};
            for (std::int32_t k = L; k >= 1; --k) {
                const std::int32_t row = L - k + 1;
                const double a_up = upper_area(k);
                for (std::int32_t p = 1; p <= count; ++p) {
                    const double y = dll.a_array(row, dll.first_pathway_col + p - 1);
                    sd.c_pathway(k, dll.pathway_offset + p - 1) = y;
                    if (!flux_log) continue;
                    const double q = dt_seconds * a_up * y / kTerajoule;
                    // Pathways 2 to 6 of the top layer are logged one by one under the names in
                    // kHeatLines.
                    if (k == L && p >= 2 && p <= 6) write_log_text2(kHeatLines[p - 2], format_real(q, 8));
                    // Pathway 7 adds to the logged flux and pathway 8 subtracts from it, both over
                    // each layer's upper area.
                    if (p == 7) flux += q;
                    if (p == 8) flux -= q;
                    if (p == 9) {
                        // Pathway 9 acts on the ring of plan area between this layer's top and the
                        // top of the layer below, or on the whole upper area for the bottom layer.
                        // For example, y = 2, areas 1000 and 600, and 600 s give 2*400*600/1e12 =
                        // 4.8e-7.
                        const double a_low = k > 1 ? area[static_cast<std::size_t>(k - 1)] : 0.0;
                        flux += y * (a_up - a_low) * dt_seconds / kTerajoule;
                    }
                }
            }
            if (flux_log) write_log_text2("Met fluxes ", format_real(flux, 8));
        }
        if (turn.derived) {
            const std::int32_t count = dll.derived_var_count;
            // As with pathways, layers above L are zeroed before the active rows are copied back.
            for (std::int32_t k = 1; k <= nc; ++k)
                for (std::int32_t p = 1; p <= count; ++p) sd.c_derived(k, dll.derived_offset + p - 1) = 0.0;
            for (std::int32_t k = L; k >= 1; --k)
                for (std::int32_t p = 1; p <= count; ++p)
                    sd.c_derived(k, dll.derived_offset + p - 1) = dll.a_array(L - k + 1, dll.first_derived_col + p - 1);
        }
        // The row pointer for layer k is offset by L - k, which is row L - k + 1, the same row its
        // values were written to. Modules run one after another in turn order within the substep.
        for (std::int32_t k = L; k >= 1; --k) state.update(dll.a_array.data() + (L - k), k, step_days, s, turn.number);
    }
    return true;
}

}  // namespace limnova
