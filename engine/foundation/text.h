// Fixed-length texts and number rendering shared by the whole engine.
//
// The engine's names and paths are fixed-length, blank-padded texts: a name set
// from the host keeps at most its field's width and is trimmed where written.
// Numbers are rendered without the C library's locale: the engine lives inside
// a JVM that sets the user's locale, and the log must read the same everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace limnova {

// The text blank-padded (or cut) to exactly `width` characters.
std::string fixed_text(std::string_view text, std::size_t width);

// A fixed text of `width` characters from the first `max_bytes` bytes of a host
// text, stopping early at a NUL. A negative count copies nothing.
std::string fixed_text_from_host(const char* host, std::int64_t max_bytes, std::size_t width);

// The text without its trailing blanks.
std::string_view trim_right(std::string_view text);

// An integer in its shortest decimal form ("-12", "0").
std::string format_int(std::int64_t value);

// A real in fixed-point notation with exactly `decimals` digits after the point,
// correctly rounded, in the narrowest width that holds it: "0.500", "-2.000",
// "1234.568". NaN renders as "NaN" and infinities as "Infinity" / "-Infinity".
std::string format_real(double value, int decimals);

// A table field: the value right-aligned in `width` positions. A value that
// needs more positions than the field has fills the field with asterisks, so
// the columns of a table stay aligned.
std::string format_int_field(std::int64_t value, int width);
std::string format_real_field(double value, int width, int decimals);

// The text made valid for the JVM's modified UTF-8: well-formed one-, two- and
// three-byte sequences are kept, a sequence cut short at the end is dropped,
// and any other byte becomes '?'.
std::string to_modified_utf8(std::string_view bytes);

}  // namespace limnova
