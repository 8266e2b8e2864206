// The spectral density at frequency zero of a series of draws, S(0): the
// variance of the series mean is about S(0) / length under autocorrelation.
#pragma once

#include <cstdint>

struct SmallOptimizerWork;

// The fit of a log-linear spectrum to the periodogram ordinates, handed to
// the optimizer and its callbacks.
struct SpectralFitProblem {
  const double* periodogram;  // I_1..I_n, floored at 1e-10
  const double* frequencies;  // scaled frequencies x_1..x_n
  double* theta;              // (a, b, nu): intercept, slope, gamma shape
  double objective;
  double* hessian;            // 6 doubles, packed lower (a; b; nu)
  double* gradient;           // 3 doubles
  double ridge;
  uint32_t point_count;       // n
  int32_t evaluations;        // convergence checks
  SmallOptimizerWork* work;   // the optimizer's record (previous theta)
};

enum SpectralStatus : int32_t {
  kSpectralOk = 0,
  kSpectralMissingValues = 1,
  kSpectralTooShort = 2,
  kSpectralFitFailed = 4,
};

// series: length values; scratch1 and scratch2: length doubles each. With
// quiet 0 it writes 943/5961, 5962 or 5971 for results 1, 2 and 4. The
// result is missing unless the status is 0 (a flat periodogram gives 0).
int32_t estimate_spectral_density_zero(const double* series, int32_t length, int32_t quiet, double* scratch1,
                                       double* scratch2, double* result);
// The negative gamma log likelihood up to a constant (stored in objective).
double evaluate_spectral_fit_objective(void* problem);
void evaluate_spectral_fit_derivatives(void* problem);
// 1 while not converged, 0 when every parameter has settled.
int32_t check_spectral_fit_convergence(void* problem);
