#include "optimizer/lapack_routines.h"

#include <dlfcn.h>

#include "host/log.h"

#ifndef TOLMA_LAPACK_LIBRARY
#error "TOLMA_LAPACK_LIBRARY names the LAPACK library to load"
#endif

namespace rt::optimizer {

namespace {

void* load_routine(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  void* found = handle != nullptr ? dlsym(handle, name) : nullptr;
  if (found == nullptr) log_line(LogClass::kError, "optimizer: LAPACK's %s cannot be loaded: %s", name, dlerror());
  return found;
}

}  // namespace

DgesvdRoutine* load_dgesvd(const char* library) {
  return reinterpret_cast<DgesvdRoutine*>(load_routine(library, "dgesvd_"));
}

DgesvdRoutine* lapack_dgesvd() {
  static DgesvdRoutine* const routine = load_dgesvd(TOLMA_LAPACK_LIBRARY);
  return routine;
}

DpotrfRoutine* lapack_dpotrf() {
  static DpotrfRoutine* const routine =
      reinterpret_cast<DpotrfRoutine*>(load_routine(TOLMA_LAPACK_LIBRARY, "dpotrf_"));
  return routine;
}

}  // namespace rt::optimizer
