// The engine's compute log and its writers.
//
// One process-wide text file, opened by the engine's initialisation and closed
// by its finalisation. Every writer call appends exactly one whole line, as one
// indivisible unit (the reach step writes warnings from worker threads). While
// no log is open the writers do nothing.
//
// Field renderings: texts exactly as passed; integers in their shortest form;
// reals with three decimals (five where a member says so); table rows with an
// integer in 4 positions and reals with one decimal in 8, 10 or 15 positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace limnova {

using text_t = std::string_view;

// Opens the log at `path` (trailing blanks removed), replacing an existing file.
// A log that was open is closed only once the new one is open: when the open
// fails the old log stays as it was.
void open_log_file(std::string_view path, T_RESULT& result);
// Closes the log; closing a log that is not open is no error. A close that
// fails (the last lines cannot be written) fails the record.
void close_log_file(T_RESULT& result);
bool log_is_open();

// Opening a log that may still be given up: the new log becomes the one written
// to, while the one open before is held aside. keep_new_log closes the held log;
// restore_previous_log closes the new one and writes to the held one again.
void open_log_file_tentatively(std::string_view path, T_RESULT& result);
void keep_new_log();
void restore_previous_log();

// The error code of the first log line that could not be written since the last
// call (0 when every line was written), and forgets it.
int take_log_write_error();

// Appends one ready-made line to the log (used by all writers below) and
// flushes it, so that the log shows how far a run came even if the process
// dies right after.
void write_log_line(std::string_view line);
// Appends one line that only introduces the lines after it (a step's heading):
// it is not flushed on its own but goes out with the next line written, which
// saves a write to the file per heading line. flush_log sends out what is held.
void write_log_heading(std::string_view line);
void flush_log();
// Writes one line to standard output.
void write_console_line(std::string_view line);

void write_log_text(text_t a);
void write_log_text2(text_t a, text_t b);
void write_log_text_int(text_t a, std::int32_t i);
void write_log_text_real(text_t a, double r);
void write_log_text_flag(text_t a, bool flag);
void write_log_text3(text_t a, text_t b, text_t c);
void write_log_text_int_text(text_t a, std::int32_t i, text_t b);
void write_log_text_int2(text_t a, std::int32_t i1, std::int32_t i2);
void write_log_text_int_real(text_t a, std::int32_t i, double r);
void write_log_text_int_text_real(text_t a, std::int32_t i, text_t b, double r);
void write_log_text_int3(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3);
void write_log_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2);
void write_log_text_int_text2(text_t a, std::int32_t i, text_t b, text_t c);
void write_log_text_int_real2(text_t a, std::int32_t i, double r1, double r2);
void write_log_text_real_text_real(text_t a, double r1, text_t b, double r2);
void write_log_text_real3(text_t a, double r1, double r2, double r3);
void write_log_text_real_text(text_t a, double r, text_t b);
void write_log_text_real2(text_t a, double r1, double r2);
void write_log_text4(text_t a, text_t b, text_t c, text_t d);
void write_log_text_int_text_int_text2(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c, text_t d);
void write_log_text_int_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c, std::int32_t i3);
void write_log_text_int4(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4);
void write_log_text_int5(text_t a, std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4, std::int32_t i5);
void write_log_int_real3(std::int32_t i, double r1, double r2, double r3);
void write_log_int_real4(std::int32_t i, double r1, double r2, double r3, double r4);
void write_log_int_real5(std::int32_t i, double r1, double r2, double r3, double r4, double r5);
void write_log_int(std::int32_t i);
void write_log_int2(std::int32_t i1, std::int32_t i2);
void write_log_int3(std::int32_t i1, std::int32_t i2, std::int32_t i3);
void write_log_int4(std::int32_t i1, std::int32_t i2, std::int32_t i3, std::int32_t i4);
void write_log_int_real(std::int32_t i, double r);
void write_log_int2_real(std::int32_t i1, std::int32_t i2, double r);
void write_log_int_real2(std::int32_t i, double r1, double r2);
void write_log_int_text(std::int32_t i, text_t a);
void write_log_int_text_int(std::int32_t i1, text_t a, std::int32_t i2);
void write_log_real(double r);

// Standard-output writers with the layouts of the log writers of the same shape.
void write_console_text(text_t a);
void write_console_text2(text_t a, text_t b);
void write_console_text_int(text_t a, std::int32_t i);
void write_console_text_real(text_t a, double r);
void write_console_text_real_text(text_t a, double r, text_t b);
void write_console_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2);
void write_console_text_int_text_int_text_int(text_t a, std::int32_t i1, text_t b, std::int32_t i2, text_t c, std::int32_t i3);

}  // namespace limnova
