#include "reach_volumes.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "compute/hydro_stepping.h"
#include "foundation/date_time.h"
#include "foundation/engine_log.h"
#include "foundation/parallel.h"
#include "foundation/text.h"

namespace limnova {

namespace {

// Below this many elements a loop runs on the calling thread, and each thread
// of a team gets at least as many: waking a thread costs more than a shorter
// share of the loop.
constexpr std::int64_t kParallelMinimumWork = 16384;

bool is_face(const T_WQ_SUBDOMAIN& s, std::int32_t f) { return f >= 1 && f <= s.nof_faces; }

std::string sized(const char* what, std::int64_t have, std::int64_t need) {
    return std::string(what) + " holds " + format_int(have) + " entries for " + format_int(need);
}

// Whether every face names cells of the reach (or none beyond a boundary
// face) and every cell's faces are faces of the reach: one pass without
// branches over the lists, which the step runs every time.
bool geometry_lists_hold(const T_WQ_SUBDOMAIN& s) {
    const std::int32_t nc = s.nof_cells, nf = s.nof_faces, ni = s.nof_internal_faces;
    unsigned bad = 0;
    for (int side = 1; side <= 2 && nf > 0; ++side) {
        const std::int32_t* cells = &s.face_cells(1, side);
#pragma omp simd reduction(| : bad)
        for (std::int32_t f = 0; f < nf; ++f) {
            const std::int32_t k = cells[f];
            const bool inside = k >= 1 && k <= nc;
            bad |= (inside || (k == 0 && f >= ni)) ? 0u : 1u;
        }
    }
    if (nc <= 0) return bad == 0;
    // The cells' face counts within the lists' width, then each column of
    // faces over the cells that have that many.
    const std::int32_t* __restrict count = s.nof_cell_faces.data();
    std::int32_t fewest = count[0], most = count[0];
#pragma omp simd reduction(min : fewest) reduction(max : most)
    for (std::int32_t k = 0; k < nc; ++k) {
        fewest = std::min(fewest, count[k]);
        most = std::max(most, count[k]);
    }
    if (fewest < 0 || most > s.cell_faces.extent2()) return false;
    for (std::int32_t i = 1; i <= most; ++i) {
        const std::int32_t* __restrict faces = &s.cell_faces(1, i);
#pragma omp simd reduction(| : bad)
        for (std::int32_t k = 0; k < nc; ++k) {
            const std::int32_t f = faces[k];
            bad |= (i <= count[k] && (f < 1 || f > nf)) ? 1u : 0u;
        }
    }
    return bad == 0;
}

}  // namespace

int reach_loop_threads(std::int64_t work) {
    if (work < kParallelMinimumWork) return 1;
    const int threads = engine_thread_count();
    if (!vars.adaptive_threads) return threads;
    const auto repaid = static_cast<int>(std::min<std::int64_t>(threads, work / kParallelMinimumWork));
    return repaid > 1 ? std::min(repaid, free_processors()) : 1;
}

std::int32_t reach_cell_face(const T_WQ_SUBDOMAIN& s, std::int32_t cell, int n) {
    if (cell < 1 || cell > s.cell_faces.extent1() || n > s.cell_faces.extent2()) return 0;
    const std::int32_t f = s.cell_faces(cell, n);
    return is_face(s, f) ? f : 0;
}

std::string reach_geometry_problem(std::int32_t sd_idx) {
    if (sd_idx < 1 || sd_idx > vars.wq_subdomain.size())
        return "subdomain index " + format_int(sd_idx) + " names no subdomain";
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::int32_t nc = s.nof_cells, nf = s.nof_faces, ni = s.nof_internal_faces, nb = s.nof_boundary_faces;
    if (nc < 0 || nf < 0 || ni < 0 || nb < 0 || ni + nb != nf)
        return "cell and face counts " + format_int(nc) + ", " + format_int(nf) + ", " + format_int(ni) + ", " +
               format_int(nb) + " do not agree";
    if (ni > std::max(nc - 1, 0))
        return format_int(ni) + " internal faces cannot lie between " + format_int(nc) + " cells";
    if (nf > 0 && (s.face_cells.extent1() < nf || s.face_cells.extent2() < 2))
        return sized("face_cells", s.face_cells.extent1(), nf);
    if (nc > 0 && (s.cell_faces.extent1() < nc || s.cell_faces.extent2() < 2))
        return sized("cell_faces", s.cell_faces.extent1(), nc);
    if (s.nof_cell_faces.size() < nc) return sized("nof_cell_faces", s.nof_cell_faces.size(), nc);
    if (s.length.size() < nc) return sized("length", s.length.size(), nc);
    if (s.bc_idx.size() < nb) return sized("bc_idx", s.bc_idx.size(), nb);
    if (s.reach_dispersion_coef.size() < ni) return sized("reach_dispersion_coef", s.reach_dispersion_coef.size(), ni);
    if (geometry_lists_hold(s)) return std::string();
    // Some entry names no face or cell: the first one, in the order of the lists.
    for (std::int32_t f = 1; f <= nf; ++f) {
        for (int side = 1; side <= 2; ++side) {
            const std::int32_t k = s.face_cells(f, side);
            const bool inside = k >= 1 && k <= nc;
            if (!(inside || (k == 0 && f > ni)))
                return "face " + format_int(f) + " names cell " + format_int(k) + " of " + format_int(nc);
        }
    }
    for (std::int32_t k = 1; k <= nc; ++k) {
        const std::int32_t n = s.nof_cell_faces(k);
        if (n < 0 || n > s.cell_faces.extent2()) return "cell " + format_int(k) + " has " + format_int(n) + " faces";
        for (std::int32_t i = 1; i <= n; ++i)
            if (!is_face(s, s.cell_faces(k, i)))
                return "cell " + format_int(k) + " names face " + format_int(s.cell_faces(k, i)) + " of " +
                       format_int(nf);
    }
    return std::string();
}

std::string reach_hydro_problem(const T_WQ_SUBDOMAIN& s, const T_HYDRO* record, const char* label) {
    // The text is built only for a problem: the check runs in every step.
    const auto name = [label] { return std::string("hydro record ") + label; };
    if (record == nullptr) return name() + " is not set";
    const T_HYDRO& h = *record;
    const std::int32_t nf = s.nof_faces;
    if (h.flow.size() < nf || h.area.size() < nf || h.sfc_width.size() < nf || h.velocity.size() < nf ||
        h.depth.size() < nf || h.dispersion.size() < nf)
        return name() + " holds fewer face values than the " + format_int(nf) + " faces";
    if (h.volume.size() < s.nof_cells || h.sfc_area.size() < s.nof_cells)
        return name() + " holds fewer cell values than the " + format_int(s.nof_cells) + " cells";
    return std::string();
}

void build_reach_cell_faces(const T_WQ_SUBDOMAIN& s, ReachCellFaces& lists) {
    const std::int32_t nc = s.nof_cells;
    lists.start.resize(static_cast<std::size_t>(nc) + 1);
    lists.start[0] = 0;
    bool uniform = true;
    for (std::int32_t k = 1; k <= nc; ++k) {
        lists.start[static_cast<std::size_t>(k)] = lists.start[static_cast<std::size_t>(k - 1)] + s.nof_cell_faces(k);
        uniform = uniform && s.nof_cell_faces(k) == s.nof_cell_faces(1);
    }
    lists.face.resize(static_cast<std::size_t>(lists.start.back()));
    lists.sign.resize(lists.face.size());
    const auto sign = [&s](std::int32_t f, std::int32_t k) { return s.face_cells(f, 1) == k ? -1.0 : 1.0; };
    if (uniform && nc > 0) {
        // The usual case, every cell with as many faces: one column of the
        // lists after the other.
        const std::int32_t n = s.nof_cell_faces(1);
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t* faces = &s.cell_faces(1, i);
            for (std::int32_t k = 0; k < nc; ++k) {
                const auto at = static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i - 1);
                lists.face[at] = faces[k];
                lists.sign[at] = sign(faces[k], k + 1);
            }
        }
        return;
    }
    std::size_t at = 0;
    for (std::int32_t k = 1; k <= nc; ++k) {
        for (std::int32_t i = 1; i <= s.nof_cell_faces(k); ++i, ++at) {
            lists.face[at] = s.cell_faces(k, i);
            lists.sign[at] = sign(lists.face[at], k);
        }
    }
}

