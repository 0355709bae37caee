#pragma once
// Watches the global operator new (the test programs that link this file
// replace it): the largest single allocation made while a probe is armed, and
// one chosen allocation made to fail.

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
