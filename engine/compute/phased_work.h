// Phases of independent blocks, shared by the threads of a parallel region
// without barriers between the phases.
//
// Every phase is `blocks` blocks (at least one) that may run in any order on
// any thread. The blocks are split into one run of neighbouring blocks per
// thread, the same in every phase: a thread takes the blocks of its own run
// first, so that in phase after phase it works on the data it worked on
// before, which its caches still hold, and then takes the blocks left in the
// other threads' runs. The thread that completes a phase's last block runs
// the phase's serial end and opens the next phase, and goes on with its
// blocks. No thread waits for the others to arrive anywhere: a thread that
// the system has put aside (a busy machine) holds nobody up, the threads that
// run take its share. A thread that finds no block left watches for the next
// phase for a short while (kWatchNs: short phases follow each other faster
// than a sleeping thread wakes), then sleeps until it opens.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace limnova {

class PhasedWork {
public:
    // `threads`: the threads expected to share the work (runs of blocks);
    // any number of threads may call run all the same.
    PhasedWork(std::int32_t phases, std::int32_t blocks, std::int32_t threads = 1)
        : phases_(phases),
          blocks_(blocks > 0 ? blocks : 1),
          runs_(std::clamp(threads, 1, blocks_)),
          next_(new Counter[static_cast<std::size_t>(runs_)]) {}

    // Called by every thread of the region, `thread` its number from 0. Runs
    // block(phase, b) for every block b of every phase, and finish(phase)
    // once per phase, after its last block and before any block of the next
    // phase; finish returns false to end the work after that phase.
    template <class Block, class Finish>
    void run(std::int32_t thread, Block&& block, Finish&& finish) {
        const std::int32_t own = (thread > 0 ? thread : 0) % runs_;
        for (;;) {
            const std::int32_t phase = opened_.load();
            if (phase >= phases_) return;
            bool took = false;
            for (std::int32_t n = 0; n < runs_; ++n) {
                const std::int32_t r = (own + n) % runs_;
                std::int32_t claimed = 0, b = 0;
                if (!claim(r, claimed, b)) continue;
                took = true;
                block(claimed, b);
                // The last block of the phase: its serial end, then the next phase.
                if (done_.fetch_add(1) + 1 == blocks_) open(finish(claimed) ? claimed + 1 : phases_);
                break;
            }
            if (!took) wait_past(phase);
        }
    }

private:
    // The phase (high half) and the blocks of a run taken in it (low half).
    struct alignas(64) Counter {
        std::atomic<std::int64_t> ticket{0};
    };

    // How long a thread without a block watches for the next phase before it
    // sleeps: a few times what waking a sleeping thread costs, short beside
    // the time slice of a busy machine's other programs.
    static constexpr std::int64_t kWatchNs = 50'000;

    std::int32_t run_begin(std::int32_t r) const {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(blocks_) * r / runs_);
    }

    // Takes the next block of run r, in whatever phase its counter holds:
    // false when the run has none left.
    bool claim(std::int32_t r, std::int32_t& phase, std::int32_t& b) {
        std::atomic<std::int64_t>& ticket = next_[static_cast<std::size_t>(r)].ticket;
        const std::int32_t size = run_begin(r + 1) - run_begin(r);
        // A run seen empty is left without a write, so that threads looking
        // for blocks do not pull its line from the thread that works on it.
        if (static_cast<std::int32_t>(ticket.load() & 0xffffffff) >= size) return false;
        const std::int64_t taken = ticket.fetch_add(1);
        phase = static_cast<std::int32_t>(taken >> 32);
        const auto k = static_cast<std::int32_t>(taken & 0xffffffff);
        if (k >= size || phase >= phases_) return false;
        b = run_begin(r) + k;
        return true;
    }

    void open(std::int32_t phase) {
        done_.store(0);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (std::int32_t r = 0; r < runs_; ++r)
                next_[static_cast<std::size_t>(r)].ticket.store(static_cast<std::int64_t>(phase) << 32);
            opened_.store(phase);
        }
        opened_cv_.notify_all();
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    void wait_past(std::int32_t phase) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWatchNs);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (opened_.load(std::memory_order_acquire) > phase) return;
                pause();
            }
            if (std::chrono::steady_clock::now() >= until) break;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        opened_cv_.wait(lock, [&] { return opened_.load() > phase; });
    }

    const std::int32_t phases_, blocks_, runs_;
    std::unique_ptr<Counter[]> next_;
    // Blocks of the current phase completed.
    std::atomic<std::int32_t> done_{0};
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    std::atomic<std::int32_t> opened_{0};  // the phase open now (changed under mutex_)
};

}  // namespace limnova
