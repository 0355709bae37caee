/*
 * Replaces the global allocation functions so a test can make one chosen allocation fail. A
 * FailingAllocation object sets a shared countdown and arms it. While armed, each allocation
 * counts down, and the one that finds zero disarms, records the failure and throws std::bad_alloc.
 * The nothrow forms turn that throw into null. The destructor disarms.
 */
#include "test_support/mg2_failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_countdown{0};
std::atomic<bool> g_failed{false};

void* allocate(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed)) {
    // fetch_sub returns the old value, so failAt 0 fails the first allocation and failAt 2 the
    // third.
    if (g_countdown.fetch_sub(1) == 0) {
      g_armed = false;
      g_failed = true;
      throw std::bad_alloc();
    }
  }
  // A zero-byte request asks malloc for one byte, so new(0) still gets a non-null block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every delete form uses free, matching the malloc in allocate.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace Rastrel {
namespace TestSupport {

FailingAllocation::FailingAllocation(std::size_t failAt) {
  g_failed = false;
  g_countdown = failAt;
  g_armed = true;
}

FailingAllocation::~FailingAllocation() { g_armed = false; }

bool FailingAllocation::failed() const { return g_failed.load(); }

}  // namespace TestSupport
}  // namespace Rastrel
