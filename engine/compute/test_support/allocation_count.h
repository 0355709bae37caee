// Counts the allocations made through operator new while a count is open, in
// a test program that links allocation_count.cpp (which replaces the global
// operator new and delete with counting ones over malloc and free).
#pragma once

#include <cstdint>

namespace limnova::testing {

class AllocationCount {
public:
    AllocationCount();  // opens the count
    ~AllocationCount();
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;

    // The allocations since the count opened.
    std::int64_t allocations() const;

private:
    std::int64_t start_;
};

}  // namespace limnova::testing
