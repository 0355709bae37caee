#pragma once
// Mutexes and critical sections with scope lockers, and the two process-wide
// mutexes: one around file-name conversions, one around GDAL and libgeotiff.

#include <atomic>
#include <mutex>
#include <thread>

#include "lt_status.h"

namespace Rastrel {

// A recursive mutex that knows its owner, so a release by a thread that does
// not hold it is refused instead of being undefined.
class LTUtilOwnedMutex {
 public:
  LTUtilOwnedMutex() = default;
  LTUtilOwnedMutex(const LTUtilOwnedMutex&) = delete;
  LTUtilOwnedMutex& operator=(const LTUtilOwnedMutex&) = delete;

  void lock();
  bool tryLock();
  bool unlock();  // false when the calling thread does not hold it
  bool isHeld() const;

 private:
  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  unsigned long m_depth = 0;
};

class LTUtilMutex {
 public:
  // The integer is kept with the mutex and not used otherwise.
  explicit LTUtilMutex(lt_int32 tag = 0);
  ~LTUtilMutex();
  LTUtilMutex(const LTUtilMutex&) = delete;
  LTUtilMutex& operator=(const LTUtilMutex&) = delete;

  // Waits without time-out; the owner may lock again, each lock needs its unlock.
  LT_STATUS lock();
  // Does not wait: 0 when obtained, 3021 when another thread holds it.
  LT_STATUS tryLock();
  // 3022 when the calling thread does not hold the mutex.
  LT_STATUS unlock();
  // 3020 when the mutex is still held.
  LT_STATUS close();

  lt_int32 getTag() const { return m_tag; }

 private:
  LTUtilOwnedMutex m_mutex;
  lt_int32 m_tag;
};

// Locks a mutex (which may be absent) for the life of the locker.
class LTUtilMutexLocker {
 public:
  explicit LTUtilMutexLocker(LTUtilMutex* mutex);
  explicit LTUtilMutexLocker(LTUtilMutex& mutex) : LTUtilMutexLocker(&mutex) {}
  ~LTUtilMutexLocker();
  LTUtilMutexLocker(const LTUtilMutexLocker&) = delete;
  LTUtilMutexLocker& operator=(const LTUtilMutexLocker&) = delete;

 private:
  LTUtilMutex* m_mutex;
};

class LTUtilCriticalSection {
 public:
  LTUtilCriticalSection() = default;
  LTUtilCriticalSection(const LTUtilCriticalSection&) = delete;
  LTUtilCriticalSection& operator=(const LTUtilCriticalSection&) = delete;

  // 3010 when initialised already.
  LT_STATUS initialize();
  // 3010 (and an assertion) when not initialised; leave also when not held.
  LT_STATUS enter();
  LT_STATUS leave();
  bool isInitialized() const { return m_initialized; }

 private:
  bool m_initialized = false;
  LTUtilOwnedMutex m_mutex;
};

class LTUtilCriticalSectionLocker {
 public:
  explicit LTUtilCriticalSectionLocker(LTUtilCriticalSection& section);
  ~LTUtilCriticalSectionLocker();
  LTUtilCriticalSectionLocker(const LTUtilCriticalSectionLocker&) = delete;
  LTUtilCriticalSectionLocker& operator=(const LTUtilCriticalSectionLocker&) = delete;

 private:
  LTUtilCriticalSection& m_section;
};

// Serialises the making and dropping of LTFileSpec's cached path forms.
LTUtilMutex& fileNameMutex();
// Serialises every use of GDAL and libgeotiff. Never held with fileNameMutex.
LTUtilMutex& gdalMutex();

}  // namespace Rastrel
