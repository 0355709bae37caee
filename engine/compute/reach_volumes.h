// A reach's cell volumes from its face flows, and the geometry checks and
// per-cell face lists that every reach computation shares.
//
// Sign convention: face f counts for cell k with -1 when k is the face's
// upstream cell (its first face_cells entry) and +1 otherwise; the faces of
// cell k are the first nof_cell_faces(k) entries of its cell_faces row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/model.h"
#include "foundation/result.h"

namespace limnova {

// Recomputes `volume` of the reach's second host level from the first host
// level's volumes and the face flows over the hydrologic step. Once the
// initial volumes are set, a negative volume fails with the going-dry text.
void COMPUTE_CELL_VOLUMES_REACH(std::int32_t sd_idx, T_RESULT& result);

// The volumes a host update of the reach leads to, found before anything of
// it is stored: the host levels are to be `first` and `second`, and the record
// `updated` is to hold the face flows `flows` (nof_faces values). The checks,
// log lines and failure texts are those of COMPUTE_CELL_VOLUMES_REACH; the
// volumes go to `volumes` (nof_cells values) and the model is left as it is.
// True when the update may be stored.
bool reach_update_volumes(std::int32_t sd_idx, const T_HYDRO* first, const T_HYDRO* second, const T_HYDRO* updated,
                          const double* flows, std::vector<double>& volumes, T_RESULT& result);

// The faces of every cell with their signs, in cell_faces order: the entries
// of cell k (from 1) are positions start[k - 1] .. start[k] - 1.
struct ReachCellFaces {
    std::vector<std::int32_t> start;
    std::vector<std::int32_t> face;
    std::vector<double> sign;
};

// The first problem of a reach's counts and geometry lists (every face and
// cell number they hold, the lists' extents), or an empty text when every
// index a reach computation reads exists.
std::string reach_geometry_problem(std::int32_t sd_idx);
// The first problem of one of the reach's hydro records (null, or arrays
// shorter than its faces or cells), or an empty text.
std::string reach_hydro_problem(const T_WQ_SUBDOMAIN& s, const T_HYDRO* record, const char* label);
// The face lists of a reach whose geometry has no problem.
void build_reach_cell_faces(const T_WQ_SUBDOMAIN& s, ReachCellFaces& lists);
// The n-th (1 or 2) entry of the cell's cell_faces row when it names a face of
// the reach, else 0.
std::int32_t reach_cell_face(const T_WQ_SUBDOMAIN& s, std::int32_t cell, int n);

// Threads for a parallel loop over `work` elements: the engine's count, no
// more than the work repays waking (1 for a small loop) and, when
// adaptive_threads is on, no more than the processors free.
int reach_loop_threads(std::int64_t work);

}  // namespace limnova
