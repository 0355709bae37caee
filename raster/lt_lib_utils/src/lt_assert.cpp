/*
 * Sends failed assertions to a replaceable handler held in an atomic, so any thread can swap or
 * call it without a lock. The default handler prints the expression and its location to stderr and
 * returns. When LT_ABORT_ON_ASSERT is set in the environment, it raises SIGABRT after the report.
 */
#include "lt_assert.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace Rastrel {
namespace {

std::atomic<LTAssertHandler> g_handler{&ltDefaultAssertHandler};

void writeReport(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s\n", expression != nullptr ? expression : "");
  std::fprintf(stderr, "  %s, line %d\n", file != nullptr ? file : "", line);
  std::fflush(stderr);
}

}  // namespace

void ltAssert(bool condition, const char* expression, const char* file, int line) {
  if (condition) return;
  g_handler.load()(expression, file, line);
}

void ltSetAssertHandler(LTAssertHandler handler) {
  // A null handler restores the default, so ltAssert always finds a handler to call.
  g_handler.store(handler != nullptr ? handler : &ltDefaultAssertHandler);
}

LTAssertHandler ltGetAssertHandler() { return g_handler.load(); }

void ltAbortOnAssert(const char* expression, const char* file, int line) {
  writeReport(expression, file, line);
  std::raise(SIGABRT);
}

void ltDefaultAssertHandler(const char* expression, const char* file, int line) {
  if (std::getenv("LT_ABORT_ON_ASSERT") != nullptr) {
    ltAbortOnAssert(expression, file, line);
    return;
  }
  // No one to ask: report and go on, as the "Ignore" answer would.
  writeReport(expression, file, line);
}

}  // namespace Rastrel
