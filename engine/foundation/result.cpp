#include "result.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "text.h"

namespace limnova {

namespace {

// Writes the parts one after another, cut to the text's limit, into the
// message: NUL after the text, blanks after the NUL. No allocation: results
// are set on every step.
void store(T_RESULT& result, std::int32_t flag, std::initializer_list<std::string_view> parts) {
    std::memset(result.message, ' ', kResultMessageBytes);
    std::size_t n = 0;
    for (const std::string_view part : parts) {
        const std::size_t take = std::min<std::size_t>(part.size(), kResultTextMax - n);
        if (take > 0) std::memcpy(result.message + n, part.data(), take);
        n += take;
    }
    result.message[n] = '\0';
    result.flag = flag;
}

// The error prefix and the caller's texts, the trailing blanks of them all dropped.
void store_failure(T_RESULT& result, std::string_view first, std::string_view second = std::string_view()) {
    // A text taken from the record itself is copied before the record is overwritten.
    const std::less<const char*> before;
    for (const std::string_view part : {first, second}) {
        if (!part.empty() && !before(part.data(), result.message) &&
            before(part.data(), result.message + kResultMessageBytes)) {
            const std::string copy = std::string(first) + std::string(second);
            store_failure(result, copy);
            return;
        }
    }
    second = trim_right(second);
    if (second.empty()) first = trim_right(first);
    const std::string_view prefix =
        first.empty() && second.empty() ? trim_right(kResultErrorPrefix) : kResultErrorPrefix;
    store(result, 1, {prefix, first, second});
}

}  // namespace

T_RESULT::T_RESULT() { store(*this, 1, {kInitialResultText}); }

std::string_view T_RESULT::text() const {
    const void* nul = std::memchr(message, '\0', kResultMessageBytes);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - message) : kResultTextMax;
    return std::string_view(message, std::min<std::size_t>(n, kResultTextMax));
}

std::string to_result_text(std::string_view text) {
    std::string bytes(kResultMessageBytes, ' ');
    const std::size_t n = std::min<std::size_t>(text.size(), kResultTextMax);
    bytes.replace(0, n, text.substr(0, n));
    bytes[n] = '\0';
    return bytes;
}

void init_result(T_RESULT& result) { store(result, 1, {kInitialResultText}); }
void set_result_context(T_RESULT& result, std::string_view context) { store_failure(result, context); }
void set_result_context_named(T_RESULT& result, std::string_view context, std::string_view name) {
    store_failure(result, context, name);
}
void set_result_error(T_RESULT& result, std::string_view error) { store_failure(result, error); }
void set_result_error_named(T_RESULT& result, std::string_view error, std::string_view name) {
    store_failure(result, error, name);
}
void set_result_success(T_RESULT& result) { store(result, 0, {}); }

std::string get_result_message(const T_RESULT& result) {
    std::string out(kResultMessageBytes, ' ');
    const std::string_view t = result.text();
    out.replace(0, t.size(), t);
    return out;
}

}  // namespace limnova
