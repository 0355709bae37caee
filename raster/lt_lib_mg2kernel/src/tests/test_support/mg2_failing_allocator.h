#pragma once
// Makes one chosen allocation through the global operator new fail: armed
// with n, the n-th allocation from then on (counting from 0) throws
// std::bad_alloc (or answers null for the nothrow forms). This test program
// replaces operator new.

#include <cstddef>

namespace Rastrel {
namespace TestSupport {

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
