#include "parallel.h"

#include <omp.h>

#include "model.h"

namespace limnova {

extern "C" int limnova_idle_threads_sleep();

bool engine_threads_sleep_when_idle() { return limnova_idle_threads_sleep() != 0; }

int engine_thread_count() { return vars.num_threads > 0 ? vars.num_threads : omp_get_max_threads(); }

}  // namespace limnova
