/*
 * Creates the model's one-, two- and three-dimensional arrays behind a size check, and reports any
 * failure. Each creation first multiplies the extents, each limited to 0, with overflow detection
 * in element_count. allocation_size_allowed then checks the byte size against the ptrdiff_t
 * maximum and the adjustable byte limit. Only after both checks does the array's create run, and a
 * bad_alloc or length_error from it becomes false. Any refusal ends in report_allocation_failure,
 * and the array keeps its old contents, because create is either never reached or throws before
 * replacing them.
 */
#include "allocation.h"

#include <atomic>
#include <limits>
#include <new>
#include <stdexcept>

#include "engine_log.h"
#include "text.h"

namespace limnova {

namespace {

// Starts at the largest 64-bit value, so by default only the ptrdiff_t bound limits a creation;
// set_allocation_byte_limit lowers it and clear_allocation_byte_limit restores this value.
std::atomic<std::uint64_t> g_byte_limit{std::numeric_limits<std::uint64_t>::max()};

// Extents of 0 or less count as 0, so n = -3 gives an empty dimension instead of a huge unsigned
// count.
std::uint64_t positive(std::int32_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }

// Any other exception from create passes through to the caller; length_error is what std::vector
// throws for a count above its max_size.
template <class Create>
bool create_checked(std::uint64_t count, std::uint64_t element_bytes, Create&& create) {
    if (!allocation_size_allowed(count, element_bytes)) return false;
    try {
        create();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

template <class T>
bool allocate_1d(Array1<T>& array, std::int32_t n1, std::string_view name) {
    std::uint64_t count = 0;
    if (element_count(count, n1) &&
        create_checked(count, sizeof(T), [&] { array.create(static_cast<std::size_t>(count)); }))
        return true;
    report_allocation_failure(1, name, n1, 0, 0);
    return false;
}

template <class T>
bool allocate_2d(Array2<T>& array, std::int32_t n1, std::int32_t n2, std::string_view name) {
    std::uint64_t count = 0;
    if (element_count(count, n1, n2) && create_checked(count, sizeof(T), [&] {
            array.create(static_cast<std::int32_t>(positive(n1)), static_cast<std::int32_t>(positive(n2)));
        }))
        return true;
    report_allocation_failure(2, name, n1, n2, 0);
    return false;
}

}  // namespace

bool element_count(std::uint64_t& count, std::int32_t n1, std::int32_t n2, std::int32_t n3) {
    std::uint64_t c = 0;
    // The builtin reports overflow instead of wrapping, and on overflow count is left unchanged.
    // Example: 100000 x 100000 x 1 gives 10000000000, which fits.
    if (__builtin_mul_overflow(positive(n1), positive(n2), &c)) return false;
    if (__builtin_mul_overflow(c, positive(n3), &c)) return false;
    count = c;
    return true;
}

bool allocation_size_allowed(std::uint64_t count, std::uint64_t element_bytes) {
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(count, element_bytes, &bytes)) return false;
    // No std::vector can hold more bytes than the ptrdiff_t maximum, so larger sizes are refused
    // before any attempt.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return false;
    return bytes <= g_byte_limit.load();
}

void report_allocation_failure(int dimensions, std::string_view name, std::int32_t n1, std::int32_t n2,
                               std::int32_t n3) {
    const std::string title =
        std::string("ERROR in allocation of ") + format_int(dimensions) + "D array " + std::string(trim_right(name));
    // The status is always kAllocationFailedStatus, whether the cause was overflow, the byte limit
    // or exhausted memory.
    const std::string status = "STAT: " + format_int(kAllocationFailedStatus);
    std::string extents = "Dimension 1: " + format_int(n1);
    if (dimensions >= 2) extents += " Dimension 2: " + format_int(n2);
    if (dimensions >= 3) extents += " Dimension 3: " + format_int(n3);
    write_log_line(title);
    write_log_line(status);
    write_console_line(title);
    write_console_line(status);
    write_log_line(extents);
    write_console_line(extents);
}

bool allocate_array_int_1d(Array1<std::int32_t>& array, std::int32_t n1, std::string_view name) {
    return allocate_1d(array, n1, name);
}
bool allocate_array_real_1d(Array1<double>& array, std::int32_t n1, std::string_view name) {
    return allocate_1d(array, n1, name);
}
bool allocate_array_real4_1d(Array1<float>& array, std::int32_t n1, std::string_view name) {
    return allocate_1d(array, n1, name);
}
bool allocate_array_logical_1d(Array1<flag_t>& array, std::int32_t n1, std::string_view name) {
    return allocate_1d(array, n1, name);
}
bool allocate_array_int_2d(Array2<std::int32_t>& array, std::int32_t n1, std::int32_t n2, std::string_view name) {
    return allocate_2d(array, n1, n2, name);
}
bool allocate_array_real_2d(Array2<double>& array, std::int32_t n1, std::int32_t n2, std::string_view name) {
    return allocate_2d(array, n1, n2, name);
}
bool allocate_array_real_3d(Array3<double>& array, std::int32_t n1, std::int32_t n2, std::int32_t n3,
                            std::string_view name) {
    std::uint64_t count = 0;
    if (element_count(count, n1, n2, n3) && create_checked(count, sizeof(double), [&] {
            array.create(static_cast<std::int32_t>(positive(n1)), static_cast<std::int32_t>(positive(n2)),
                         static_cast<std::int32_t>(positive(n3)));
        }))
        return true;
    report_allocation_failure(3, name, n1, n2, n3);
    return false;
}

void set_allocation_byte_limit(std::uint64_t bytes) { g_byte_limit.store(bytes); }
void clear_allocation_byte_limit() { g_byte_limit.store(std::numeric_limits<std::uint64_t>::max()); }

}  // namespace limnova
