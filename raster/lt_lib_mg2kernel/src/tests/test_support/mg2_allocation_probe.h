#pragma once
// Records the largest single allocation made through the global operator new
// while armed (this test program replaces operator new).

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

}  // namespace TestSupport
}  // namespace Rastrel
