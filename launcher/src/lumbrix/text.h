// Text operations shared by the launcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumbrix {

// The longest text the launcher builds from configuration values (expanded
// variables and environment references); longer results are refused.
inline constexpr std::size_t kMaxTextBytes = 1u << 20;

// Every backslash of the text turned into "/", in place.
void toForwardSlashes(std::string& text);

// A copy with every byte lower-cased by the C library.
std::string toLowerCopy(const std::string& text);

// The words of the text as separated by white space.
std::vector<std::string> splitWords(const std::string& text);

// The pieces between separators as line reading yields them: an empty piece for
// a leading separator or two adjacent ones, none after a trailing one.
std::vector<std::string> splitAt(const std::string& text, char separator);

bool startsWith(const std::string& text, const std::string& prefix);

// The text cut to what a C buffer of `bufferBytes` bytes holds with its NUL.
std::string boundedText(std::string text, std::size_t bufferBytes);

// Reads a decimal number the way the C library's strtol does: leading white
// space, an optional sign, then digits up to the first other character. None
// when there are no digits or the number leaves the 64-bit range.
std::optional<std::int64_t> readDecimal(const std::string& text);

// The C library's atoi without its undefined cases: the leading number, 0 when
// there is none, clamped to the range of int.
int leadingInt(const std::string& text);

// The UTF-16 form of a UTF-8 text; every byte that does not belong to a valid
// sequence becomes U+FFFD.
std::u16string utf16FromUtf8(const std::string& text);

// True when the text is valid UTF-8 without NUL and without characters beyond
// U+FFFF: then it is the same in the JVM's modified UTF-8.
bool isModifiedUtf8Safe(const std::string& text);

}  // namespace lumbrix
