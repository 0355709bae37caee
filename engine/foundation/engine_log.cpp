/*
 * Keeps one process-wide log file behind a mutex and writes text lines to it and to standard
 * output. A new log can be opened tentatively: the old stream waits in previous until keep_new_log
 * closes it, or restore_previous_log closes the new one and reinstates it. Callers must follow
 * open_log_file_tentatively with one of the two. Write and flush failures do not stop logging; the
 * first errno is latched until take_log_write_error collects it. The many write_log_* and
 * write_console_* helpers only format their arguments and join them into one line, with integers
 * plain and reals to three decimals unless noted.
 */
#include "engine_log.h"

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "model.h"
#include "step_probe.h"
#include "text.h"

namespace limnova {

namespace {

// The pointers and the error code are read and changed only while mutex is held.
struct LogStream {
    std::mutex mutex;
    std::FILE* file = nullptr;
    // The log open before a tentative open, until it is kept or given up.
    std::FILE* previous = nullptr;
    // errno of the first failed write since it was last taken.
    int write_error = 0;
};

LogStream& log_stream() {
    // A function-local static is built on first use, with initialisation the language makes
    // thread-safe, so it exists whatever the order of static initialisation.
    static LogStream stream;
    return stream;
}

void note_write_error(LogStream& s) {
    // Only the first failure is kept, so later ones cannot hide its cause; EIO is recorded when
    // the failing call left errno at 0.
    if (s.write_error == 0) s.write_error = errno != 0 ? errno : EIO;
}

// Opens the file; nullptr after failing the record with the open's status.
std::FILE* open_for_writing(const std::string& name, T_RESULT& result) {
    // errno is cleared first so a stale value from an earlier call is not reported; mode "w"
    // empties an existing file.
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "w");
    if (file == nullptr) {
        const int status = errno != 0 ? errno : EIO;
        set_result_error(result, "Opening log file " + name + ", Iostat: " + format_int(status));
    }
    return file;
}

std::string r3(double r) { return format_real(r, 3); }
std::string i(std::int32_t v) { return format_int(v); }

// Joins pieces into one line.
template <class... Pieces>
std::string line(const Pieces&... pieces) {
    std::string out;
    (out.append(pieces), ...);
    return out;
}

const std::string kSep = ", ";

}  // namespace

void open_log_file(std::string_view path, T_RESULT& result) {
    open_log_file_tentatively(path, result);
    // On success the previous log is closed at once, leaving nothing to restore.
    if (!result.failed()) keep_new_log();
}

void open_log_file_tentatively(std::string_view path, T_RESULT& result) {
    const std::string name(trim_right(path));
    write_console_line("Opening log file: " + name);
    std::FILE* file = open_for_writing(name, result);
    // On failure the current log stays in use, and result already holds the error.
    if (file == nullptr) return;
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only one open can be undone: a still-pending earlier log is closed here, and the log that
    // was current becomes the one restore_previous_log would bring back.
    if (s.previous != nullptr) std::fclose(s.previous);
    s.previous = s.file;
    s.file = file;
    set_result_success(result);
}

void keep_new_log() {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.previous != nullptr) std::fclose(s.previous);
    s.previous = nullptr;
}

void restore_previous_log() {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With no tentative open pending, previous is null, so this closes the log and leaves none
    // open.
    if (s.file != nullptr) std::fclose(s.file);
    s.file = s.previous;
    s.previous = nullptr;
}

int take_log_write_error() {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int status = s.write_error;
    // Clearing here means 0 on the next call says no write has failed since this one.
    s.write_error = 0;
    return status;
}

void close_log_file(T_RESULT& result) {
    // The name only feeds the messages; the stream closed is whichever one is current.
    const std::string name(trim_right(vars.log_file_name));
    write_console_line("Closing log file: " + name);
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file != nullptr) {
        errno = 0;
        const int rc = std::fclose(s.file);
        // The pointer is cleared even when fclose fails, since the stream cannot be used after
        // fclose either way.
        s.file = nullptr;
        if (rc != 0) {
            const int status = errno != 0 ? errno : EIO;
            set_result_error(result, "Closing log file " + name + ", Iostat: " + format_int(status));
            return;
        }
    }
    // Having no log open also counts as success.
    set_result_success(result);
}

