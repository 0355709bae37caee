/*
 * Runs the water-quality kinetics modules over one reach's cells, one module after another.
 * find_wet_cells picks the cells deep enough to compute and converts their hydraulics to metric
 * once per substep. Then, for each module in use, the module's exchange array is cleared and the
 * column plans of DependentColumns and StateColumns are drawn up for it. Each wet cell in turn is
 * written into row 1 of that array, passed to the module's kinetics and derived-variable calls,
 * and its outputs and state are copied back to the reach. The two exported helpers fill a single
 * row in the same way for a given cell or station.
 */
#include "reach_kinetics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/kinetics_exchange.h"
#include "compute/reach_volumes.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/kinetics_loader.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

constexpr double kMinimumDepth = 0.01;

bool row_exists(const T_WQ_DLL& dll, std::int32_t row) { return row >= 1 && row <= dll.a_array.extent1(); }

// The exchange array is stored with the row index varying fastest, so row r starts at data() + r -
// 1 and its columns lie extent1() elements apart.
double* row_of(T_WQ_DLL& dll, std::int32_t row) { return dll.a_array.data() + (row - 1); }

// A face outside the array counts as depth 0, so a cell with one valid face of depth 0.4 gets a
// mean depth of 0.2.
double face_value(const Array1<double>& a, std::int32_t f) { return f >= 1 && f <= a.size() ? a(f) : 0.0; }

// A module the compute step can call: its exchange array and column names agree.
bool module_ready(const T_WQ_DLL& dll) {
    // The dependent-variable count must fit within the columns, since DependentColumns writes that
    // many columns into a row.
    return dll.a_array.allocated() && dll.a_array.extent1() >= 1 && dll.a_array.extent2() >= 1 &&
           dll.dependent_var_count >= 0 && dll.dependent_var_count <= dll.a_array.extent2();
}

// Output columns of a module (pathways or derived variables) copied from row 1
// of the exchange array into a cell's columns of an output array; nothing
// when either range lies outside its array.
class OutputColumns {
public:
    // When the ranges do not fit, count_ stays 0 and copy writes nothing. For example, with offset
    // 3 and count 2 in an output array of 4 columns, columns 3 and 4 are written, but offset 4
    // would need column 5 and is rejected.
    OutputColumns(const T_WQ_DLL& dll, std::int32_t first_column, std::int32_t count, Array2<double>& out,
                  std::int32_t offset, bool on) {
        if (!on || count <= 0 || offset < 1 || first_column < 1) return;
        if (offset + count - 1 > out.extent2() || first_column + count - 1 > dll.a_array.extent2()) return;
        count_ = count;
        rows_ = out.extent1();
        // The output array is also stored column-major, so offset selects a whole column block,
        // and a cell's entries lie rows_ elements apart.
        out_ = out.data() + static_cast<std::size_t>(offset - 1) * static_cast<std::size_t>(rows_);
        from_stride_ = static_cast<std::size_t>(dll.a_array.extent1());
        from_offset_ = static_cast<std::size_t>(first_column - 1) * from_stride_;
    }
    void copy(const double* row, std::int32_t cell) const {
        // A disabled copier has rows_ 0, so this guard also turns it into a no-op for every cell.
        if (cell > rows_) return;
        double* out = out_ + (cell - 1);
        const auto stride = static_cast<std::size_t>(rows_);
        for (std::int32_t k = 0; k < count_; ++k)
            out[static_cast<std::size_t>(k) * stride] = row[from_offset_ + static_cast<std::size_t>(k) * from_stride_];
    }

private:
    std::int32_t count_ = 0, rows_ = 0;
    double* out_ = nullptr;
    std::size_t from_stride_ = 0, from_offset_ = 0;
};

// A cell deep enough for the kinetics and what the modules receive of it.
struct WetCell {
    std::int32_t cell;
    CellValues values;
};

// What a kinetics substep works with, kept between calls: once it has grown
// to the largest reach, a substep allocates nothing.
struct KineticsWork {
    std::vector<WetCell> wet;
    DependentColumns dependent;
    StateColumns state;
};

struct ModuleTurn {
    T_WQ_DLL* dll;
    bool in_use;
    bool pathways;
    bool derived;
    std::int32_t number;
    const char* file_name;
};

// The cells of reach s at least kMinimumDepth deep (by the mean depth of
// their first two faces, in metres) with their values in metric units.
void find_wet_cells(const T_WQ_SUBDOMAIN& s, const double* volumes, std::vector<WetCell>& wet) {
    const T_HYDRO& h = *s.hydro_new;
    const std::int32_t nc = s.nof_cells, ncon = s.c_new.extent2();
    const bool english = vars.units_system == 1;
    const double length_factor = english ? kFeetToMetres : 1.0;
    const double area_factor = english ? kSquareFeetToSquareMetres : 1.0;
    const double volume_factor = english ? kCubicFeetToCubicMetres : 1.0;
    const bool temperature_column =
        vars.temperature_present && vars.temperature_cidx >= 1 && vars.temperature_cidx <= ncon;
    const bool salinity_column = vars.gc301_present && vars.cidx_id301 >= 1 && vars.cidx_id301 <= ncon;
    wet.clear();
    for (std::int32_t c = 1; c <= nc; ++c) {
        const double depth =
            0.5 * (face_value(h.depth, reach_cell_face(s, c, 1)) + face_value(h.depth, reach_cell_face(s, c, 2))) *
            length_factor;
        if (depth < kMinimumDepth) continue;
        // The last cell takes its velocity from its downstream face c + 1. With nc = 5, cells 1 to
        // 4 use faces 1 to 4 and cell 5 uses face 6.
        const std::int32_t face = c == nc ? c + 1 : c;
        const double velocity = face >= 1 && face <= s.nof_faces ? h.velocity(face) * length_factor : 0.0;
        // With no temperature or salinity column, the modules receive 20 and 0.
        const double temperature = temperature_column ? s.c_new(c, vars.temperature_cidx) : 20.0;
        const double salinity = salinity_column ? s.c_new(c, vars.cidx_id301) : 0.0;
        wet.push_back({c, cell_values(h.sfc_area(c) * area_factor, depth, volumes[c - 1] * volume_factor, velocity,
                                      temperature, salinity, s.suspended_sediment)});
    }
}

}  // namespace

