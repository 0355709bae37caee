#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lt_locks.h"
#include "test_support/assert_capture.h"

namespace Rastrel {
namespace {

// Waits until `condition` holds; the tests only use it for hand-offs
// between threads that are bound to happen.
template <class Condition>
void waitFor(Condition condition) {
  while (!condition()) std::this_thread::yield();
}

TEST(LTUtilMutex, OwnerRelocksAndAnotherThreadWaitsForBothUnlocks) {
  LTUtilMutex& mutex = gdalMutex();
  ASSERT_EQ(mutex.lock(), 0u);
  ASSERT_EQ(mutex.lock(), 0u);  // the owner locks again

  std::atomic<int> stage{0};
  std::thread other([&] {
    EXPECT_EQ(mutex.tryLock(), LT_STS_UTIL_MutexWaitFailed);  // held by the main thread
    EXPECT_EQ(mutex.unlock(), LT_STS_UTIL_MutexReleaseFailed);  // not ours to release
    stage = 1;
    EXPECT_EQ(mutex.lock(), 0u);
    stage = 2;
    EXPECT_EQ(mutex.unlock(), 0u);
  });
  waitFor([&] { return stage.load() == 1; });
  EXPECT_EQ(mutex.unlock(), 0u);
  // Still held once: the other thread must not get it yet.
  std::this_thread::yield();
  EXPECT_EQ(stage.load(), 1);
  EXPECT_EQ(mutex.unlock(), 0u);
  other.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(mutex.unlock(), LT_STS_UTIL_MutexReleaseFailed);
}

TEST(LTUtilMutex, LockerReleasesOnEveryExitAndAcceptsNoMutex) {
  LTUtilMutex mutex(1);
  EXPECT_EQ(mutex.getTag(), 1);
  try {
    LTUtilMutexLocker locker(mutex);
    EXPECT_EQ(mutex.close(), LT_STS_UTIL_MutexCloseFailed);
    throw LTUtilException(1);
  } catch (const LTUtilException&) {
  }
  std::thread([&] {
    EXPECT_EQ(mutex.tryLock(), 0u);
    EXPECT_EQ(mutex.unlock(), 0u);
  }).join();
  LTUtilMutexLocker none(static_cast<LTUtilMutex*>(nullptr));
  EXPECT_EQ(mutex.close(), 0u);
}

TEST(LTUtilMutex, ProcessWideMutexesAreDistinctAndLasting) {
  EXPECT_NE(&fileNameMutex(), &gdalMutex());
  EXPECT_EQ(&fileNameMutex(), &fileNameMutex());
}

TEST(LTUtilCriticalSection, UseBeforeInitialisationAndSecondInitialisationGive3010) {
  TestSupport::AssertCapture capture;
  LTUtilCriticalSection section;
  EXPECT_EQ(section.enter(), LT_STS_UTIL_CriticalSectionState);
  EXPECT_EQ(section.leave(), LT_STS_UTIL_CriticalSectionState);
  ASSERT_EQ(capture.count(), 2u);
  EXPECT_EQ(capture.assertions()[0].expression, "m_initialized");

  EXPECT_EQ(section.initialize(), 0u);
  EXPECT_EQ(section.initialize(), LT_STS_UTIL_CriticalSectionState);
  // Still usable, and re-entrant for its owner.
  EXPECT_EQ(section.enter(), 0u);
  EXPECT_EQ(section.enter(), 0u);
  EXPECT_EQ(section.leave(), 0u);
  EXPECT_EQ(section.leave(), 0u);
  EXPECT_EQ(section.leave(), LT_STS_UTIL_CriticalSectionState);  // not entered
  {
    LTUtilCriticalSectionLocker locker(section);
    std::thread([&] { EXPECT_EQ(section.leave(), LT_STS_UTIL_CriticalSectionState); }).join();
  }
  EXPECT_EQ(capture.count(), 2u);
}

}  // namespace
}  // namespace Rastrel
