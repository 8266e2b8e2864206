// The real-to-half-complex transform of FFTW, which handles every length
// (any prime factor) in O(n log n). FFTW's half-complex order keeps the
// imaginary parts in reverse (position n - k holds Im X_k) and uses the
// negative exponent; both are turned into the order and sign asked for.
// Few runs need a transform, so FFTW is loaded on the first one (see
// library_routines.h).
#include "numeric/fast_fourier_transform.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <iterator>
#include <mutex>

#include "numeric/library_routines.h"

#ifndef TOLMA_FFTW_LIBRARY
#error "TOLMA_FFTW_LIBRARY names the FFTW library to load"
#endif

namespace {

struct FftwRoutines {
  decltype(&fftw_plan_r2r_1d) plan_r2r_1d = nullptr;
  decltype(&fftw_execute) execute = nullptr;
  decltype(&fftw_destroy_plan) destroy_plan = nullptr;
};

// FFTW's routines, loaded on the first call; null when FFTW cannot be
// loaded.
const FftwRoutines* fftw() {
  static const FftwRoutines* const routines = []() -> const FftwRoutines* {
    static constexpr const char* kNames[] = {"fftw_plan_r2r_1d", "fftw_execute", "fftw_destroy_plan"};
    void* found[std::size(kNames)] = {};
    if (!load_library_routines(TOLMA_FFTW_LIBRARY, RTLD_NOW | RTLD_LOCAL, kNames, found, std::size(kNames)).loaded)
      return nullptr;
    static FftwRoutines loaded;
    loaded.plan_r2r_1d = reinterpret_cast<decltype(loaded.plan_r2r_1d)>(found[0]);
    loaded.execute = reinterpret_cast<decltype(loaded.execute)>(found[1]);
    loaded.destroy_plan = reinterpret_cast<decltype(loaded.destroy_plan)>(found[2]);
    return &loaded;
  }();
  return routines;
}

// FFTW's planner keeps global state: plans are made and destroyed one at a
// time. Executing a plan needs no lock.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int32_t fft_mixed_radix(double* re, double* im, int32_t n, int32_t isn) {
  if (n < 2) return 1;
  const FftwRoutines* routines = fftw();
  if (routines == nullptr) return 1;
  fftw_plan plan;
  {
    const std::lock_guard<std::mutex> guard(planner_lock());
    // FFTW_ESTIMATE plans without touching the arrays.
    plan = routines->plan_r2r_1d(n, re, re, FFTW_R2HC, FFTW_ESTIMATE);
  }
  if (plan == nullptr) return 1;
  routines->execute(plan);
  {
    const std::lock_guard<std::mutex> guard(planner_lock());
    routines->destroy_plan(plan);
  }
  const int32_t h = n / 2;
  // FFTW computes e^(-2 pi i j k / n): a positive isn flips the imaginary
  // parts.
  const double sign = isn > 0 ? -1.0 : 1.0;
  im[0] = 0.0;
  for (int32_t k = 1; k < n - h; ++k) im[k] = sign * re[n - k];
  if (n % 2 == 0) im[h] = 0.0;
  for (int32_t j = 1; j < n - h; ++j) re[h + j] = im[j];
  return 0;
}
