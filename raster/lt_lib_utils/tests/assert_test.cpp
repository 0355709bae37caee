/*
 * Checks assertion reporting. The default handler writes the failed expression, file and line to
 * standard error, and aborts only when LT_ABORT_ON_ASSERT is set; a replaced handler receives each
 * failure's details. Entering a critical section that was never initialized triggers a real
 * assertion.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "lt_assert.h"
#include "lt_locks.h"
#include "test_support/assert_capture.h"

namespace Rastrel {
namespace {

// The expected report of a failed "m_initialized" check, any line number.
constexpr const char* kReportPattern =
    "^Assertion failed: m_initialized\n  lt_locks\\.cpp, line [0-9]+\n$";

TEST(LtAssertDeathTest, WithAbortVariableTheReportIsWrittenAndTheProcessAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _Exit(0) is reached only if abort did not happen, and then fails the signal check.
  EXPECT_EXIT(
      {
        ::setenv("LT_ABORT_ON_ASSERT", "", 1);
        LTUtilCriticalSection section;
        (void)section.enter();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGABRT), kReportPattern);
}

TEST(LtAssertDeathTest, WithoutAbortVariableTheReportIsWrittenAndTheCheckGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 42 shows that enter returned LT_STS_UTIL_CriticalSectionState after writing the
  // report.
  EXPECT_EXIT(
      {
        ::unsetenv("LT_ABORT_ON_ASSERT");
        LTUtilCriticalSection section;
        std::_Exit(section.enter() == LT_STS_UTIL_CriticalSectionState ? 42 : 1);
      },
      ::testing::ExitedWithCode(42), kReportPattern);
}

TEST(LtAssert, ReplacedHandlerReceivesExpressionFileAndLine) {
  TestSupport::AssertCapture capture;
  // The expected line is that of the LT_ASSERT directly below; only the failing one of the two is
  // captured.
  const int line = __LINE__ + 1;
  LT_ASSERT(1 + 1 == 3);
  LT_ASSERT(2 + 2 == 4);
  ASSERT_EQ(capture.count(), 1u);
  EXPECT_EQ(capture.assertions()[0].expression, "1 + 1 == 3");
  EXPECT_EQ(capture.assertions()[0].file, "assert_test.cpp");
  EXPECT_EQ(capture.assertions()[0].line, line);
}

TEST(LtAssert, NullHandlerRestoresTheDefault) {
  const LTAssertHandler previous = ltGetAssertHandler();
  ltSetAssertHandler(nullptr);
  EXPECT_EQ(ltGetAssertHandler(), &ltDefaultAssertHandler);
  ltSetAssertHandler(previous);
}

}  // namespace
}  // namespace Rastrel
