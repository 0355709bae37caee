#pragma once
// The image library's one assertion reporter. Consistency checks call it
// through LT_ASSERT; the checks are always active. Checks that guard memory
// (indexes, sizes, bounds) never rely on it: they return a status or throw.

namespace Rastrel {

using LTAssertHandler = void (*)(const char* expression, const char* file, int line);

// Calls the installed handler when the condition is false.
void ltAssert(bool condition, const char* expression, const char* file, int line);

// Replaces the handler (null restores the default); returns the current one.
void ltSetAssertHandler(LTAssertHandler handler);
LTAssertHandler ltGetAssertHandler();

// With LT_ABORT_ON_ASSERT set (any value): ltAbortOnAssert. Otherwise the
// same two lines go to standard error and the check goes on.
void ltDefaultAssertHandler(const char* expression, const char* file, int line);

// Writes "Assertion failed: <expression>" and "  <file>, line <line>" to
// standard error, flushes it and raises SIGABRT.
void ltAbortOnAssert(const char* expression, const char* file, int line);

// The source file's name without its directories.
constexpr const char* ltSourceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

}  // namespace Rastrel

// A check that holds costs its test alone: the reporter is called only when
// it fails.
#define LT_ASSERT(condition)                                                                          \
  (static_cast<bool>(condition) ? static_cast<void>(0)                                                \
                                : ::Rastrel::ltAssert(false, #condition, ::Rastrel::ltSourceFileName(__FILE__), \
                                                      __LINE__))
