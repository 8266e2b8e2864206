#include "blas_threads.h"

#ifdef TOLMA_HAVE_OPENBLAS_THREAD_CONTROLS
extern "C" {
void openblas_set_num_threads(int count);
int blas_thread_shutdown_(void);
}
#endif

namespace rt {

void stop_idle_blas_threads() {
#ifdef TOLMA_HAVE_OPENBLAS_THREAD_CONTROLS
  openblas_set_num_threads(1);
  // Joins the started threads; with one thread set, no later call starts
  // them again.
  blas_thread_shutdown_();
#endif
}

}  // namespace rt
