/*
 * Builds status-returning locks on LTUtilOwnedMutex, which pairs a mutex with the id of the thread
 * holding it, so unlock can refuse a thread that does not hold it. LTUtilMutex and
 * LTUtilCriticalSection turn its results into LT_STATUS codes. Their locker classes lock in the
 * constructor and unlock in the destructor. fileNameMutex and gdalMutex are function-local
 * statics, built on first use and shared by the whole process.
 */
#include "lt_locks.h"

#include "lt_assert.h"

namespace Rastrel {

// --- LTUtilOwnedMutex -------------------------------------------------------------

void LTUtilOwnedMutex::lock() {
  m_mutex.lock();
  // The owner is recorded only after the lock is taken, so isHeld never names a thread that is
  // still waiting.
  m_owner.store(std::this_thread::get_id());
  ++m_depth;
}

bool LTUtilOwnedMutex::tryLock() {
  if (!m_mutex.try_lock()) return false;
  m_owner.store(std::this_thread::get_id());
  ++m_depth;
  return true;
}

bool LTUtilOwnedMutex::unlock() {
  if (!isHeld()) return false;
  // The owner id stays set while the depth is above zero, and it is cleared before the mutex is
  // released, so the next holder never sees a stale id.
  if (--m_depth == 0) m_owner.store(std::thread::id());
  m_mutex.unlock();
  return true;
}

// Only the holder writes its own id, so any other thread reads an id that differs from its own.
bool LTUtilOwnedMutex::isHeld() const { return m_owner.load() == std::this_thread::get_id(); }

// --- LTUtilMutex --------------------------------------------------------------------

LTUtilMutex::LTUtilMutex(lt_int32 tag) : m_tag(tag) {}

// The close status is dropped because a destructor cannot report it.
LTUtilMutex::~LTUtilMutex() { (void)close(); }

LT_STATUS LTUtilMutex::lock() {
  try {
    // A std::system_error from lock becomes a wait failure instead of leaving the method.
    m_mutex.lock();
  } catch (const std::system_error&) {
    return LT_STS_UTIL_MutexWaitFailed;
  }
  return LT_STS_Success;
}

LT_STATUS LTUtilMutex::tryLock() {
  return m_mutex.tryLock() ? LT_STS_Success : LT_STS_UTIL_MutexWaitFailed;
}

LT_STATUS LTUtilMutex::unlock() {
  return m_mutex.unlock() ? LT_STS_Success : LT_STS_UTIL_MutexReleaseFailed;
}

LT_STATUS LTUtilMutex::close() {
  // close only checks that the calling thread no longer holds the mutex; it releases nothing.
  return m_mutex.isHeld() ? LT_STS_UTIL_MutexCloseFailed : LT_STS_Success;
}

LTUtilMutexLocker::LTUtilMutexLocker(LTUtilMutex* mutex) : m_mutex(mutex) {
  // A null mutex makes the locker do nothing, and the lock status is dropped.
  if (m_mutex != nullptr) (void)m_mutex->lock();
}

LTUtilMutexLocker::~LTUtilMutexLocker() {
  if (m_mutex != nullptr) (void)m_mutex->unlock();
}

// --- LTUtilCriticalSection -------------------------------------------------------------

LT_STATUS LTUtilCriticalSection::initialize() {
  // A second initialize is refused as a state error.
  if (m_initialized) return LT_STS_UTIL_CriticalSectionState;
  m_initialized = true;
  return LT_STS_Success;
}

LT_STATUS LTUtilCriticalSection::enter() {
  LT_ASSERT(m_initialized);
  // The check repeats the assertion so that builds without assertions still refuse the call.
  if (!m_initialized) return LT_STS_UTIL_CriticalSectionState;
  m_mutex.lock();
  return LT_STS_Success;
}

LT_STATUS LTUtilCriticalSection::leave() {
  LT_ASSERT(m_initialized);
  if (!m_initialized) return LT_STS_UTIL_CriticalSectionState;
  // Leaving a section this thread has not entered would release another
  // thread's hold; refuse it.
  if (!m_mutex.unlock()) return LT_STS_UTIL_CriticalSectionState;
  return LT_STS_Success;
}

LTUtilCriticalSectionLocker::LTUtilCriticalSectionLocker(LTUtilCriticalSection& section)
    : m_section(section) {
  const LT_STATUS stat = m_section.enter();
  LT_ASSERT(LT_SUCCESS(stat));
}

LTUtilCriticalSectionLocker::~LTUtilCriticalSectionLocker() {
  const LT_STATUS stat = m_section.leave();
  LT_ASSERT(LT_SUCCESS(stat));
}

// --- Process-wide mutexes ----------------------------------------------------------------

LTUtilMutex& fileNameMutex() {
  static LTUtilMutex mutex(0);
  return mutex;
}

LTUtilMutex& gdalMutex() {
  static LTUtilMutex mutex(0);
  return mutex;
}

}  // namespace Rastrel