bool log_is_open() {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.file != nullptr;
}

namespace {

void append_line(std::string_view text, bool flush) {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    // With no log open the line is dropped silently and no error is noted.
    if (s.file == nullptr) return;
    // A ProbeScope on step_probe.log_ns spans the whole write.
    const ProbeScope probe(step_probe.log_ns);
    errno = 0;
    // The && chain stops at the first failing call; empty text writes only the newline.
    const bool written = (text.empty() || std::fwrite(text.data(), 1, text.size(), s.file) == text.size()) &&
                         std::fputc('\n', s.file) != EOF && (!flush || std::fflush(s.file) == 0);
    if (!written) note_write_error(s);
}

}  // namespace

// Flushed at once, so the line reaches the file even if the process ends right after.
void write_log_line(std::string_view text) { append_line(text, true); }

// Not flushed: the line stays buffered until a later write_log_line, flush_log or close.
void write_log_heading(std::string_view text) { append_line(text, false); }

void flush_log() {
    LogStream& s = log_stream();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file == nullptr) return;
    errno = 0;
    if (std::fflush(s.file) != 0) note_write_error(s);
}

void write_console_line(std::string_view text) {
    // Its own mutex, separate from the log's, so console and log writes do not wait on each other;
    // output errors here are not recorded.
    static std::mutex console_mutex;
    std::lock_guard<std::mutex> lock(console_mutex);
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void write_log_text(text_t a) { write_log_line(a); }
void write_log_text2(text_t a, text_t b) { write_log_line(line(a, b)); }
void write_log_text_int(text_t a, std::int32_t i1) { write_log_line(line(a, i(i1))); }
void write_log_text_real(text_t a, double r) { write_log_line(line(a, r3(r))); }
void write_log_text_flag(text_t a, bool flag) { write_log_line(line(a, std::string(flag ? "True" : "False"))); }
void write_log_text3(text_t a, text_t b, text_t c) { write_log_line(line(a, b, c)); }
void write_log_text_int_text(text_t a, std::int32_t i1, text_t b) { write_log_line(line(a, i(i1), b)); }
// Integers are joined by ", "; ("Cells: ", 3, 4) gives "Cells: 3, 4".
void write_log_text_int2(text_t a, std::int32_t i1, std::int32_t i2) { write_log_line(line(a, i(i1), kSep, i(i2))); }
void write_log_text_int_real(text_t a, std::int32_t i1, double r) {
    // This one prints its real with five decimals instead of three.
    write_log_line(line(a, i(i1), kSep, format_real(r, 5)));
}
void write_log_text_int_text_real(text_t a, std::int32_t i1, text_t b, double r) {
    write_log_line(line(a, i(i1), b, r3(r)));
}
void write_log_text_int3(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3) {
    write_log_line(line(a, i(i1), kSep, i(i2), kSep, i(i3)));
}
void write_log_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2) {
    write_log_line(line(a, i(i1), b, i(i2)));
}
void write_log_text_int_text2(text_t a, std::int32_t i1, text_t b, text_t c) { write_log_line(line(a, i(i1), b, c)); }
void write_log_text_int_real2(text_t a, std::int32_t i1, double r1, double r2) {
    write_log_line(line(a, i(i1), kSep, r3(r1), kSep, r3(r2)));
}
void write_log_text_real_text_real(text_t a, double r1, text_t b, double r2) {
    write_log_line(line(a, r3(r1), b, r3(r2)));
}
void write_log_text_real3(text_t a, double r1, double r2, double r3v) {
    // The reals here are separated by single blanks, not ", ".
    write_log_line(line(a, r3(r1), " ", r3(r2), " ", r3(r3v)));
}
void write_log_text_real_text(text_t a, double r, text_t b) { write_log_line(line(a, r3(r), b)); }
void write_log_text_real2(text_t a, double r1, double r2) { write_log_line(line(a, r3(r1), " ", r3(r2))); }
void write_log_text4(text_t a, text_t b, text_t c, text_t d) { write_log_line(line(a, b, c, d)); }
void write_log_text_int_text_int_text2(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c, text_t d) {
    write_log_line(line(a, i(i1), b, i(i2), c, d));
}
void write_log_text_int_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c,
                                          std::int32_t i3) {
    write_log_line(line(a, i(i1), b, i(i2), c, i(i3)));
}
void write_log_text_int4(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4) {
    write_log_line(line(a, i(i1), kSep, i(i2), kSep, i(i3), kSep, i(i4)));
}
void write_log_text_int5(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4,
                         std::int32_t i5) {
    write_log_line(line(a, i(i1), kSep, i(i2), kSep, i(i3), kSep, i(i4), kSep, i(i5)));
}
void write_log_int_real3(std::int32_t i1, double r1, double r2, double r3v) {
    // Fixed-width columns: the integer in 4 positions, then reals with one decimal in 8, 8 and 15.
    write_log_line(line(format_int_field(i1, 4), format_real_field(r1, 8, 1), format_real_field(r2, 8, 1),
                        format_real_field(r3v, 15, 1)));
}
void write_log_int_real4(std::int32_t i1, double r1, double r2, double r3v, double r4) {
    write_log_line(line(format_int_field(i1, 4), format_real_field(r1, 8, 1), format_real_field(r2, 8, 1),
                        format_real_field(r3v, 15, 1), format_real_field(r4, 15, 1)));
}
void write_log_int_real5(std::int32_t i1, double r1, double r2, double r3v, double r4, double r5) {
    // Here the first real takes 10 positions and the other four take 8 each.
    write_log_line(line(format_int_field(i1, 4), format_real_field(r1, 10, 1), format_real_field(r2, 8, 1),
                        format_real_field(r3v, 8, 1), format_real_field(r4, 8, 1), format_real_field(r5, 8, 1)));
}
void write_log_int(std::int32_t i1) { write_log_line(i(i1)); }
void write_log_int2(std::int32_t i1, std::int32_t i2) { write_log_line(line(i(i1), kSep, i(i2))); }
void write_log_int3(std::int32_t i1, std::int32_t i2, std::int32_t i3) {
    write_log_line(line(i(i1), kSep, i(i2), kSep, i(i3)));
}
void write_log_int4(std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4) {
    write_log_line(line(i(i1), kSep, i(i2), kSep, i(i3), kSep, i(i4)));
}
void write_log_int_real(std::int32_t i1, double r) { write_log_line(line(i(i1), kSep, r3(r))); }
void write_log_int2_real(std::int32_t i1, std::int32_t i2, double r) {
    write_log_line(line(i(i1), kSep, i(i2), kSep, r3(r)));
}
void write_log_int_real2(std::int32_t i1, double r1, double r2) {
    write_log_line(line(i(i1), kSep, r3(r1), kSep, r3(r2)));
}
void write_log_int_text(std::int32_t i1, text_t a) { write_log_line(line(i(i1), kSep, a)); }
void write_log_int_text_int(std::int32_t i1, text_t a, std::int32_t i2) {
    write_log_line(line(i(i1), kSep, a, kSep, i(i2)));
}
void write_log_real(double r) { write_log_line(r3(r)); }

void write_console_text(text_t a) { write_console_line(a); }
void write_console_text2(text_t a, text_t b) { write_console_line(line(a, b)); }
void write_console_text_int(text_t a, std::int32_t i1) { write_console_line(line(a, i(i1))); }
void write_console_text_real(text_t a, double r) { write_console_line(line(a, r3(r))); }
void write_console_text_real_text(text_t a, double r, text_t b) { write_console_line(line(a, r3(r), b)); }
void write_console_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2) {
    write_console_line(line(a, i(i1), b, i(i2)));
}
void write_console_text_int_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c,
                                              std::int32_t i3) {
    write_console_line(line(a, i(i1), b, i(i2), c, i(i3)));
}

}  // namespace limnova
