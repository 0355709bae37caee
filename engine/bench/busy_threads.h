// Benchmark support: background threads that keep cores busy, as the other
// programs of a shared workstation do, while a measurement runs.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace limnova::bench {

class BusyThreads {
public:
    // n threads that spin until the object is destroyed.
    explicit BusyThreads(int n) {
        for (int i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 1.0000001 + 1e-9;
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace limnova::bench
