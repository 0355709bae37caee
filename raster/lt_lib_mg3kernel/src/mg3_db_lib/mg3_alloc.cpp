/*
 * Keeps the seam's counters in process-wide atomics. Every seam allocation raises the count and
 * fails when fail-all is set or the count reaches the armed target. Byte requests also record the
 * largest size asked for, even when they then fail.
 */
#include "mg3_alloc.h"

#include <atomic>

namespace Rastrel {
namespace {
std::atomic<lt_uint32> g_count{0};
std::atomic<lt_uint32> g_failAt{0};
std::atomic<bool> g_failAll{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

bool MG3AllocSeam::nextFails() {
  const lt_uint32 n = ++g_count;
  if (g_failAll.load()) return true;
  const lt_uint32 at = g_failAt.load();
  return at != 0 && n == at;
}

// The target is an absolute count. After 5 allocations, failNth(1) arms the 6th and failNth(3) the
// 8th; reset clears both count and target.
void MG3AllocSeam::failNth(lt_uint32 n) { g_failAt = n == 0 ? 0 : g_count.load() + n; }
void MG3AllocSeam::failAll(bool on) { g_failAll = on; }
lt_uint32 MG3AllocSeam::count() { return g_count.load(); }
void MG3AllocSeam::reset() {
  g_count = 0;
  g_failAt = 0;
  g_failAll = false;
  g_largest = 0;
}

std::size_t MG3AllocSeam::largestByteRequest() { return g_largest.load(); }

lt_uint8* mg3NewBytes(std::size_t count) {
  if (count > g_largest.load()) g_largest = count;
  if (MG3AllocSeam::nextFails()) return nullptr;
  return new (std::nothrow) lt_uint8[count == 0 ? 1 : count];
}

}  // namespace Rastrel
