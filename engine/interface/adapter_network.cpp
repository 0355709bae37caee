// The subdomain network: ids, names, geometry, routing and reservoir tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "adapter.h"
#include "adapter_support.h"
#include "foundation/allocation.h"
#include "foundation/engine_log.h"
#include "foundation/hydro_records.h"
#include "foundation/lookups.h"
#include "foundation/model.h"
#include "foundation/tables.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Cell count of a row of face entries: the entries before the last end marker
// that directly follows a face (or starts the row); 12 when there is none.
std::int32_t count_cell_faces(const std::int32_t* stored) {
    // Entries are host numbers plus one, so the host end marker 2147483647 becomes negative and
    // host -1 becomes 0. The last qualifying marker wins: [3,5,7,marker,0,...] gives 3,
    // [2,marker,4,marker,0,...] gives 3, a row starting with a marker gives 0, and a row with no
    // qualifying marker keeps kMaxCellFaces.
    std::int32_t count = kMaxCellFaces;
    // A marker that follows a 0 entry does not count, because 0 is not above zero.
    for (int j = 1; j <= kMaxCellFaces; ++j)
        if (stored[j - 1] < 0 && (j == 1 || stored[j - 2] > 0)) count = j - 1;
    return count;
}

// Host face or cell number plus one, in 32-bit two's complement (the end
// marker 2147483647 becomes the most negative value).
std::int32_t plus_one(std::int32_t host) {
    // The addition is done unsigned so that it wraps instead of overflowing a signed int: -1
    // becomes 0, 0 becomes 1 and 2147483647 becomes -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(host) + 1u);
}

// The host's own face or cell number behind a stored entry, in 64 bits.
std::int64_t host_number(std::int32_t stored) {
    // Undoes plus_one with the same unsigned wrap and widens to 64 bits for format_int, so a
    // stored -2147483648 is reported as 2147483647.
    return static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(stored) - 1u));
}

// Checks the geometry's indexes before anything is stored; the problem or empty.
std::string check_geometry(std::int32_t n_cells, std::int32_t n_faces, const std::vector<std::int32_t>& face_cells,
                           const std::vector<std::int32_t>& cell_faces, const std::vector<double>& lengths) {
    // Each face has two 0-based host cell entries; -1 and 0 to n_cells - 1 pass, and the first bad
    // entry becomes the reported problem.
    for (std::int32_t f = 0; f < n_faces; ++f)
        for (int k = 0; k < 2; ++k) {
            const std::int32_t cell = face_cells[static_cast<std::size_t>(f) * 2 + k];
            if (cell < -1 || cell >= n_cells)
                return "face " + format_int(f) + " names cell " + format_int(cell) + ", outside the " +
                       format_int(n_cells) + " cells";
        }
    for (std::int32_t c = 0; c < n_cells; ++c) {
        std::int32_t row[kMaxCellFaces];
        // Each cell's row is converted just as store_cell_faces converts it, so the count checked
        // here is the count that will be stored.
        for (int j = 0; j < kMaxCellFaces; ++j) row[j] = plus_one(cell_faces[static_cast<std::size_t>(c) * kMaxCellFaces + j]);
        const std::int32_t faces = count_cell_faces(row);
        // Only the counted entries must be faces 1 to n_faces (host 0 to n_faces - 1); entries
        // after the end marker are not checked.
        for (int j = 0; j < faces; ++j)
            if (row[j] < 1 || row[j] > n_faces)
                return "cell " + format_int(c) + " names face " + format_int(host_number(row[j])) + ", outside the " +
                       format_int(n_faces) + " faces";
    }
    // Every length in the vector is checked, not only the first n_cells.
    for (std::size_t c = 0; c < lengths.size(); ++c)
        if (!std::isfinite(lengths[c])) return "cell " + format_int(static_cast<std::int64_t>(c)) + " has a length that is not a number";
    return std::string();
}

