#include "numeric/blas_library.h"

#include <dlfcn.h>

#include <iterator>
#include <utility>

#include "host/host_entries.h"
#include "host/module_globals.h"
#include "host_status.h"
#include "numeric/blas_threads.h"
#include "numeric/library_check.h"

#ifndef TOLMA_BLAS_LIBRARY
#error "TOLMA_BLAS_LIBRARY names the BLAS library to load"
#endif

namespace {

// OpenBLAS's kernel tables refer to some 14,000 of its own routines by
// name. Bound in the library itself first, rather than after a search
// through every library the process loaded before it, loading takes about
// half the time. The sanitizers' runtimes refuse such a load: a build with
// TOLMA_PLAIN_LOAD (the sanitizer trees) keeps the usual order.
#if defined(TOLMA_PLAIN_LOAD)
constexpr int kBlasOpenFlags = RTLD_NOW | RTLD_LOCAL;
#else
constexpr int kBlasOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
#endif

struct LoadedBlas {
  BlasRoutines routines;
  LibraryLoad load;
};

// Loaded once; a caller that comes while another thread loads it waits
// for that load to finish.
const LoadedBlas& loaded_blas() {
  static const LoadedBlas blas = [] {
    LoadedBlas loaded;
    loaded.load = load_blas_routines(TOLMA_BLAS_LIBRARY, &loaded.routines);
    if (loaded.load.loaded) keep_blas_on_calling_thread(loaded.routines);
    return loaded;
  }();
  return blas;
}

void load_in_background(void*) { loaded_blas(); }

// The host thread loading the BLAS, until the step driver releases it. Set
// and released on the thread that attaches the module and runs its steps.
HostThread* loader_thread = nullptr;

// Logs why the BLAS cannot be loaded and ends the step.
void end_step_without_blas(const LibraryLoad& load) {
  if (!library_is_loaded(load, module_globals().kernel_services)) host_end_step(kCodeCannotRun, 0);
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

void start_blas_load(KernelServices* services) {
  // A loader thread of an earlier attach belongs to that attach's host,
  // which ends it when it ends.
  loader_thread = nullptr;
  static bool started = false;
  if (started || services == nullptr || services->start_thread == nullptr) return;
  started = true;
  ThreadStartRequest request{&load_in_background, nullptr, nullptr, 0};
  loader_thread = services->start_thread(services, &request, 0, 0);
}

const LibraryLoad& blas_library_load() { return loaded_blas().load; }

void require_blas_library() {
  const LibraryLoad& load = blas_library_load();
  // The load is over: its thread has nothing left to do.
  if (HostThread* thread = std::exchange(loader_thread, nullptr); thread != nullptr) thread->release(thread);
  end_step_without_blas(load);
}

const BlasRoutines& blas() {
  const LoadedBlas& loaded = loaded_blas();
  if (!loaded.load.loaded) end_step_without_blas(loaded.load);
  return loaded.routines;
}
