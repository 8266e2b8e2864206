// The real-to-half-complex transform of FFTW, which handles every length
// (any prime factor) in O(n log n). FFTW's half-complex order keeps the
// imaginary parts in reverse (position n - k holds Im X_k) and uses the
// negative exponent; both are turned into the order and sign asked for.
#include "numeric/fast_fourier_transform.h"

#include <fftw3.h>

#include <mutex>

namespace {

// FFTW's planner keeps global state: plans are made and destroyed one at a
// time. Executing a plan needs no lock.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

int32_t fft_mixed_radix(double* re, double* im, int32_t n, int32_t isn) {
  if (n < 2) return 1;
  fftw_plan plan;
  {
    const std::lock_guard<std::mutex> guard(planner_lock());
    // FFTW_ESTIMATE plans without touching the arrays.
    plan = fftw_plan_r2r_1d(n, re, re, FFTW_R2HC, FFTW_ESTIMATE);
  }
  if (plan == nullptr) return 1;
  fftw_execute(plan);
  {
    const std::lock_guard<std::mutex> guard(planner_lock());
    fftw_destroy_plan(plan);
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
