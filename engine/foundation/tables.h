// Elevation-storage-area tables of the reservoirs and the engine's general
// table interpolation.
//
// A table is a pair of one-based lists (x ascending) with a row count n. The
// row count bounds only the clamping at the upper end; the interval search runs
// over the whole x list.
//
// A table that cannot bracket a value (x not ascending, a NaN, lists shorter
// than the rows the search needs, an area table shorter than the storage
// table) never ends the process. The low-level procedures write
// "Error in interpolate function" (or "Error in conic interpolate function")
// to the engine log and dump the two lists and the value to standard output,
// one line each, then return no value. The subdomain-level procedures turn
// that into a failed result record naming the subdomain, for example
//   "Elevation-storage table of subdomain Lake cannot bracket elevation 12.500"
// and return the missing value -9999.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "arrays.h"
#include "result.h"

namespace limnova {

// The value of the table (x, y) at xin: y(1) at or below x(1), y(n) at or above
// x(n), linear between the rows that bracket xin.
std::optional<double> interpolate_linear(const Array1<double>& x, const Array1<double>& y, std::int32_t n,
                                         double xin);

// Storage at elevation z by the conic (frustum) method: between two rows the
// square root of the area varies linearly with elevation. Equal areas on both
// rows give the prism. The area list is read at the storage table's rows.
std::optional<double> conic_storage_from_elev(const Array1<double>& elev, const Array1<double>& stor,
                                              const Array1<double>& area, std::int32_t n, double z);

// Elevation at storage v by the conic method, the inverse of the above to
// within a small relative error. Equal areas on both rows give the prism's
// inverse.
std::optional<double> conic_elev_from_storage(const Array1<double>& elev, const Array1<double>& stor,
                                              const Array1<double>& area, std::int32_t n, double v);

// The subdomain's conversions by its stor_interp_method (1 linear, 2 conic; any
// other method gives 0). Each sets the record: successful with the value, or
// failed with a text naming the subdomain (an unknown subdomain index, a table
// that cannot bracket the value, a layer the subdomain does not have) and -9999.
double storage_from_elev(std::int32_t sd_idx, double elevation, T_RESULT& result);
double elev_from_storage(std::int32_t sd_idx, double storage, T_RESULT& result);
// Linear in the elevation-area table whatever the storage method.
double area_from_elev(std::int32_t sd_idx, double elevation, T_RESULT& result);
// area_from_elev at elev_from_storage (elevation 0 for a method other than 1, 2).
double area_from_storage(std::int32_t sd_idx, double storage, T_RESULT& result);
// Storage between the bottom and the top elevation of layer k (0 for a method
// other than 1, 2). A subdomain without layer elevations (a reach) fails.
double layer_volume(std::int32_t sd_idx, std::int32_t k, T_RESULT& result);

struct T_WQ_SUBDOMAIN;

// Whether a reservoir's elevation-storage-area tables are stored and its
// layer elevations and volumes match its present layer count.
bool reservoir_layers_ready(const T_WQ_SUBDOMAIN& s);

// Checks a table before it is stored: at least two rows, x strictly
// ascending, every value finite. On failure the record is failed with a text
// that begins with `table_label` (for example "Elevation-storage table of
// subdomain Lake is not strictly ascending at row 3"), the text is logged, and
// false is returned; on success the record is left as it was. x and y must
// each hold n values.
bool validate_paired_table(const double* x, const double* y, std::int32_t n, std::string_view table_label,
                           T_RESULT& result);

// i in 1..m-1 with list(i) < x <= list(i + 1), m the list's length; 0 when none.
std::int32_t find_interval(double x, const Array1<double>& list);
// 1 when x <= list(1), m - 1 when x >= list(m), else as find_interval. An empty
// list gives 0.
std::int32_t find_interval_clamped(double x, const Array1<double>& list);

// y1 + (x - x1) * ((y2 - y1) / (x2 - x1)); the caller keeps x1 and x2 apart.
double interpolate_two_point(double x, double x1, double x2, double y1, double y2);

// Sorts the first n entries ascending in place (n is limited to the list).
void sort_int_ascending(Array1<std::int32_t>& list, std::int32_t n);

// The frustum formulas on one pair of rows: the storage at z above (z1, V1)
// with areas a1 at z1 and a2 at z2, and the elevation at storage v.
double conic_volume_between(double z, double z1, double z2, double v1, double a1, double a2);
double conic_elev_between(double v, double z1, double z2, double v1, double a1, double a2);

}  // namespace limnova
