// A team of threads that share phases of independent blocks, driven by one
// of them.
//
// Inside a parallel region, thread 0 calls drive(body) and every other
// thread serve(). The body runs on thread 0 alone, between phases, and posts
// phases with phase(block): block(b) runs for every block b (the team's
// fixed count, at least one) on whichever threads come, and phase returns
// when all have run. The blocks are split into one run of neighbouring blocks
// per thread, the same in every phase: a thread takes the blocks of its own
// run first, so that in phase after phase it works on the data its caches
// still hold, then takes the blocks left in the other threads' runs. No
// thread waits for another to arrive anywhere: a thread that the system has
// put aside (a busy machine) holds nobody up, the threads that run take its
// share, and a team of fewer threads than planned (one alone) runs every
// block all the same. A thread without a block watches for the next phase
// (or for the end of the phase, the driver) for a short while (kWatchNs:
// short phases follow each other faster than a sleeping thread wakes), then
// sleeps.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace limnova {

class PhasedWork {
public:
    // `blocks` blocks in every phase; `threads` the threads expected (runs
    // of blocks, at most kMostRuns: further threads take others' blocks).
    PhasedWork(std::int32_t blocks, std::int32_t threads)
        : blocks_(blocks > 0 ? blocks : 1), runs_(std::clamp(std::min(threads, kMostRuns), 1, blocks_)) {
        for (std::int32_t r = 0; r < runs_; ++r) next_[r].ticket.store(exhausted(r, 0));
    }
    PhasedWork(const PhasedWork&) = delete;
    PhasedWork& operator=(const PhasedWork&) = delete;

    std::int32_t blocks() const { return blocks_; }

    // Thread 0: runs body(), then lets the serving threads go.
    template <class Body>
    void drive(Body&& body) {
        struct Close {
            PhasedWork& work;
            ~Close() { work.post(kClosed); }
        } close{*this};
        body();
    }

    // Every thread but thread 0 (`thread` its number): runs the blocks of the
    // phases posted until the driver ends.
    void serve(std::int32_t thread) {
        std::int32_t seen = 0;
        for (;;) {
            seen = wait_past(seen, opened_);
            if (seen == kClosed) return;
            take_blocks(thread);
        }
    }

    // Thread 0, inside the body: block(b) for every block, on the team.
    template <class Block>
    void phase(Block&& block) {
        using B = std::remove_reference_t<Block>;
        block_ = [](void* f, std::int32_t b) { (*static_cast<B*>(f))(b); };
        context_ = static_cast<void*>(&block);
        done_.store(0);
        post(opened_.load() + 1);
        take_blocks(0);
        wait_done();
    }

private:
    struct alignas(64) Counter {
        // The phase (high half) and the blocks of the run taken in it (low half).
        std::atomic<std::int64_t> ticket{0};
    };
    static constexpr std::int32_t kClosed = 0x7fffffff;
    static constexpr std::int32_t kMostRuns = 64;
    // How long a thread without a block watches before it sleeps: a few
    // times what waking a sleeping thread costs, short beside the time slice
    // of a busy machine's other programs.
    static constexpr std::int64_t kWatchNs = 50'000;

    std::int32_t run_begin(std::int32_t r) const {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(blocks_) * r / runs_);
    }
    std::int64_t exhausted(std::int32_t r, std::int32_t phase) const {
        return (static_cast<std::int64_t>(phase) << 32) | (run_begin(r + 1) - run_begin(r));
    }

    // Runs blocks of the open phase, own run first, until none is left.
    void take_blocks(std::int32_t thread) {
        const std::int32_t own = (thread > 0 ? thread : 0) % runs_;
        for (std::int32_t n = 0; n < runs_; ++n) {
            const std::int32_t r = (own + n) % runs_;
            std::atomic<std::int64_t>& ticket = next_[r].ticket;
            const std::int32_t size = run_begin(r + 1) - run_begin(r);
            for (;;) {
                // A run seen empty is left without a write, so that threads
                // looking for blocks do not pull its line from the thread
                // that works on it.
                if (static_cast<std::int32_t>(ticket.load() & 0xffffffff) >= size) break;
                const auto k = static_cast<std::int32_t>(ticket.fetch_add(1) & 0xffffffff);
                if (k >= size) break;
                // A block taken: its phase cannot end before it has run, so
                // the phase's block function stays the one posted.
                block_(context_, run_begin(r) + k);
                if (done_.fetch_add(1) + 1 == blocks_) notify(done_cv_);
            }
        }
    }

    // Opens the phase's blocks, or none at the end (kClosed).
    void post(std::int32_t phase) {
        for (std::int32_t r = 0; r < runs_; ++r)
            next_[r].ticket.store(phase == kClosed ? exhausted(r, phase) : static_cast<std::int64_t>(phase) << 32);
        opened_.store(phase);
        notify(opened_cv_);
    }

    void notify(std::condition_variable& cv) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        cv.notify_all();
    }

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    // Watches, then sleeps, until ready() holds.
    template <class Ready>
    void watch(std::condition_variable& cv, Ready&& ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kWatchNs);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (ready()) return;
                pause();
            }
            if (std::chrono::steady_clock::now() >= until) break;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        cv.wait(lock, ready);
    }

    // The phase opened after `seen`.
    std::int32_t wait_past(std::int32_t seen, const std::atomic<std::int32_t>& opened) {
        watch(opened_cv_, [&] { return opened.load() != seen; });
        return opened.load();
    }

    void wait_done() {
        watch(done_cv_, [&] { return done_.load() == blocks_; });
    }

    const std::int32_t blocks_, runs_;
    Counter next_[kMostRuns];
    void (*block_)(void*, std::int32_t) = nullptr;
    void* context_ = nullptr;
    std::atomic<std::int32_t> done_{0};   // blocks of the open phase that have run
    std::atomic<std::int32_t> opened_{0};  // the phase open now, kClosed at the end
    std::mutex mutex_;
    std::condition_variable opened_cv_, done_cv_;
};

}  // namespace limnova
