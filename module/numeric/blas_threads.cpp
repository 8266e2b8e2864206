#include "numeric/blas_threads.h"

#ifdef TOLMA_HAVE_OPENBLAS_THREAD_SETTING
extern "C" {
void openblas_set_num_threads(int count);
int openblas_get_num_threads(void);
}
#endif

void keep_blas_on_calling_thread() {
#ifdef TOLMA_HAVE_OPENBLAS_THREAD_SETTING
  // Setting the count starts the BLAS's thread pool again when the host has
  // already stopped it, so a BLAS that is on one thread is left alone.
  if (openblas_get_num_threads() != 1) openblas_set_num_threads(1);
#endif
}
