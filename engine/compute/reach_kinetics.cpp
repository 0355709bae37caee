#include "reach_kinetics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "compute/hydro_stepping.h"
#include "compute/reach_volumes.h"
#include "foundation/engine_constants.h"
#include "foundation/engine_log.h"
#include "foundation/kinetics_loader.h"
#include "foundation/model.h"
#include "foundation/text.h"

namespace limnova {

namespace {

constexpr double kMinimumDepth = 0.01;

// What the engine writes into a dependent-variable column.
enum class Column {
    none,
    up_surface_area,
    depth,
    volume,
    solid,
    velocity,
    shear_velocity,
    water_temperature,
    sediment_temperature,
    salinity,
    // Weather columns, by station variable code.
    solar_radiation,
    wind_speed,
    atmospheric_pressure,
    air_temperature,
    cloud_cover,
    vapor_pressure,
};

Column column_of(std::string_view name) {
    static const std::pair<std::string_view, Column> kColumns[] = {
        {"Up_SurfaceArea", Column::up_surface_area},
        {"Low_SurfaceDepth", Column::depth},
        {"Volume", Column::volume},
        {"Solid", Column::solid},
        {"Velocity", Column::velocity},
        {"Shear_Velocity", Column::shear_velocity},
        {"Water_Temperature", Column::water_temperature},
        {"Sediment_Temperature", Column::sediment_temperature},
        {"Salinity", Column::salinity},
        {"Solar_Radiation", Column::solar_radiation},
        {"Wind_Speed", Column::wind_speed},
        {"Atmospheric_Pressure", Column::atmospheric_pressure},
        {"Air_Temperature", Column::air_temperature},
        {"Cloud_Cover", Column::cloud_cover},
        {"Vapor_Pressure", Column::vapor_pressure},
    };
    for (const auto& [text, column] : kColumns)
        if (name == text) return column;
    return Column::none;
}

bool is_weather(Column c) { return c >= Column::solar_radiation; }

// The dependent-variable columns of a module that the engine writes.
struct ColumnPlan {
    std::vector<std::pair<std::int32_t, Column>> columns;
    bool needs_weather = false;
};

ColumnPlan plan_columns(const T_WQ_DLL& dll) {
    ColumnPlan plan;
    const std::int32_t n = std::min({dll.dependent_var_count, dll.a_array_names.size(), dll.a_array.extent2()});
    for (std::int32_t i = 1; i <= n; ++i) {
        const Column c = column_of(trim_right(dll.a_array_names(i)));
        if (c == Column::none) continue;
        plan.columns.emplace_back(i, c);
        plan.needs_weather = plan.needs_weather || is_weather(c);
    }
    return plan;
}

bool is_station(std::int32_t m) {
    return m >= 1 && m <= vars.met_station.size() && vars.met_station(m).var.size() >= 6;
}

// The station's weather values of the step, by variable code 1..6 (index 0 unused).
std::array<double, 7> weather_of(std::int32_t station) {
    std::array<double, 7> w{};
    if (!is_station(station)) return w;
    for (std::int32_t code = 1; code <= 6; ++code) w[static_cast<std::size_t>(code)] = met_var_value(station, code);
    return w;
}

struct CellValues {
    double up_surface_area;
    double depth;
    double volume;
    double velocity;
    double water_temperature;
    double salinity;
    double solids;
};

void write_columns(T_WQ_DLL& dll, const ColumnPlan& plan, std::int32_t row, const CellValues& v,
                   const std::array<double, 7>* weather) {
    for (const auto& [i, column] : plan.columns) {
        double& out = dll.a_array(row, i);
        switch (column) {
            case Column::up_surface_area:
                out = v.up_surface_area;
                break;
            case Column::depth:
                out = v.depth;
                break;
            case Column::volume:
                out = v.volume;
                break;
            case Column::solid:
                out = v.solids;
                break;
            case Column::velocity:
                out = v.velocity;
                break;
            case Column::shear_velocity:
                out = 0.1 * v.velocity;
                break;
            case Column::water_temperature:
            case Column::sediment_temperature:
                out = v.water_temperature;
                break;
            case Column::salinity:
                out = v.salinity;
                break;
            default:
                if (weather == nullptr) break;
                switch (column) {
                    case Column::solar_radiation:
                        out = (*weather)[4];
                        break;
                    case Column::wind_speed:
                        out = std::max((*weather)[6], 0.1);
                        break;
                    case Column::atmospheric_pressure:
                        out = (*weather)[1];
                        break;
                    case Column::air_temperature:
                        out = (*weather)[2];
                        break;
                    case Column::cloud_cover:
                        out = (*weather)[5];
                        break;
                    case Column::vapor_pressure:
                        out = (*weather)[3];
                        break;
                    default:
                        break;
                }
        }
    }
}

double face_value(const Array1<double>& a, std::int32_t f) { return f >= 1 && f <= a.size() ? a(f) : 0.0; }

bool row_exists(const T_WQ_DLL& dll, std::int32_t row) { return row >= 1 && row <= dll.a_array.extent1(); }

// A module the compute step can call: its exchange array and column names agree.
bool module_ready(const T_WQ_DLL& dll) {
    return dll.a_array.allocated() && dll.a_array.extent1() >= 1 && dll.a_array.extent2() >= 1 &&
           dll.dependent_var_count >= 0 && dll.dependent_var_count <= dll.a_array.extent2();
}

// Copies `count` exchange-array columns from `first_column` into the cell's
// output columns from `offset` (after clearing them), when both ranges exist.
void copy_outputs(const T_WQ_DLL& dll, std::int32_t first_column, std::int32_t count, Array2<double>& out,
                  std::int32_t offset, std::int32_t cell, bool clear_first) {
    if (count <= 0 || offset < 1 || first_column < 1 || cell < 1 || cell > out.extent1()) return;
    if (offset + count - 1 > out.extent2() || first_column + count - 1 > dll.a_array.extent2()) return;
    if (clear_first)
        for (std::int32_t k = 1; k <= count; ++k) out(cell, offset + k - 1) = 0.0;
    for (std::int32_t k = 1; k <= count; ++k) out(cell, offset + k - 1) = dll.a_array(1, first_column + k - 1);
}

// The per-cell and per-face values a kinetics step hands the modules.
struct KineticsWork {
    std::vector<double> velocity, area, volume, temperature, salinity;
};

struct ModuleTurn {
    T_WQ_DLL* dll;
    bool in_use;
    bool pathways;
    bool derived;
    bool temperature;
    const char* file_name;
};

}  // namespace

void fill_dependent_variables(T_WQ_DLL& dll, std::int32_t station, std::int32_t row, double up_surface_area,
                              double depth, double volume, double velocity, double water_temperature, double salinity,
                              double solids, bool with_weather) {
    if (!row_exists(dll, row)) return;
    const ColumnPlan plan = plan_columns(dll);
    const CellValues v{up_surface_area, depth, volume, velocity, water_temperature, salinity, solids};
    const std::array<double, 7> weather = weather_of(station);
    write_columns(dll, plan, row, v, with_weather && is_station(station) ? &weather : nullptr);
}

void load_state_values(T_WQ_DLL& dll, std::int32_t sd_idx, std::int32_t cell, std::int32_t row) {
    if (!row_exists(dll, row) || sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return;
    const Array2<double>& c = vars.wq_subdomain(sd_idx).c_new;
    if (cell < 1 || cell > c.extent1()) return;
    for (std::int32_t k = 1; k <= dll.state_var_cidx.size(); ++k) {
        const std::int32_t column = dll.dependent_var_count + 2 * k - 1;
        const std::int32_t i = dll.state_var_cidx(k);
        if (column < 1 || column > dll.a_array.extent2() || i < 1 || i > c.extent2()) continue;
        dll.a_array(row, column) = c(cell, i);
    }
}

void compute_kinetics_reach(std::int32_t sd_idx, const double* volumes, double dt_seconds, std::int32_t substep) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size()) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const ModuleTurn turns[] = {
        {&vars.temperature_dll, vars.temperature_in_use, vars.pathways_temperature, false, true, "Temperature.DLL"},
        {&vars.gc_dll, vars.gc_in_use, vars.pathways_gc, false, false, "ZODI.dll"},
        {&vars.nsm1_dll, vars.nsm1_in_use, vars.pathways_nsm1, vars.derived_vars_on, false, "DAZO.DLL"},
    };
    if (std::none_of(std::begin(turns), std::end(turns), [](const ModuleTurn& t) { return t.in_use; })) return;
    const std::int32_t nc = s.nof_cells;
    if (nc <= 0 || s.hydro_new == nullptr || s.c_new.extent1() < nc || !reach_hydro_problem(s, s.hydro_new, "").empty())
        return;
    const T_HYDRO& h = *s.hydro_new;

