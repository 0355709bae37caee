// The launcher's standard output and error.
//
// Text goes through C stdio rather than iostream: linking iostream brings its
// static set-up (the classic locale and its facets, the eight standard stream
// objects), which cost about as much as the rest of the launcher's start-up.
// The two streams keep iostream's behaviour where it shows: standard output
// is flushed before anything is written to standard error, and standard error
// is written through at once.
#pragma once

#include <charconv>
#include <cstdio>
#include <string_view>
#include <type_traits>

namespace lumbrix {

class StdStream {
public:
    StdStream(std::FILE* file, StdStream* tiedTo) : file_(file), tiedTo_(tiedTo) {}

    StdStream& operator<<(std::string_view text);
    StdStream& operator<<(char c) { return *this << std::string_view(&c, 1); }
    StdStream& operator<<(const char* text) { return *this << std::string_view(text == nullptr ? "" : text); }
    StdStream& operator<<(StdStream& (*manipulator)(StdStream&)) { return manipulator(*this); }

    template <typename Integer,
              typename = std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, char>>>
    StdStream& operator<<(Integer value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }

    void flush();

private:
    std::FILE* file_;
    StdStream* tiedTo_;
};

StdStream& stdOut();
StdStream& stdErr();

// A line end that also flushes, like std::endl.
StdStream& endLine(StdStream& stream);
// A flush in the middle of a chain, like std::flush.
StdStream& flushStream(StdStream& stream);

}  // namespace lumbrix
