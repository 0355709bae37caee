#pragma once
// Allocations whose failure the container reports as a status. They go
// through one non-throwing seam so that tests can make the n-th of them fail.

#include <cstddef>
#include <new>
#include <utility>

#include "lt_status.h"
#include "lt_types.h"

namespace Rastrel {

class MG3AllocSeam {
 public:
  // True when the next seam allocation is to fail (and counts it).
  static bool nextFails();
  // The n-th seam allocation from now on (1 the next) fails; 0 disarms.
  static void failNth(lt_uint32 n);
  // Every seam allocation fails while set.
  static void failAll(bool on);
  // Seam allocations asked for since the last reset.
  static lt_uint32 count();
  // The largest byte buffer asked for since the last reset.
  static std::size_t largestByteRequest();
  static void reset();
};

// A new object, or null when the seam says so or memory runs out. A
// constructor that throws still throws.
template <class T, class... Args>
T* mg3New(Args&&... args) {
  if (MG3AllocSeam::nextFails()) return nullptr;
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// A byte buffer of `count` bytes (count may be 0), or null.
lt_uint8* mg3NewBytes(std::size_t count);

// An array of `count` value-initialised elements (count may be 0), or null.
template <class T>
T* mg3NewArray(std::size_t count) {
  if (MG3AllocSeam::nextFails()) return nullptr;
  return new (std::nothrow) T[count == 0 ? 1 : count]();
}

// Runs a step that may throw; exhausted memory becomes 2012 and an
// LTUtilException its status. Used where an operation leaves the reader.
template <class Step>
LT_STATUS mg3Guard(Step&& step) noexcept {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return LT_STS_MG3_OutOfMemory;
  } catch (const LTUtilException& e) {
    return e.getStatusCode() == LT_STS_OutOfMemory ? LT_STS_MG3_OutOfMemory : e.getStatusCode();
  }
}

}  // namespace Rastrel
