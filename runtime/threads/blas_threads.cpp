/*
 * Sets OpenBLAS's thread count in the environment, replacing any value already there.
 */
#include "threads/blas_threads.h"

#include <cstdlib>

namespace rt {

void keep_blas_on_one_thread() { setenv("OPENBLAS_NUM_THREADS", "1", 1); }

}  // namespace rt