namespace {

// The face flows a volume computation reads of one record: the record's own,
// or the host's new flows for the record an update is about to store them in.
const double* flows_of(const T_HYDRO& record, const T_HYDRO* updated, const double* flows) {
    return &record == updated ? flows : record.flow.data();
}

// The volumes of the second host level from the first's over the hydrologic
// step: into `scratch`, sized to the cells, when one is given, else into
// `volumes` (the second level's own). The host levels are `first_level` and
// `second_level`; the record `updated` reads its face flows from `flows`.
// The checks, log lines and failure texts are those of the cell volumes;
// false on failure.
bool cell_volumes(std::int32_t sd_idx, const T_HYDRO* first_level, const T_HYDRO* second_level,
                  const T_HYDRO* updated, const double* flows, double* volumes, std::vector<double>* scratch,
                  T_RESULT& result) {
    const std::string problem = reach_geometry_problem(sd_idx);
    if (!problem.empty()) {
        set_result_error(result, "Computing cell volumes: " + problem);
        write_log_text2("Error: ", problem);
        return false;
    }
    const T_WQ_SUBDOMAIN& s = vars.wq_subdomain(sd_idx);
    const std::string_view name = trim_right(s.name);
    set_result_context_named(result, "Computing cell volumes for reach ", name);
    for (const auto& [record, label] :
         {std::pair{first_level, "hydro_host_1"}, std::pair{second_level, "hydro_host_2"}}) {
        const std::string record_problem = reach_hydro_problem(s, record, label);
        if (!record_problem.empty()) {
            write_log_text2("Error: ", record_problem + " in reach " + std::string(name));
            return false;
        }
    }
    const T_HYDRO& first = *first_level;
    const T_HYDRO& second = *second_level;
    const std::int32_t nc = s.nof_cells;
    if (scratch != nullptr) scratch->resize(static_cast<std::size_t>(std::max(nc, 0)));
    double* end = scratch != nullptr ? scratch->data() : volumes;

    // The flow of a face over the hydrologic step: the second level's for
    // period-averaged flows, else the mean of both levels'.
    const double* q1 = flows_of(first, updated, flows);
    const double* q2 = flows_of(second, updated, flows);
    const bool averaged = vars.flow_compute_type == 1;
    const double dt = vars.hydro_dt;
    const double* start = first.volume.data();
    const std::int32_t* count = s.nof_cell_faces.data();
    const std::int32_t* faces = s.cell_faces.data();
    const std::int32_t* upstream = s.face_cells.data();
    const std::size_t row = static_cast<std::size_t>(s.cell_faces.extent1());
    const int threads = reach_loop_threads(nc);
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    for (std::int32_t k = 1; k <= nc; ++k) {
        // The cell's faces in list order, each counted -1 where the cell is
        // its upstream cell.
        double sum = 0.0;
        for (std::int32_t i = 0; i < count[k - 1]; ++i) {
            const std::int32_t f = faces[static_cast<std::size_t>(k - 1) + static_cast<std::size_t>(i) * row];
            const std::size_t at = static_cast<std::size_t>(f - 1);
            const double q = averaged ? q2[at] : 0.5 * (q1[at] + q2[at]);
            const double sign = upstream[at] == k ? -1.0 : 1.0;
            sum += sign * q;
        }
        end[k - 1] = start[k - 1] + dt * sum;
    }

    const bool negative = std::any_of(end, end + nc, [](double v) { return v < 0.0; });
    if (!vars.initial_volumes_set || !negative) {
        set_result_success(result);
        return true;
    }
    write_log_text2("Error: Cell volume less than zero in subdomain ", name);
    write_log_text("Stopping compute");
    const std::string text = fixed_text("Cells in reach " + std::string(name) + " going dry, " +
                                            format_date_time(vars.current_time),
                                        kLongTextLength);
    write_log_text(text);
    for (std::int32_t f = 1; f <= s.nof_faces; ++f) {
        double q = 0.0;
        if (s.hydro_old != nullptr && s.hydro_new != nullptr && f <= s.hydro_old->flow.size() &&
            f <= s.hydro_new->flow.size())
            q = hydro_step_value(flows_of(*s.hydro_old, updated, flows)[f - 1],
                                 flows_of(*s.hydro_new, updated, flows)[f - 1]);
        write_log_text_int_real("Face flow ", f, q);
    }
    // The first level's volumes as they read once the second's are stored
    // (the same values when both levels are one record).
    const double* before = &first == &second ? end : start;
    for (std::int32_t k = 1; k <= nc; ++k) write_log_text_int_real2("Cell vols ", k, before[k - 1], end[k - 1]);
    set_result_error(result, text);
    return false;
}

}  // namespace

void COMPUTE_CELL_VOLUMES_REACH(std::int32_t sd_idx, T_RESULT& result) {
    T_WQ_SUBDOMAIN* s = sd_idx >= 1 && sd_idx <= vars.wq_subdomain.size() ? &vars.wq_subdomain(sd_idx) : nullptr;
    T_HYDRO* second = s != nullptr ? s->hydro_host_2 : nullptr;
    cell_volumes(sd_idx, s != nullptr ? s->hydro_host_1 : nullptr, second, nullptr, nullptr,
                 second != nullptr ? second->volume.data() : nullptr, nullptr, result);
}

bool reach_update_volumes(std::int32_t sd_idx, const T_HYDRO* first, const T_HYDRO* second, const T_HYDRO* updated,
                          const double* flows, std::vector<double>& volumes, T_RESULT& result) {
    return cell_volumes(sd_idx, first, second, updated, flows, nullptr, &volumes, result);
}

}  // namespace limnova