// What rests on a subdomain's present geometry, or empty when nothing does
// (or it has none yet).
std::string geometry_dependant(std::int32_t sd) {
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // A subdomain with neither lengths nor face cells has no geometry yet, so nothing can depend
    // on it.
    if (!s.length.allocated() && !s.face_cells.allocated()) return std::string();
    // The checks run in this order and the first match is the one reported; initial_volumes_set is
    // model-wide, so once it is set no subdomain that has geometry may replace it.
    if (vars.initial_volumes_set) return "initial volumes";
    if (s.elevation.allocated() || s.elev_storage_data.elev.allocated()) return "elevation-storage-area tables";
    if (s.parent_outlet.allocated() || s.tcd.allocated()) return "outlets and control devices";
    if (s.c_old.allocated() || s.c_new.allocated()) return "concentrations";
    if (s.ic_profile.allocated()) return "initial profiles";
    // A nonzero bc_idx entry means a boundary has been linked to one of the faces.
    for (const std::int32_t b : s.bc_idx)
        if (b != 0) return "boundaries";
    // An injection counts when it is placed with this subdomain's id, the same test
    // list_injections uses.
    for (const T_MASS_INJECTION& mi : vars.mass_injection)
        if (mi.placed && mi.element_id == s.id) return "mass injections";
    return std::string();
}

void log_face_cells(const T_WQ_SUBDOMAIN& s) {
    write_log_text("  Face_cells array: Face, US/DS idx, Cell");
    // face_cells holds the 1-based cells set by set_subdomain_geo, so a host -1 shows as 0.
    for (std::int32_t f = 1; f <= s.nof_faces; ++f)
        for (int k = 1; k <= 2; ++k) write_log_text_int_text_int_text_int("  ", f, ", ", k, ", ", s.face_cells(f, k));
}

void store_cell_faces(T_WQ_SUBDOMAIN& s, const std::vector<std::int32_t>& cell_faces) {
    write_log_text("  Cell_faces array: Cell, Face num, Face");
    for (std::int32_t c = 1; c <= s.nof_cells; ++c) {
        std::int32_t row[kMaxCellFaces];
        for (int j = 1; j <= kMaxCellFaces; ++j) {
            row[j - 1] = plus_one(cell_faces[static_cast<std::size_t>(c - 1) * kMaxCellFaces + (j - 1)]);
            // All kMaxCellFaces converted entries are stored, markers included, but only the
            // positive ones, which are real faces, are logged.
            s.cell_faces(c, j) = row[j - 1];
            if (row[j - 1] > 0) write_log_text_int_text_int_text_int("  ", c, ", ", j, ", ", row[j - 1]);
        }
        // The stored count is the one check_geometry validated for this row.
        s.nof_cell_faces(c) = count_cell_faces(row);
    }
}

void store_lengths(T_WQ_SUBDOMAIN& s, const std::vector<double>& lengths) {
    // Starting smallest at the largest double and largest at its negative lets the first length
    // set both; with zero cells, those starting values are what the log prints.
    double total = 0.0, smallest = std::numeric_limits<double>::max(), largest = -std::numeric_limits<double>::max();
    for (std::int32_t c = 1; c <= s.nof_cells; ++c) {
        const double l = lengths[static_cast<std::size_t>(c - 1)];
        s.length(c) = l;
        total += l;
        smallest = std::min(smallest, l);
        largest = std::max(largest, l);
    }
    write_log_text_real("  Total subdomain size: ", total);
    write_log_text_real("  Minimum cell length: ", smallest);
    write_log_text_real("  Maximum cell length: ", largest);
}

