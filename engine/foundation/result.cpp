#include "result.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace limnova {

namespace {

void store(T_RESULT& result, std::int32_t flag, std::string_view full_text) {
    const std::string bytes = to_result_text(full_text);
    std::memcpy(result.message, bytes.data(), kResultMessageBytes);
    result.flag = flag;
}

std::string failure_text(std::string_view caller_text) {
    std::string full(kResultErrorPrefix);
    full += trim_right(caller_text);
    return std::string(trim_right(full));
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
void set_result_context(T_RESULT& result, std::string_view context) { store(result, 1, failure_text(context)); }
void set_result_error(T_RESULT& result, std::string_view error) { store(result, 1, failure_text(error)); }
void set_result_success(T_RESULT& result) { store(result, 0, std::string_view()); }

std::string get_result_message(const T_RESULT& result) {
    std::string out(kResultMessageBytes, ' ');
    const std::string_view t = result.text();
    out.replace(0, t.size(), t);
    return out;
}

}  // namespace limnova
