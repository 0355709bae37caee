/*
 * Offers UTF-8 decoding, byte-wise string helpers and strtol-style number reading. decodeUtf8
 * checks one sequence at a time. utf16FromUtf8 and isModifiedUtf8Safe walk the text with it,
 * moving on by the decoded length, or by one byte where utf16FromUtf8 meets a bad sequence.
 * scanNumber reads the sign and digits against a limit the caller gives. readDecimal and
 * leadingInt turn that one scan into their different answers for no digits, overflow and the
 * lowest value.
 */
#include "lumbrix/text.h"

#include <cctype>
#include <climits>

namespace lumbrix {

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decodes the UTF-8 sequence at `pos`: its code point and length, or none
// when the bytes there are no valid sequence (overlong forms, surrogates and
// values beyond U+10FFFF included).
struct Decoded {
    char32_t codePoint;
    std::size_t length;
};

// Callers keep pos below text.size(). The lead byte fixes the length and the payload bits, and
// `minimum` is the smallest code point that length may encode, so a two-byte form of an ASCII
// letter is refused.
std::optional<Decoded> decodeUtf8(const std::string& text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Counted from pos, so a sequence cut short by the end of the text fails instead of reading
    // past it.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // E0 80 80 decodes to 0, below the minimum 0x800, so it is refused as overlong; ED A0 80 gives
    // 0xD800, a surrogate.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return Decoded{value, length};
}

}  // namespace

std::u16string utf16FromUtf8(const std::string& text) {
    std::u16string result;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeUtf8(text, pos);
        if (!decoded) {
            result += u'\uFFFD';
            // Only the lead byte is skipped and the following bytes are tried again, so E0 80 80
            // yields three U+FFFD.
            ++pos;
            continue;
        }
        const char32_t c = decoded->codePoint;
        if (c < 0x10000) {
            result += static_cast<char16_t>(c);
        } else {
            // U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and
            // the low one is 0xDC00 + 0x200 = 0xDE00.
            result += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        pos += decoded->length;
    }
    return result;
}

bool isModifiedUtf8Safe(const std::string& text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto decoded = decodeUtf8(text, pos);
        // Modified UTF-8 writes NUL in two bytes and characters above U+FFFF as two three-byte
        // surrogates, so text holding either is not byte-for-byte the same.
        if (!decoded || decoded->codePoint == 0 || decoded->codePoint > 0xFFFF) return false;
        pos += decoded->length;
    }
    return true;
}

void toForwardSlashes(std::string& text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
}

std::string toLowerCopy(const std::string& text) {
    std::string lower = text;
    // The cast keeps bytes above 0x7F from reaching tolower as negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSpace(text[pos])) ++pos;
        const std::size_t begin = pos;
        while (pos < text.size() && !isSpace(text[pos])) ++pos;
        // The check drops the empty word the inner loops produce after trailing white space.
        if (pos > begin) words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos) end = text.size();
        pieces.push_back(text.substr(begin, end - begin));
        // Past the last separator, begin reaches or passes the size and the loop ends: "a,b,"
        // gives {"a","b"}, ",a" gives {"","a"}, and empty text gives no pieces.
        begin = end + 1;
    }
    return pieces;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare clamps the count to the text's length, so a prefix longer than the text compares
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string boundedText(std::string text, std::size_t bufferBytes) {
    if (bufferBytes == 0) return {};
    // One byte is kept for the NUL: with 4 bytes, "hello" becomes "hel".
    if (text.size() > bufferBytes - 1) text.resize(bufferBytes - 1);
    return text;
}

namespace {

// The leading number of `text` in strtol's manner; `overflow` is set when its
// magnitude would exceed `limit`.
struct LeadingNumber {
    bool found = false;
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
};

LeadingNumber scanNumber(const std::string& text, std::uint64_t limit) {
    LeadingNumber number;
    std::size_t pos = 0;
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) number.negative = text[pos++] == '-';
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        number.found = true;
        // Digits after an overflow are still consumed, so the scan covers the whole digit run.
        if (number.overflow) continue;
        const auto digit = static_cast<std::uint64_t>(text[pos] - '0');
        // Tests magnitude*10 + digit > limit without overflowing: with limit 2147483648, magnitude
        // 214748364 and digit 9 give (2147483648 - 9) / 10 = 214748363, so overflow is set.
        if (number.magnitude > (limit - digit) / 10) {
            number.overflow = true;
            continue;
        }
        number.magnitude = number.magnitude * 10 + digit;
    }
    return number;
}

}  // namespace

std::optional<std::int64_t> readDecimal(const std::string& text) {
    // One past INT64_MAX, so -9223372036854775808 can be read; a positive number of that size is
    // refused below.
    constexpr std::uint64_t kMagnitudeLimit = static_cast<std::uint64_t>(INT64_MAX) + 1;
    const LeadingNumber number = scanNumber(text, kMagnitudeLimit);
    if (!number.found || number.overflow) return std::nullopt;
    if (number.negative) {
        if (number.magnitude == kMagnitudeLimit) return INT64_MIN;
        return -static_cast<std::int64_t>(number.magnitude);
    }
    if (number.magnitude == kMagnitudeLimit) return std::nullopt;
    return static_cast<std::int64_t>(number.magnitude);
}

int leadingInt(const std::string& text) {
    constexpr std::uint64_t kIntLimit = static_cast<std::uint64_t>(INT_MAX) + 1;
    const LeadingNumber number = scanNumber(text, kIntLimit);
    if (!number.found) return 0;
    if (number.negative) {
        // Overflow clamps instead of failing, and a magnitude of exactly 2147483648 gives INT_MIN
        // when negative and INT_MAX otherwise.
        if (number.overflow || number.magnitude == kIntLimit) return INT_MIN;
        return -static_cast<int>(number.magnitude);
    }
    if (number.overflow || number.magnitude == kIntLimit) return INT_MAX;
    return static_cast<int>(number.magnitude);
}

}  // namespace lumbrix
