/*
 * Fetches dgesvd_ from a shared library at run time; the library is not closed after a success, so
 * the returned pointer stays usable.
 */
#include "optimizer/lapack_routines.h"

#include <dlfcn.h>

#include "host/log.h"

#ifndef TOLMA_LAPACK_LIBRARY
#error "TOLMA_LAPACK_LIBRARY names the LAPACK library to load"
#endif

namespace rt::optimizer {

DgesvdRoutine* load_dgesvd(const char* library) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* found = handle != nullptr ? dlsym(handle, "dgesvd_") : nullptr;
  if (found == nullptr) {
    log_line(LogClass::kError, "optimizer: LAPACK's dgesvd_ cannot be loaded: %s", dlerror());
    return nullptr;
  }
  return reinterpret_cast<DgesvdRoutine*>(found);
}

DgesvdRoutine* lapack_dgesvd() {
  // The static keeps a failure too: a null result is not retried.
  static DgesvdRoutine* const routine = load_dgesvd(TOLMA_LAPACK_LIBRARY);
  return routine;
}

}  // namespace rt::optimizer
