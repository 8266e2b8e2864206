#include "threads/blas_threads.h"

#include <cstdlib>

#include "host/speed_switches.h"

namespace rt {

void keep_blas_on_one_thread() {
  if (speed_trick_on(SpeedTrick::kBlasOneThread)) setenv("OPENBLAS_NUM_THREADS", "1", 1);
}

}  // namespace rt