void fill_dependent_variables(T_WQ_DLL& dll, std::int32_t station, std::int32_t row, double up_surface_area,
                              double depth, double volume, double velocity, double water_temperature, double salinity,
                              double solids, bool with_weather) {
    if (!row_exists(dll, row)) return;
    const std::array<double, 7> weather = weather_of(station);
    DependentColumns columns;
    columns.plan(dll, is_station(station) ? &weather : nullptr);
    columns.write(row_of(dll, row),
                  cell_values(up_surface_area, depth, volume, velocity, water_temperature, salinity, solids),
                  with_weather);
}

void load_state_values(T_WQ_DLL& dll, std::int32_t sd_idx, std::int32_t cell, std::int32_t row) {
    // An out-of-range subdomain, cell or row leaves the exchange array untouched.
    if (!row_exists(dll, row) || sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return;
    Array2<double>& c = vars.wq_subdomain(sd_idx).c_new;
    if (cell < 1 || cell > c.extent1()) return;
    StateColumns state;
    state.plan(dll, c);
    state.load(row_of(dll, row), cell);
}

void compute_kinetics_reach(std::int32_t sd_idx, const double* volumes, double dt_seconds, std::int32_t substep) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const ModuleTurn turns[] = {
        {&vars.temperature_dll, vars.temperature_in_use, vars.pathways_temperature, false, 1, "Temperature.DLL"},
        {&vars.gc_dll, vars.gc_in_use, vars.pathways_gc, false, 2, "ZODI.dll"},
        {&vars.nsm1_dll, vars.nsm1_in_use, vars.pathways_nsm1, vars.derived_vars_on, 3, "DAZO.DLL"},
    };
    // When no module is in use, nothing is computed, logged or changed.
    if (std::none_of(std::begin(turns), std::end(turns), [](const ModuleTurn& t) { return t.in_use; })) return;
    const std::int32_t nc = s.nof_cells;
    // A reach without cells, without new hydraulics, or with a reported hydraulic problem is left
    // as it was.
    if (nc <= 0 || s.hydro_new == nullptr || s.c_new.extent1() < nc || !reach_hydro_problem(s, s.hydro_new, "").empty())
        return;

    // Elapsed seconds at the start of this substep. With wq_step 3, wq_dt 600, substep 2 and
    // dt_seconds 300, this gives 2 × 600 + 300 = 1500.
    const double elapsed = (vars.wq_step - 1) * vars.wq_dt + (substep - 1) * dt_seconds;
    const double step_days = dt_seconds / kSecondsPerDay;
    // A single instance serves every call, whatever the reach, so its vectors keep their capacity
    // between calls.
    static KineticsWork work;
    // The temperatures and salinities are taken before the first module runs.
    find_wet_cells(s, volumes, work.wet);
    const std::array<double, 7> weather = weather_of(s.met_station_idx);
    const bool station = is_station(s.met_station_idx);

    for (const ModuleTurn& turn : turns) {
        if (!turn.in_use) continue;
        T_WQ_DLL& dll = *turn.dll;
        if (!module_ready(dll)) {
            write_log_text3("Error: kinetics module ", turn.file_name, " has no exchange array");
            continue;
        }
        // The array is cleared once per module, not once per cell, so a column the cell loop does
        // not rewrite keeps the previous cell's value.
        std::fill(dll.a_array.data(), dll.a_array.data() + dll.a_array.count(), 0.0);
        work.dependent.plan(dll, station ? &weather : nullptr);
        // The warning is given only on the first substep, so a reach without a station logs it
        // once per step rather than once per substep.
        if (work.dependent.asks_for_weather() && !station && substep == 1)
            write_log_text4("Warning: no met station for subdomain ", trim_right(s.name),
                            ", weather values not passed to ", turn.file_name);
        work.state.plan(dll, s.c_new);
        // These copiers are built per module because each module has its own pathway and derived
        // columns and offsets, and its own switch.
        const OutputColumns pathways(dll, dll.first_pathway_col, dll.pathway_count, s.c_pathway, dll.pathway_offset,
                                     turn.pathways);
        const OutputColumns derived(dll, dll.first_derived_col, dll.derived_var_count, s.c_derived,
                                    dll.derived_offset, turn.derived);
        ModuleTurnCalls calls(dll, 1, 1, dll.a_array.extent2());
        double* const row = row_of(dll, 1);
        // Every cell reuses row 1, so each cell's outputs must be copied and its state updated
        // before the next cell overwrites the row.
        for (const WetCell& wet : work.wet) {
            work.dependent.write(row, wet.values, true);
            work.state.load(row, wet.cell);
            calls.compute_kinetics(s.region_idx, elapsed, step_days);
            calls.compute_derived_variables(s.region_idx, elapsed);
            pathways.copy(row, wet.cell);
            derived.copy(row, wet.cell);
            // The module's number is passed with the state update, so the update knows which
            // module produced the values.
            work.state.update(row, wet.cell, step_days, sd_idx, turn.number);
        }
    }
}

}  // namespace limnova
