/*
 * Replaces the global operator new and delete with malloc/free versions that all pass through one
 * allocate function. AllocationProbe and FailingAllocation arm process-wide atomics in their
 * constructors and disarm them in their destructors, so nested or overlapping instances share one
 * state. In allocate, the injected failure is checked before recording, so the failing request is
 * never counted in the probe's figures.
 */
#include "test_support/mg2_allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_largest{0};
std::atomic<std::size_t> g_total{0};
// 256 << 20 is 268435456 bytes.
constexpr std::size_t kRefusedAbove = std::size_t{256} << 20;
std::atomic<bool> g_failArmed{false};
std::atomic<std::size_t> g_countdown{0};
std::atomic<bool> g_failed{false};

void* allocate(std::size_t size) {
  // fetch_sub returns the value before the decrement, so failAt = 0 fails the very next
  // allocation. Disarming afterwards means only one allocation fails.
  if (g_failArmed.load(std::memory_order_relaxed) && g_countdown.fetch_sub(1) == 0) {
    g_failArmed = false;
    g_failed = true;
    throw std::bad_alloc();
  }
  if (g_armed.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads seen on failure, so the loop stops once largest is at least
    // size. This keeps the figure monotonic under concurrent allocations.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
    g_total.fetch_add(size, std::memory_order_relaxed);
    // The oversized request is counted in largest and total before it is refused.
    if (size > kRefusedAbove) throw std::bad_alloc();
  }
  // malloc(0) may return null, which would be mistaken for failure, so at least one byte is
  // requested.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// Both an injected failure and a real malloc failure surface here as null instead of an exception.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every form of new allocates with malloc, so every form of delete simply frees the block.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace Rastrel {
namespace TestSupport {

// The figures are reset before arming, so they cover only this probe's lifetime.
AllocationProbe::AllocationProbe() {
  g_largest = 0;
  g_total = 0;
  g_armed = true;
}

AllocationProbe::~AllocationProbe() { g_armed = false; }

std::size_t AllocationProbe::largest() const { return g_largest.load(); }

std::size_t AllocationProbe::total() const { return g_total.load(); }

FailingAllocation::FailingAllocation(std::size_t failAt) {
  g_failed = false;
  g_countdown = failAt;
  g_failArmed = true;
}

FailingAllocation::~FailingAllocation() { g_failArmed = false; }

bool FailingAllocation::failed() const { return g_failed.load(); }

}  // namespace TestSupport
}  // namespace Rastrel
