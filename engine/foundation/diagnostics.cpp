/*
 * Produces diagnostic listings from the shared vars state: a system-wide volume and mass balance,
 * comma-separated per-region value lines, and a cell-by-cell dump. Every value comes from the
 * end-of-step hydraulics (hydro_new) and concentrations (c_new). Every 1-based index is checked
 * against its array's size, so a short or missing array prints 0 instead of failing.
 * write_system_accounting also zeroes the boundary flux totals, so each report covers the interval
 * since its previous successful call.
 */
#include "diagnostics.h"

#include <cmath>
#include <functional>

#include "engine_log.h"
#include "model.h"
#include "text.h"

namespace limnova {

namespace {

// Label in 20 positions, value with six decimals in 25, unit in 10.
void write_accounting_row(std::string_view label, double value, std::string_view unit) {
    // Cuts the text to the width and right-aligns it with leading blanks; "Volume" in 20 positions
    // becomes 14 blanks then "Volume".
    auto field = [](std::string_view text, std::size_t width) {
        text = text.substr(0, width);
        return std::string(width - text.size(), ' ') + std::string(text);
    };
    write_log_line(field(label, 20) + format_real_field(value, 25, 6) + field(unit, 10));
}

const T_HYDRO* end_of_step(const T_WQ_SUBDOMAIN& sd) { return sd.hydro_new; }

double cell_volume(const T_WQ_SUBDOMAIN& sd, int k) {
    const T_HYDRO* h = end_of_step(sd);
    // With no end-of-step hydraulics, or k past the volume array, the cell counts as empty, so
    // totals skip it instead of reading out of range.
    return h != nullptr && k <= h->volume.size() ? h->volume(k) : 0.0;
}

double concentration(const T_WQ_SUBDOMAIN& sd, int k, int c) {
    return k <= sd.c_new.extent1() && c <= sd.c_new.extent2() ? sd.c_new(k, c) : 0.0;
}

void write_flux_block(std::string_view title, double volume, const Array1<double>& flux,
                      std::string_view volume_unit) {
    write_log_text(title);
    write_accounting_row("Volume", volume, volume_unit);
    // Stops at whichever of nof_constituents and the constituent table is shorter; a shorter flux
    // array prints 0 for the rest.
    for (int c = 1; c <= vars.nof_constituents && c <= vars.wq_constituent.size(); ++c)
        write_accounting_row(trim_right(vars.wq_constituent(c).name), c <= flux.size() ? flux(c) : 0.0,
                             c == vars.temperature_cidx ? "degC " + std::string(volume_unit) : "mg");
}

std::string region_line(std::string_view name, int regions, const std::function<std::string(int)>& value) {
    // The name is cut to 64 characters before trailing blanks go, and the finished line to 400;
    // "Depth" with two regions holding 3 and 5 gives "Depth, 3, 5".
    std::string line(trim_right(name.substr(0, 64)));
    for (int r = 1; r <= regions; ++r) line += ", " + value(r);
    return line.substr(0, 400);
}

}  // namespace

void write_system_accounting(T_RESULT& result) {
    // units_system 1 selects feet; any other value selects metres.
    const std::string volume_unit = vars.units_system == 1 ? "ft3" : "m3";
    write_log_text(" ");
    write_log_text("Total System Accounting");
    write_log_text("End of step values");
    double volume = 0.0;
    for (const auto& sd : vars.wq_subdomain)
        for (int k = 1; k <= sd.nof_cells; ++k) volume += cell_volume(sd, k);
    write_accounting_row("Volume", volume, volume_unit);
    for (int c = 1; c <= vars.nof_constituents && c <= vars.wq_constituent.size(); ++c) {
        double mass = 0.0;
        for (const auto& sd : vars.wq_subdomain)
            for (int k = 1; k <= sd.nof_cells; ++k) mass += concentration(sd, k, c) * cell_volume(sd, k);
        const std::string name(trim_right(vars.wq_constituent(c).name));
        write_accounting_row(name, mass, c == vars.temperature_cidx ? "degC " + volume_unit : "mg");
        // The row is written before the NaN test so the log shows the bad total. Returning here
        // leaves the flux accumulators unreset, so they keep adding up until a call succeeds.
        if (std::isnan(mass)) {
            write_log_text2("NaN encountered for constituent ", name);
            set_result_error(result, "NaN encountered for constituent " + name);
            return;
        }
    }
    write_flux_block("Boundary influxes", vars.total_influx_volume, vars.total_influx, volume_unit);
    write_flux_block("Boundary outfluxes", vars.total_outflux_volume, vars.total_outflux, volume_unit);
    // Zeroing only after both flux blocks are written starts the next accounting interval.
    vars.total_influx_volume = 0.0;
    vars.total_outflux_volume = 0.0;
    for (double& v : vars.total_influx) v = 0.0;
    for (double& v : vars.total_outflux) v = 0.0;
    set_result_success(result);
}

std::string write_region_values_int(std::string_view name, const Array1<std::int32_t>& values) {
    // Regions past the end of values print 0; the real version prints three decimals.
    return region_line(name, vars.nof_wq_regions,
                       [&](int r) { return format_int(r <= values.size() ? values(r) : 0); });
}

std::string write_region_values_real(std::string_view name, const Array1<double>& values) {
    return region_line(name, vars.nof_wq_regions,
                       [&](int r) { return format_real(r <= values.size() ? values(r) : 0.0, 3); });
}

void write_debug_output() {
    const std::string stars(77, '*');
    write_log_text(stars);
    write_log_text("***** Debug Output *****");
    write_log_text(stars);
    write_log_text(" ");
    write_log_text("Cell volumes");
    for (const auto& sd : vars.wq_subdomain) {
        write_log_text(trim_right(sd.name));
        for (int k = 1; k <= sd.nof_cells; ++k) write_log_int_real(k, cell_volume(sd, k));
    }
    write_log_text(" ");
    write_log_text("Face flows");
    for (const auto& sd : vars.wq_subdomain) {
        write_log_text(trim_right(sd.name));
        const T_HYDRO* h = end_of_step(sd);
        // Nothing is listed for a subdomain without end-of-step hydraulics, and the list stops at
        // the smaller of nof_faces and the flow array.
        for (int f = 1; h != nullptr && f <= sd.nof_faces && f <= h->flow.size(); ++f) write_log_int_real(f, h->flow(f));
    }
    write_log_text(" ");
    write_log_text("Constituents");
    for (int c = 1; c <= vars.nof_constituents && c <= vars.wq_constituent.size(); ++c) {
        write_log_text(" ");
        write_log_text(trim_right(vars.wq_constituent(c).name));
        for (const auto& sd : vars.wq_subdomain) {
            write_log_text(trim_right(sd.name));
            for (int k = 1; k <= sd.nof_cells; ++k) write_log_int_real(k, concentration(sd, k, c));
        }
    }
    write_log_text(" ");
    write_log_text("Junctions");
    for (int c = 1; c <= vars.nof_constituents && c <= vars.wq_constituent.size(); ++c) {
        write_log_text(" ");
        write_log_text(trim_right(vars.wq_constituent(c).name));
        for (const auto& j : vars.junction) {
            write_log_text_int("ID: ", j.id);
            // A junction whose concentration array lacks this constituent prints 0.
            write_log_real(c <= j.c.size() ? j.c(c) : 0.0);
        }
    }
}

}  // namespace limnova
