// The engine's parallel loops.
//
// The thread count that the host sets is kept in the model and handed to every
// parallel region explicitly: the OpenMP run time's own setting belongs to the
// thread that made it, and the host may call the engine from several threads.
#pragma once

#include <cstdint>

namespace limnova {

// Threads a parallel region of the engine uses now.
int engine_thread_count();

// Processors that other running threads leave free now, at least 1: the
// machine's processors less the threads the system counts as running besides
// the caller, read at most every few milliseconds. On a machine whose cores
// are taken by other programs a parallel region of more threads waits for
// threads the system does not schedule, and is slower than fewer threads.
int free_processors();

// Whether the engine chose the OpenMP wait policy of the process (idle
// threads sleep): the user had set neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT.
bool engine_threads_sleep_when_idle();

// Runs body(i) for i = first..last on the engine's threads, statically scheduled
// in contiguous blocks of equal size. Each iteration must write only its own data.
template <class Body>
void parallel_for(std::int32_t first, std::int32_t last, Body&& body) {
    const int threads = engine_thread_count();
#pragma omp parallel for schedule(static) num_threads(threads)
    for (std::int32_t i = first; i <= last; ++i) body(i);
}

}  // namespace limnova
