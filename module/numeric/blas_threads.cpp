#include "numeric/blas_threads.h"

#include "numeric/blas_library.h"

void keep_blas_on_calling_thread(const BlasRoutines& routines) {
  // Setting the count starts the BLAS's thread pool again when the host has
  // already stopped it, so a BLAS that is on one thread is left alone.
  if (routines.get_num_threads() != 1) routines.set_num_threads(1);
}