bool store_table(T_PAIRED_DATA& table, const std::vector<double>& pairs, double factor, std::string_view array_name,
                 std::string_view heading) {
    // pairs alternate elevation and value, and n is half the size, so a trailing odd value is
    // ignored.
    const auto n = static_cast<std::int32_t>(pairs.size() / 2);
    table.n_points = n;
    const std::string base = "wq_subdomain(iwqsd) % " + std::string(array_name);
    if (!allocate_array_real_1d(table.elev, n, base + " % elev") ||
        !allocate_array_real_1d(table.param, n, base + " % param"))
        return false;
    write_log_text(heading);
    for (std::int32_t k = 1; k <= n; ++k) {
        table.elev(k) = pairs[static_cast<std::size_t>(k - 1) * 2];
        // Only the value is scaled and elevations are kept: with a factor of 10000.0, the row
        // (12.0, 2.5) stores 12.0 and 25000.0.
        table.param(k) = pairs[static_cast<std::size_t>(k - 1) * 2 + 1] * factor;
        write_log_text_real_text_real("  ", table.elev(k), ", ", table.param(k));
    }
    return true;
}

// Checks a table of (elevation, value) pairs given row after row.
bool valid_table(const std::vector<double>& pairs, const std::string& label, T_RESULT& result) {
    std::vector<double> x, y;
    // The pairs are split into elevation and value columns for validate_paired_table; a trailing
    // odd value is dropped.
    for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
        x.push_back(pairs[k]);
        y.push_back(pairs[k + 1]);
    }
    return validate_paired_table(x.data(), y.data(), static_cast<std::int32_t>(x.size()), label, result);
}

// An area is never negative, and the conic method reads the area table at the
// storage table's rows, so it needs the storage table's elevations: either
// fault would make the conic storage the root of a negative number.
bool areas_fit_storage(const std::vector<double>& elev_stor, const std::vector<double>& elev_area,
                       std::int32_t interp_method, const std::string& label, T_RESULT& result) {
    // Odd positions hold areas, and position k is row k/2 + 1, so position 5 is reported as row 3.
    for (std::size_t k = 1; k < elev_area.size(); k += 2) {
        if (elev_area[k] < 0.0) {
            set_result_error(result, label + " has a negative area in row " +
                                         format_int(static_cast<std::int32_t>(k / 2 + 1)));
            return false;
        }
    }
    // Linear interpolation needs no matching elevations.
    if (interp_method != 2) return true;
    // Both tables need the same row count and exactly equal elevations row by row; there is no
    // tolerance, so 100.0 against 100.0001 fails.
    bool same = elev_stor.size() / 2 == elev_area.size() / 2;
    for (std::size_t k = 0; same && k + 1 < elev_stor.size(); k += 2) same = elev_stor[k] == elev_area[k];
    if (!same) {
        set_result_error(result, label + " does not have the elevations of the elevation-storage table, "
                                         "which conic interpolation needs");
        return false;
    }
    return true;
}

bool store_layers(std::int32_t sd, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    if (!allocate_array_real_1d(s.elevation, s.nof_cells + 1, "wq_subdomain(iwqsd) % elevation") ||
        !allocate_array_real_1d(s.elevation_avg, s.nof_cells, "wq_subdomain(iwqsd) % elevation_avg"))
        return false;
    // Layer boundaries start at the first storage elevation, and each layer's length is its
    // thickness: a bottom of 100 with lengths 2 and 3 gives boundaries 100, 102 and 105 and
    // midpoints 101 and 103.5.
    s.elevation(1) = s.elev_storage_data.elev(1);
    for (std::int32_t k = 1; k <= s.nof_cells; ++k) {
        s.elevation(k + 1) = s.elevation(k) + s.length(k);
        s.elevation_avg(k) = (s.elevation(k) + s.elevation(k + 1)) / 2.0;
    }
    if (!allocate_array_real_1d(s.layer_vol_min, s.nof_cells, "wq_subdomain(iwqsd) % layer_vol_min") ||
        !allocate_array_real_1d(s.layer_vol_max, s.nof_cells, "wq_subdomain(iwqsd) % layer_vol_max"))
        return false;
    write_log_text("  Reservoir layer data: Layer index, Bottom elevation, Top Elevation, Volume, Sfc Area");
    for (std::int32_t k = 1; k <= s.nof_cells; ++k) {
        // layer_volume and area_from_elev read the tables that store_tables has just written, so
        // this must come after both store_table calls; a failure returns false with the earlier
        // layers already filled.
        const double volume = layer_volume(sd, k, result);
        if (result.failed()) return false;
        s.layer_vol_max(k) = volume;
        // The minimum layer volume is one tenth of the layer volume, so 50.0 gives 5.0.
        s.layer_vol_min(k) = 0.1 * volume;
        // The logged area is taken at the layer's top boundary.
        const double area = area_from_elev(sd, s.elevation(k + 1), result);
        if (result.failed()) return false;
        write_log_int_real4(k, s.elevation(k), s.elevation(k + 1), volume, area);
    }
    return true;
}

