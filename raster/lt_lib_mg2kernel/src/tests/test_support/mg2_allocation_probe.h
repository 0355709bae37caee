#pragma once
// Watches the global operator new (the test programs that link this file
// replace it): the largest single allocation and the bytes of all allocations
// made while a probe is armed, and one chosen allocation made to fail. While
// armed, a request above 256 MiB is seen and then refused (std::bad_alloc),
// so that a runaway size shows in the figures without taking the memory.

#include <cstddef>

namespace Rastrel {
namespace TestSupport {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t largest() const;
  // Every byte asked for while armed, freed or not: a bound on the peak.
  std::size_t total() const;
};

// Armed with n, the n-th allocation from then on (counting from 0) throws
// std::bad_alloc (the nothrow forms answer null).
class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t failAt);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the chosen allocation was reached.
  bool failed() const;
};

}  // namespace TestSupport
}  // namespace Rastrel
