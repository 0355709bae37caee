// Working arrays kept with each subdomain between its steps: made by the
// subdomain's first step, reused by every later one without allocating, and
// freed together at the end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace limnova {

template <class Work>
class KeptWork {
public:
    // The working set of subdomain `index` (an index of the model's subdomains, from 1).
    Work& of(std::int32_t index) {
        const auto at = static_cast<std::size_t>(index);
        if (works_.size() < at + 1) works_.resize(at + 1);
        if (!works_[at]) works_[at] = std::make_unique<Work>();
        return *works_[at];
    }
    void release() { std::vector<std::unique_ptr<Work>>().swap(works_); }

private:
    std::vector<std::unique_ptr<Work>> works_;
};

}  // namespace limnova
