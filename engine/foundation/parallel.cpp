#include "parallel.h"

#include <omp.h>

#include "model.h"

namespace limnova {

int engine_thread_count() { return vars.num_threads > 0 ? vars.num_threads : omp_get_max_threads(); }

}  // namespace limnova
