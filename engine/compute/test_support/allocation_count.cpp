/*
 * Replaces the global operator new and delete with counting versions over malloc and free. Each
 * AllocationCount notes the running total when it opens and reports the difference; allocations
 * are counted only while at least one count is open.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> allocations{0};
std::atomic<int> open_counts{0};

void* allocate(std::size_t n) {
    if (open_counts.load(std::memory_order_relaxed) > 0) allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, because malloc(0) may return null and would
    // then throw.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace limnova::testing {

AllocationCount::AllocationCount() : start_(::allocations.load()) { open_counts.fetch_add(1); }
AllocationCount::~AllocationCount() { open_counts.fetch_sub(1); }

// Counts may nest; an outer count also includes the allocations made during an inner one.
std::int64_t AllocationCount::allocations() const { return ::allocations.load() - start_; }

}  // namespace limnova::testing
