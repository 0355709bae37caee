// Phases of independent blocks, shared by the threads of a parallel region
// without barriers between the phases.
//
// Every phase is `blocks` blocks (at least one) that may run in any order on
// any thread.
// A thread takes the next block of the current phase as it comes free; the
// thread that completes a phase's last block runs the phase's serial end and
// opens the next phase, and goes on with its blocks. No thread waits for the
// others to arrive anywhere: a thread that the system has put aside (a busy
// machine) holds nobody up, the threads that run take its share. A thread
// that finds no block left sleeps until the next phase opens.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace limnova {

class PhasedWork {
public:
    PhasedWork(std::int32_t phases, std::int32_t blocks) : phases_(phases), blocks_(blocks > 0 ? blocks : 1) {}

    // Called by every thread of the region. Runs block(phase, b) for every
    // block b of every phase, and finish(phase) once per phase, after its
    // last block and before any block of the next phase; finish returns false
    // to end the work after that phase.
    template <class Block, class Finish>
    void run(Block&& block, Finish&& finish) {
        for (;;) {
            const std::int64_t ticket = ticket_.fetch_add(1);
            const auto phase = static_cast<std::int32_t>(ticket >> 32);
            const auto b = static_cast<std::int32_t>(ticket & 0xffffffff);
            if (phase >= phases_) return;
            if (b >= blocks_) {
                wait_past(phase);
                continue;
            }
            block(phase, b);
            // The last block of the phase: its serial end, then the next phase.
            if (done_.fetch_add(1) + 1 == blocks_) open(finish(phase) ? phase + 1 : phases_);
        }
    }

private:
    void open(std::int32_t phase) {
        done_.store(0);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            opened_ = phase;
            ticket_.store(static_cast<std::int64_t>(phase) << 32);
        }
        opened_cv_.notify_all();
    }

    void wait_past(std::int32_t phase) {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_cv_.wait(lock, [&] { return opened_ > phase; });
    }

    const std::int32_t phases_, blocks_;
    // The phase (high half) and its next block (low half).
    std::atomic<std::int64_t> ticket_{0};
    // Blocks of the current phase completed.
    std::atomic<std::int32_t> done_{0};
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    std::int32_t opened_ = 0;  // the phase open now (under mutex_)
};

}  // namespace limnova
