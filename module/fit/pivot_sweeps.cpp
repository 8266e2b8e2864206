#include "fit/pivot_sweeps.h"

#include <cmath>
#include <cstring>

#include "fit/derivative_block.h"
#include "fit/newton_raphson.h"
#include "host/host_entries.h"
#include "host/status_check.h"

namespace {

// Below this a relative tolerance is no tolerance: every pivot is tested
// against the value itself.
constexpr double kSmallestTolerance = 1.491668147e-154;
// The pivot tolerance never falls below this absolute value.
constexpr double kAbsolutePivotTolerance = 1e-50;
// The scale of a diagonal element that is not positive.
constexpr double kScaleFloor = 1e-12;
// Marks a pivot refused in the current sweep until the sweep ends.
constexpr char kRefusedPivot = 'r';

void sweep_pivot(double* matrix, int32_t k, int32_t order, char* status, double* work, double tolerance) {
  const int32_t result = host_sweep_pivot(matrix, k, order, status, work, tolerance);
  if (result < 0) check_status(result);
}

int32_t count_swept(const char* status, int32_t p) {
  int32_t swept = 0;
  for (int32_t j = 0; j < p; ++j) swept += status[j] == '1';
  return swept;
}

}  // namespace

int32_t sweep_eligible_pivots(double* matrix, int32_t p, const char* eligibility, char* swept, double* work,
                              double tolerance) {
  std::memset(swept, '0', static_cast<size_t>(p) + 1);
  const double* scales = matrix + singularity_scales_offset(p);
  const bool relative = tolerance > kSmallestTolerance;  // false for NaN too
  for (int32_t j = 0; j < p; ++j) {
    if (eligibility[j] >= '2') continue;
    double t = kSmallestTolerance;
    if (relative) t = scales[j] > kAbsolutePivotTolerance / tolerance ? scales[j] * tolerance : kAbsolutePivotTolerance;
    sweep_pivot(matrix, j, p + 1, swept, work, t);
  }
  return count_swept(swept, p);
}

int32_t sweep_largest_pivot_first(double* matrix, int32_t p, const char* start, char* swept, double* work,
                                  double tolerance) {
  double* scales = matrix + singularity_scales_offset(p);
  for (int32_t j = 0; j < p; ++j) {
    const double d = matrix[packed_diagonal_index(j)];
    scales[j] = d > 0.0 ? d : kScaleFloor;
  }
  std::memset(swept, '0', static_cast<size_t>(p) + 1);
  for (int32_t choice = 0; choice < p; ++choice) {
    int32_t best = -1;
    double largest = 0.0;
    for (int32_t j = 0; j < p; ++j) {
      if (start[j] != '1' || swept[j] != '0') continue;
      const double magnitude = std::fabs(matrix[packed_diagonal_index(j)]);
      if (magnitude > largest) {
        largest = magnitude;
        best = j;
      }
    }
    if (best < 0) break;
    sweep_pivot(matrix, best, p + 1, swept, work, scales[best] * tolerance);
    if (swept[best] != '1') swept[best] = kRefusedPivot;
  }
  for (int32_t j = 0; j < p; ++j)
    if (swept[j] == kRefusedPivot) swept[j] = '0';
  return count_swept(swept, p);
}

int32_t fit_newton_raphson(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility, int32_t subfit) {
  if (state->ridging != 0) return run_newton_with_ridging(state, evaluator, eligibility, subfit);
  return run_newton_with_step_halving(state, evaluator, eligibility, subfit);
}

void clear_unswept_parameters(double* matrix, int32_t p, const char* status) {
  for (int32_t j = 0; j < p; ++j) {
    if (status[j] == '1') continue;
    for (int32_t k = 0; k < p; ++k) matrix[packed_symmetric_index(j, k)] = 0.0;
  }
}