// Stores both tables, the interpolation method (1 linear, 2 conic) and the layers they give.
void store_tables(std::int32_t sd, const std::vector<double>& elev_stor, const std::vector<double>& elev_area,
                  std::int32_t interp_method, T_RESULT& result) {
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    // With units_system 1, storage and area values are both multiplied by 43560; otherwise storage
    // stays as given and areas are multiplied by 10000.
    const bool english = vars.units_system == 1;
    if (!store_table(s.elev_storage_data, elev_stor, english ? 43560.0 : 1.0, "elev_storage_data",
                     "  Reservoir data: Elevation, Storage") ||
        !store_table(s.elev_area_data, elev_area, english ? 43560.0 : 10000.0, "elev_area_data",
                     "  Reservoir data: Elevation, Area"))
        return;
    // The method is stored only after both tables; 1 logs Linear, and any other value, which
    // set_res_elev_stor_area limits to 2, logs Conic.
    s.stor_interp_method = interp_method;
    write_log_text(interp_method == 1 ? "  Interpolation method: Linear" : "  Interpolation method: Conic");
    // Success is marked only when every layer was built; otherwise the caller's restore_on_failure
    // sees the failure.
    if (store_layers(sd, result)) set_result_success(result);
}

}  // namespace

void set_wq_subdomain_ids(const std::vector<std::int32_t>& ids, T_RESULT& result) {
    set_result_context(result, "Allocating hydro data arrays");
    // Negative ids are refused before any count or array changes.
    if (!refuse_negative_ids(ids, "Subdomain", result)) return;
    const auto n = static_cast<std::int32_t>(ids.size());
    vars.nof_subdomains = n;
    write_log_text_int("Number of water quality subdomains: ", n);
    // Each subdomain gets four hydro records and kSaveSlots held records; any allocation failure
    // returns without success while nof_subdomains is already n.
    if (!allocate_records(vars.wq_subdomain, n, "wq_subdomain") ||
        !allocate_array_int_1d(vars.sd_id_map, n, "sd_id_map") ||
        !allocate_records(vars.hydro_1, n, "hydro_1") || !allocate_records(vars.hydro_2, n, "hydro_2") ||
        !allocate_records(vars.hydro_3, n, "hydro_3") || !allocate_records(vars.hydro_4, n, "hydro_4") ||
        !allocate_records_2d(vars.hydro_hold, n, kSaveSlots, "hydro_hold"))
        return;
    assign_ids(vars.wq_subdomain, vars.sd_id_map, ids, "Subdomain index, Subdomain id");
    // Subdomains declared again may carry ids above the junctions' largest.
    update_max_element_id();
    set_result_success(result);
}

void set_subdomain_name(std::int32_t sd_id, const char* name, std::int32_t n_chars, T_RESULT& result) {
    init_result(result);
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    // Same host-to-fixed-text conversion as station names, with length kNameLength.
    vars.wq_subdomain(sd).name = fixed_text_from_host(name, n_chars, kNameLength);
    set_result_success(result);
}

