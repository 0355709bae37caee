#include "result.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "text.h"

namespace limnova {

namespace {

// Writes `head` followed by `tail`, cut to the text's limit, into the
// message: NUL after the text, blanks after the NUL. No allocation: results
// are set on every step.
void store(T_RESULT& result, std::int32_t flag, std::string_view head, std::string_view tail = std::string_view()) {
    std::memset(result.message, ' ', kResultMessageBytes);
    const std::size_t h = std::min<std::size_t>(head.size(), kResultTextMax);
    const std::size_t t = std::min<std::size_t>(tail.size(), kResultTextMax - h);
    if (h > 0) std::memcpy(result.message, head.data(), h);
    if (t > 0) std::memcpy(result.message + h, tail.data(), t);
    result.message[h + t] = '\0';
    result.flag = flag;
}

// The error prefix and the caller's text, trailing blanks dropped.
void store_failure(T_RESULT& result, std::string_view caller_text) {
    const std::string_view caller = trim_right(caller_text);
    // A text taken from the record itself is copied before the record is overwritten.
    const std::less<const char*> before;
    if (!caller.empty() && !before(caller.data(), result.message) &&
        before(caller.data(), result.message + kResultMessageBytes)) {
        const std::string copy(caller);
        store(result, 1, kResultErrorPrefix, copy);
        return;
    }
    if (caller.empty()) store(result, 1, trim_right(kResultErrorPrefix));
    else store(result, 1, kResultErrorPrefix, caller);
}

}  // namespace

T_RESULT::T_RESULT() { store(*this, 1, kInitialResultText); }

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

void init_result(T_RESULT& result) { store(result, 1, kInitialResultText); }
void set_result_context(T_RESULT& result, std::string_view context) { store_failure(result, context); }
void set_result_error(T_RESULT& result, std::string_view error) { store_failure(result, error); }
void set_result_success(T_RESULT& result) { store(result, 0, std::string_view()); }

std::string get_result_message(const T_RESULT& result) {
    std::string out(kResultMessageBytes, ' ');
    const std::string_view t = result.text();
    out.replace(0, t.size(), t);
    return out;
}

}  // namespace limnova
