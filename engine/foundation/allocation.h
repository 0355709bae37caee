// Creation of the model's arrays with failure reporting.
//
// Each member (re)creates one array, zero-filled and indexed from 1 in every
// dimension (a requested extent of 0 or less gives an empty dimension), and
// returns whether the array now exists. A failure (memory exhausted, or a size
// that does not fit in 64 bits) names the array, the status and the requested
// extents in the engine log and on standard output, and leaves the old array.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "arrays.h"

namespace limnova {

// Status reported when an array cannot be created.
constexpr int kAllocationFailedStatus = 12;  // ENOMEM

bool allocate_array_int_1d(Array1<std::int32_t>& array, std::int32_t n1, std::string_view name);
bool allocate_array_real_1d(Array1<double>& array, std::int32_t n1, std::string_view name);
bool allocate_array_real4_1d(Array1<float>& array, std::int32_t n1, std::string_view name);
bool allocate_array_logical_1d(Array1<flag_t>& array, std::int32_t n1, std::string_view name);
bool allocate_array_int_2d(Array2<std::int32_t>& array, std::int32_t n1, std::int32_t n2, std::string_view name);
bool allocate_array_real_2d(Array2<double>& array, std::int32_t n1, std::int32_t n2, std::string_view name);
bool allocate_array_real_3d(Array3<double>& array, std::int32_t n1, std::int32_t n2, std::int32_t n3,
                            std::string_view name);

// Releases an array (absent arrays are fine). Releasing cannot fail here; the
// members keep the family's shape so callers read alike.
template <class T>
bool deallocate_array_1d(Array1<T>& array, std::string_view /*name*/) {
    array.release();
    return true;
}
template <class T>
bool deallocate_array_2d(Array2<T>& array, std::string_view /*name*/) {
    array.release();
    return true;
}
template <class T>
bool deallocate_array_3d(Array3<T>& array, std::string_view /*name*/) {
    array.release();
    return true;
}

// Creates an array of n default records (the model's record arrays), with the
// same failure report as the 1-D members.
template <class T>
bool allocate_records(Array1<T>& array, std::int32_t n1, std::string_view name);

// Whether `count` elements of `element_bytes` each may be created now; false
// for a size that overflows 64 bits or exceeds the test limit below.
bool allocation_size_allowed(std::uint64_t count, std::uint64_t element_bytes);
// Reports a failed creation (log and standard output).
void report_allocation_failure(int dimensions, std::string_view name, std::int32_t n1, std::int32_t n2,
                               std::int32_t n3);

// Test seam: creations larger than this many bytes fail as if memory ran out.
void set_allocation_byte_limit(std::uint64_t bytes);
void clear_allocation_byte_limit();

// Element count of extents (each limited to 0) or false when it overflows.
bool element_count(std::uint64_t& count, std::int32_t n1, std::int32_t n2 = 1, std::int32_t n3 = 1);

// The same for a table of records (n1 x n2).
template <class T>
bool allocate_records_2d(Array2<T>& array, std::int32_t n1, std::int32_t n2, std::string_view name) {
    std::uint64_t count = 0;
    if (element_count(count, n1, n2) && allocation_size_allowed(count, sizeof(T))) {
        try {
            array.create(n1 > 0 ? n1 : 0, n2 > 0 ? n2 : 0);
            return true;
        } catch (const std::exception&) {
        }
    }
    report_allocation_failure(2, name, n1, n2, 0);
    return false;
}

template <class T>
bool allocate_records(Array1<T>& array, std::int32_t n1, std::string_view name) {
    std::uint64_t count = 0;
    if (element_count(count, n1) && allocation_size_allowed(count, sizeof(T))) {
        try {
            array.create(static_cast<std::size_t>(count));
            return true;
        } catch (const std::exception&) {
        }
    }
    report_allocation_failure(1, name, n1, 0, 0);
    return false;
}

}  // namespace limnova