bool geometry_counts_allowed(std::int32_t type, std::int32_t n_cells, std::int32_t n_faces,
                             std::int32_t n_internal_faces, T_RESULT& result) {
    // The internal face count must lie within 0 to n_faces, which also keeps n_faces -
    // n_internal_faces from going negative below.
    if (n_internal_faces < 0 || n_internal_faces > n_faces) {
        set_result_error(result, "Internal face count " + format_int(n_internal_faces) +
                                     " must lie between 0 and the face count " + format_int(n_faces));
        return false;
    }
    if (!require_count_within(n_cells, kMaxCellCount, "Cell count", result) ||
        !require_count_within(n_faces, kMaxCellCount, "Face count", result))
        return false;
    // A reservoir keeps a layer profile per boundary face in each hydro record.
    const std::int64_t profiles = std::int64_t{n_faces - n_internal_faces} * n_cells;
    // The product is formed in 64 bits so it cannot overflow: 50000 boundary faces times 50000
    // layers is 2.5e9, beyond the 32-bit range, and it is compared with kMaxCellCount. Reaches
    // (type 1) skip this check.
    return type == 1 || require_count_within(profiles, kMaxCellCount, "Boundary faces times layers", result);
}

void set_subdomain_geo(std::int32_t sd_id, std::int32_t type, std::int32_t n_cells, std::int32_t n_faces,
                       std::int32_t n_internal_faces, const std::vector<std::int32_t>& face_cells,
                       const std::vector<std::int32_t>& cell_faces, const std::vector<std::int32_t>& bc_ids,
                       const std::vector<double>& cell_lengths, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string name = trimmed(s.name);
    // The index check runs first and the dependant check second, both before any field changes, so
    // a refused geometry leaves the subdomain as it was.
    const std::string problem = check_geometry(n_cells, n_faces, face_cells, cell_faces, cell_lengths);
    if (!problem.empty()) {
        set_result_error(result, "Geometry of subdomain " + name + ": " + problem);
        return;
    }
    const std::string dependant = geometry_dependant(sd);
    if (!dependant.empty()) {
        set_result_error(result, "Geometry of subdomain " + name + " is already in use by its " + dependant +
                                     "; declare the subdomain ids again to start the network over");
        return;
    }
    write_log_text(" ");
    write_log_text_int("Setting geometry for water quality subdomain ", sd);
    write_log_text2("  Name: ", name);
    write_log_text_int("  Id: ", s.id);
    set_result_context(result, "Creating subdomain geometry arrays for subdomain: " + name);
    // type is stored without a range check; only 1 and 2 log a type line.
    s.sd_type = type;
    if (type == 1) write_log_text("  Type: reach");
    if (type == 2) write_log_text("  Type: reservoir");
    s.nof_cells = n_cells;
    s.nof_faces = n_faces;
    s.nof_internal_faces = n_internal_faces;
    s.nof_boundary_faces = n_faces - n_internal_faces;
    write_log_text_int("  Number of cells: ", n_cells);
    write_log_text_int("  Number of internal faces: ", n_internal_faces);
    write_log_text_int("  Number of boundary faces: ", s.nof_boundary_faces);
    write_log_text_int("  Total number of faces: ", n_faces);
    // total_nof_cells adds this subdomain's cells through saturating_add, and max_nof_layers grows
    // only for reservoirs.
    vars.total_nof_cells = saturating_add(vars.total_nof_cells, n_cells);
    if (type == 2) vars.max_nof_layers = std::max(vars.max_nof_layers, n_cells);
    if (!allocate_array_int_2d(s.cell_faces, n_cells, kMaxCellFaces, "wq_subdomain(iwqsd) % cell_faces") ||
        !allocate_array_int_2d(s.face_cells, n_faces, 2, "wq_subdomain(iwqsd) % face_cells") ||
        !allocate_array_int_1d(s.nof_cell_faces, n_cells, "wq_subdomain(iwqsd) % nof_cell_faces") ||
        !allocate_array_int_1d(s.bc_id, s.nof_boundary_faces, "wq_subdomain(iwqsd) % bc_id") ||
        !allocate_array_int_1d(s.bc_idx, s.nof_boundary_faces, "wq_subdomain(iwqsd) % bc_idx") ||
        !allocate_array_real_1d(s.length, n_cells, "wq_subdomain(iwqsd) % length"))
        return;
    // Host 0-based cells become 1-based, so a host -1 is stored as 0.
    for (std::int32_t f = 1; f <= n_faces; ++f)
        for (int k = 1; k <= 2; ++k) s.face_cells(f, k) = face_cells[static_cast<std::size_t>(f - 1) * 2 + (k - 1)] + 1;
    log_face_cells(s);
    store_cell_faces(s, cell_faces);
    write_log_text("  Boundary id array: Flow face num, BC id");
    // Only the first nof_boundary_faces entries of bc_ids are read, one per boundary face.
    for (std::int32_t k = 1; k <= s.nof_boundary_faces; ++k) {
        s.bc_id(k) = bc_ids[static_cast<std::size_t>(k - 1)];
        write_log_text_int_text_int("  ", k, ", ", s.bc_id(k));
    }
    store_lengths(s, cell_lengths);
    // The result's final state is left to create_hydro_arrays; no success is marked here.
    create_hydro_arrays(sd, result);
    // met_station_idx is cleared with every geometry, so set_wq_subdomain_met_station has to come
    // after this call.
    s.met_station_idx = 0;
}