    const double elapsed = (vars.wq_step - 1) * vars.wq_dt + (substep - 1) * dt_seconds;
    const double step_days = dt_seconds / kSecondsPerDay;
    const bool english = vars.units_system == 1;
    const double length_factor = english ? kFeetToMetres : 1.0;
    const double area_factor = english ? kSquareFeetToSquareMetres : 1.0;
    const double volume_factor = english ? kCubicFeetToCubicMetres : 1.0;

    // Working arrays kept between calls: once they have grown to the largest
    // reach, a substep allocates nothing.
    static KineticsWork work;
    std::vector<double>& velocity = work.velocity;
    velocity.assign(static_cast<std::size_t>(s.nof_faces) + 1, 0.0);
    for (std::int32_t f = 1; f <= s.nof_faces; ++f)
        velocity[static_cast<std::size_t>(f)] = h.velocity(f) * length_factor;
    const std::size_t cells = static_cast<std::size_t>(nc) + 1;
    std::vector<double>& area = work.area;
    std::vector<double>& volume = work.volume;
    std::vector<double>& temperature = work.temperature;
    std::vector<double>& salinity = work.salinity;
    area.assign(cells, 0.0);
    volume.assign(cells, 0.0);
    temperature.assign(cells, 20.0);
    salinity.assign(cells, 0.0);
    const std::int32_t ncon = s.c_new.extent2();
    const bool temperature_column =
        vars.temperature_present && vars.temperature_cidx >= 1 && vars.temperature_cidx <= ncon;
    const bool salinity_column = vars.gc301_present && vars.cidx_id301 >= 1 && vars.cidx_id301 <= ncon;
    for (std::int32_t k = 1; k <= nc; ++k) {
        const auto i = static_cast<std::size_t>(k);
        area[i] = h.sfc_area(k) * area_factor;
        volume[i] = volumes[k - 1] * volume_factor;
        if (temperature_column) temperature[i] = s.c_new(k, vars.temperature_cidx);
        if (salinity_column) salinity[i] = s.c_new(k, vars.cidx_id301);
    }
    const std::array<double, 7> weather = weather_of(s.met_station_idx);
    const bool station = is_station(s.met_station_idx);

