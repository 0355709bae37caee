/*
 * Renders numbers and fixed-length texts. Integers and reals are written by std::to_chars, which
 * ignores the C locale, and the table-field functions right-align those results through one shared
 * helper. Fixed texts are padded or cut to an exact width. Host texts are copied byte by byte up
 * to the count, the width or a NUL, whichever comes first. to_modified_utf8 walks the input one
 * sequence at a time, decided by the lead byte.
 */
#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace limnova {

std::string fixed_text(std::string_view text, std::size_t width) {
    // substr clamps to the text's length, so a short text is copied whole and then padded with
    // blanks by resize.
    std::string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string fixed_text_from_host(const char* host, std::int64_t max_bytes, std::size_t width) {
    std::string out(width, ' ');
    if (host == nullptr || max_bytes <= 0) return out;
    // max_bytes is positive here, so the cast keeps its value. For example, ("hello", 3, 6) gives
    // a limit of 3 and the result "hel   ".
    const std::size_t limit = std::min<std::uint64_t>(static_cast<std::uint64_t>(max_bytes), width);
    for (std::size_t i = 0; i < limit && host[i] != '\0'; ++i) out[i] = host[i];
    return out;
}

std::string_view trim_right(std::string_view text) {
    // Only ' ' counts as a blank. An empty or all-blank text gives npos and then an empty view.
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string format_int(std::int64_t value) {
    // 24 bytes hold the 20 characters of the most negative int64.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string format_real(double value, int decimals) {
    // to_chars would write its own spellings for NaN and infinities, so those values are handled
    // first to produce the engine's texts.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // The widest finite double in fixed notation has 309 integer digits.
    char buf[400];
    // decimals is the precision, and the output is correctly rounded. For example, 1234.56789 with
    // 3 decimals gives "1234.568".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

namespace {
std::string right_align(std::string text, int width) {
    // A negative width counts as 0, which turns any non-empty text into an empty string.
    const auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
    // A text that fits exactly, such as "-123" in 4 positions, gets no padding.
    if (text.size() > w) return std::string(w, '*');
    return std::string(w - text.size(), ' ') + text;
}
}  // namespace

std::string format_int_field(std::int64_t value, int width) { return right_align(format_int(value), width); }

std::string format_real_field(double value, int width, int decimals) {
    return right_align(format_real(value, decimals), width);
}

std::string to_modified_utf8(std::string_view bytes) {
    auto is_cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        // A zero byte gets no length and becomes '?'. So do bare continuation bytes (0x80–0xBF)
        // and lead bytes from 0xF0 up.
        if (c >= 0x01 && c <= 0x7F) len = 1;
        else if (c >= 0xC0 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        // For example, with "ab\xE2\x82" the sequence starts at i = 2 with length 3 and would end
        // past the four bytes, and byte 3 is a continuation byte. The loop therefore breaks and
        // the result is "ab".
        if (i + len > bytes.size()) {
            // A sequence cut short at the end: check it is only a cut, then drop it.
            bool only_cut = true;
            for (std::size_t k = i + 1; k < bytes.size(); ++k) only_cut = only_cut && is_cont(static_cast<unsigned char>(bytes[k]));
            if (only_cut) break;
        }
        // If the cut tail holds a byte that is not a continuation byte, ok is false here. Only the
        // lead byte becomes '?', and the scan resumes at the next byte.
        bool ok = i + len <= bytes.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = is_cont(static_cast<unsigned char>(bytes[i + k]));
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace limnova