void set_reach_routing_info(std::int32_t sd_id, std::int32_t method, T_RESULT& result) {
    // kRouting[method - 1] names the method, from 1 for Null routing through 9 for Variable Lag &
    // K routing.
    static const char* const kRouting[] = {" uses Null routing",
                                           " uses Coefficient routing",
                                           " uses Muskingum routing",
                                           " uses Muskingum-Cunge 8pt-channel routing",
                                           " uses Muskingum-Cunge prismatic-channel routing",
                                           " uses Mod-Puls routing",
                                           " uses SSARR routing",
                                           " uses Working R & D routing",
                                           " uses Variable Lag & K routing"};
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string name = trimmed(s.name);
    set_result_context(result, "Setting routing info for subdomain: " + name);
    s.routing_method = method;
    if (method < 1 || method > 9) {
        const std::string text = "Error: Routing method not found for reach: " + name;
        write_log_text(text);
        set_result_error(result, text);
        return;
    }
    write_log_text3("Reach: ", name, kRouting[method - 1]);
    set_result_success(result);
}

void set_res_elev_stor_area(std::int32_t sd_id, const std::vector<double>& elev_stor,
                            const std::vector<double>& elev_area, std::int32_t interp_method, T_RESULT& result) {
    const std::int32_t sd = require_sd(sd_id, result);
    if (sd < 1) return;
    T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd);
    const std::string name = trimmed(s.name);
    set_result_context(result, "Setting elevation-storage-area tables for reservoir subdomain: " + name);
    // The reservoir's layers are checked first, because store_layers below reads the subdomain's
    // nof_cells and length.
    if (!require_reservoir_layers(s, result)) return;
    if (!valid_table(elev_stor, "Elevation-storage table of reservoir subdomain " + name, result) ||
        !valid_table(elev_area, "Elevation-area table of reservoir subdomain " + name, result))
        return;
    // Only 1 (linear) and 2 (conic) are accepted, and this is checked after both tables validate.
    if (interp_method != 1 && interp_method != 2) {
        set_result_error(result, "Elevation-storage interpolation method not recognized for reservoir subdomain: " + name);
        return;
    }
    // Every area must be non-negative, and conic interpolation also needs the storage table's
    // elevations in the area table.
    if (!areas_fit_storage(elev_stor, elev_area, interp_method, "Elevation-area table of reservoir subdomain " + name,
                           result))
        return;
    // restore_on_failure is given the whole subdomain record, so a failure anywhere in
    // store_tables, even partway through the layers, leaves s as it was before the call.
    restore_on_failure(result, [&] { store_tables(sd, elev_stor, elev_area, interp_method, result); }, s);
}

}  // namespace limnova