    for (const ModuleTurn& turn : turns) {
        if (!turn.in_use) continue;
        T_WQ_DLL& dll = *turn.dll;
        if (!module_ready(dll)) {
            write_log_text3("Error: kinetics module ", turn.file_name, " has no exchange array");
            continue;
        }
        std::fill(dll.a_array.data(), dll.a_array.data() + dll.a_array.count(), 0.0);
        const ColumnPlan plan = plan_columns(dll);
        if (plan.needs_weather && !station && substep == 1)
            write_log_text4("Warning: no met station for subdomain ", trim_right(s.name),
                            ", weather values not passed to ", turn.file_name);
        const std::int32_t columns = dll.a_array.extent2();
        for (std::int32_t c = 1; c <= nc; ++c) {
            const double depth =
                0.5 * (face_value(h.depth, reach_cell_face(s, c, 1)) + face_value(h.depth, reach_cell_face(s, c, 2))) *
                length_factor;
            if (depth < kMinimumDepth) continue;
            const std::int32_t face = c == nc ? c + 1 : c;
            const double v = face >= 1 && face <= s.nof_faces ? velocity[static_cast<std::size_t>(face)] : 0.0;
            const auto i = static_cast<std::size_t>(c);
            const CellValues values{area[i], depth, volume[i], v, temperature[i], salinity[i], s.suspended_sediment};
            write_columns(dll, plan, 1, values, station ? &weather : nullptr);
            load_state_values(dll, sd_idx, c, 1);
            call_compute_kinetics(dll, s.region_idx, elapsed, step_days, 1, 1, columns);
            call_compute_derived_variables(dll, s.region_idx, elapsed, 1, 1, columns);
            if (turn.pathways)
                copy_outputs(dll, dll.first_pathway_col, dll.pathway_count, s.c_pathway, dll.pathway_offset, c, true);
            if (turn.derived)
                copy_outputs(dll, dll.first_derived_col, dll.derived_var_count, s.c_derived, dll.derived_offset, c,
                             true);
            for (std::int32_t k = 1; k <= dll.state_var_cidx.size(); ++k) {
                const std::int32_t ci = dll.state_var_cidx(k);
                const std::int32_t rate_column = dll.dependent_var_count + 2 * k;
                if (ci < 1 || ci > ncon || rate_column < 1 || rate_column > columns) continue;
                double value = s.c_new(c, ci) + step_days * dll.a_array(1, rate_column);
                if (!std::isfinite(value)) {
                    write_log_text("Warning: Concentration is NaN");
                    write_log_text_int_text_int_text_int("SD idx: ", sd_idx, " WQ Constit idx: ", ci, " Cell idx: ", c);
                }
                if (value < 0.0) value = 0.0;
                if (turn.temperature && value > 100.0) value = 100.0;
                s.c_new(c, ci) = value;
            }
        }
    }
}

}  // namespace limnova
