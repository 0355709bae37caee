/*
 * Gives the engine's parallel loops their thread count and an estimate of the processors other
 * programs leave idle. free_processors reads /proc/loadavg through running_threads at most once
 * per kLoadSampleNs, and every caller shares the cached answer through two relaxed atomics.
 * engine_thread_count takes the host's setting from vars before the OpenMP default.
 */
#include "parallel.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>

#include "model.h"

namespace limnova {

extern "C" int limnova_idle_threads_sleep();

bool engine_threads_sleep_when_idle() { return limnova_idle_threads_sleep() != 0; }

namespace {

constexpr std::int64_t kLoadSampleNs = 5'000'000;

// Threads the system counts as running now (the first number of the fourth
// field of /proc/loadavg, "running/total"), or -1 when it cannot be read.
int running_threads() {
    const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    const char* end = text + n;
    const char* p = text;
    // Steps past the three load averages so that p rests on the fourth field; with fewer blanks p
    // reaches end, from_chars fails and -1 is returned.
    for (int field = 0; field < 3 && p != end; ++field) {
        p = std::find(p, end, ' ');
        if (p != end) ++p;
    }
    int running = -1;
    // from_chars stops at the '/', so "3/512" gives 3.
    if (std::from_chars(p, end, running).ec != std::errc()) return -1;
    return running;
}

// Starting one period before zero makes the first call sample rather than return the cached 0.
std::atomic<std::int64_t> sampled_at{-kLoadSampleNs};
std::atomic<int> sampled_free{0};

}  // namespace

int free_processors() {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (now - sampled_at.load(std::memory_order_relaxed) < kLoadSampleNs)
        return sampled_free.load(std::memory_order_relaxed);
    const int procs = omp_get_num_procs();
    const int running = running_threads();
    // The caller is one of the running threads.
    const int free = running < 1 ? procs : std::clamp(procs - (running - 1), 1, procs);
    sampled_free.store(free, std::memory_order_relaxed);
    sampled_at.store(now, std::memory_order_relaxed);
    return free;
}

// A count of 0 or less falls back to the calling thread's OpenMP maximum.
int engine_thread_count() { return vars.num_threads > 0 ? vars.num_threads : omp_get_max_threads(); }

}  // namespace limnova
