#include "numeric/blas_library.h"

#include <dlfcn.h>

#include <cassert>
#include <iterator>

#ifndef TOLMA_BLAS_LIBRARY
#error "TOLMA_BLAS_LIBRARY names the BLAS library to load"
#endif

namespace {

// OpenBLAS's kernel tables refer to some 14,000 of its own routines by
// name. Bound in the library itself first, rather than after a search
// through every library the process loaded before it, loading takes about
// half the time. The sanitizers' runtime refuses such a load, and is left
// to the usual order.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBlasOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kBlasOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

struct LoadedBlas {
  BlasRoutines routines;
  LibraryLoad load;
};

const LoadedBlas& loaded_blas() {
  static const LoadedBlas blas = [] {
    LoadedBlas loaded;
    loaded.load = load_blas_routines(TOLMA_BLAS_LIBRARY, &loaded.routines);
    return loaded;
  }();
  return blas;
}

}  // namespace

LibraryLoad load_blas_routines(const char* library, BlasRoutines* routines) {
  static constexpr const char* kNames[] = {
#define TOLMA_BLAS_ROUTINE_NAME(field_, symbol_, result_, params_) #symbol_,
      TOLMA_BLAS_ROUTINES(TOLMA_BLAS_ROUTINE_NAME)
#undef TOLMA_BLAS_ROUTINE_NAME
  };
  void* found[std::size(kNames)] = {};
  const LibraryLoad load = load_library_routines(library, kBlasOpenFlags, kNames, found, std::size(kNames));
  if (!load.loaded) return load;
  size_t k = 0;
#define TOLMA_BLAS_ROUTINE_TAKE(field_, symbol_, result_, params_) \
  routines->field_ = reinterpret_cast<decltype(routines->field_)>(found[k++]);
  TOLMA_BLAS_ROUTINES(TOLMA_BLAS_ROUTINE_TAKE)
#undef TOLMA_BLAS_ROUTINE_TAKE
  return load;
}

const LibraryLoad& blas_library_load() { return loaded_blas().load; }

const BlasRoutines& blas() {
  assert(loaded_blas().load.loaded && "the BLAS routines are called only once the BLAS is loaded");
  return loaded_blas().routines;
}
