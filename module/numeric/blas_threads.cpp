#include "numeric/blas_threads.h"

#ifdef TOLMA_HAVE_OPENBLAS_SET_NUM_THREADS
extern "C" void openblas_set_num_threads(int count);
#endif

void keep_blas_on_calling_thread() {
#ifdef TOLMA_HAVE_OPENBLAS_SET_NUM_THREADS
  openblas_set_num_threads(1);
#endif
}
