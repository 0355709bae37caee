// The result record through which every engine operation reports its outcome.
//
// A failure is flag 1 and a text naming the work that failed; success is flag 0
// and an empty text. None of these operations writes to the log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace limnova {

constexpr int kResultMessageBytes = 400;
constexpr int kResultTextMax = 399;

struct T_RESULT {
    std::int32_t flag = 1;
    // NUL-terminated text of at most 399 characters, blanks after the NUL.
    char message[kResultMessageBytes];

    T_RESULT();
    bool failed() const { return flag != 0; }
    // The message up to its NUL.
    std::string_view text() const;
};

inline constexpr std::string_view kInitialResultText = "RIDizava return flag initialized to fail";
inline constexpr std::string_view kResultErrorPrefix = "RIDizava error: ";

// Flag 1 and the initial text.
void init_result(T_RESULT& result);
// Flag 1 and "RIDizava error: " followed by the work about to be done.
void set_result_context(T_RESULT& result, std::string_view context);
// The same for a context followed by a name, without building the text first.
void set_result_context_named(T_RESULT& result, std::string_view context, std::string_view name);
// Flag 1 and "RIDizava error: " followed by a failure just detected.
void set_result_error(T_RESULT& result, std::string_view error);
// The same for a failure text followed by a name.
void set_result_error_named(T_RESULT& result, std::string_view error, std::string_view name);
// Flag 0 and an empty text; the last step of every successful operation.
void set_result_success(T_RESULT& result);
// The message blank-padded to 400 characters.
std::string get_result_message(const T_RESULT& result);
// The 400-byte message form of a text (what the setters store).
std::string to_result_text(std::string_view text);

}  // namespace limnova
