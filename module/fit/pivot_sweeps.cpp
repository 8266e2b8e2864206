#include "fit/pivot_sweeps.h"

#include <cmath>
#include <cstring>

#include "likelihood/derivative_block.h"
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

// A pivot whose diagonal or border element is infinite or not a number (an
// overflow in the sums behind it) is never swept: its reciprocal would
// carry the infinity or the NaN into every element the sweep updates,
// the corner among them.
bool pivot_finite(const double* matrix, int32_t p, int32_t j) {
  return std::isfinite(matrix[packed_diagonal_index(j)]) && std::isfinite(matrix[score_row_offset(p) + j]);
}

// The tolerance sweep_eligible_pivots tests pivot j against.
double eligible_pivot_tolerance(const double* matrix, int32_t p, int32_t j, double tolerance) {
  if (!(tolerance > kSmallestTolerance)) return kSmallestTolerance;  // NaN too
  const double scale = matrix[singularity_scales_offset(p) + j];
  return scale > kAbsolutePivotTolerance / tolerance ? scale * tolerance : kAbsolutePivotTolerance;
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
  for (int32_t j = 0; j < p; ++j) {
    if (eligibility[j] >= '2' || !pivot_finite(matrix, p, j)) continue;
    sweep_pivot(matrix, j, p + 1, swept, work, eligible_pivot_tolerance(matrix, p, j, tolerance));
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
      if (start[j] != '1' || swept[j] != '0' || !pivot_finite(matrix, p, j)) continue;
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

double start_pivot_absolute_tolerance(double tolerance) {
  return tolerance > kSmallestTolerance ? kAbsolutePivotTolerance : kSmallestTolerance;
}

PivotRefusal start_pivot_refusal(const double* matrix, int32_t p, int32_t j, double tolerance) {
  if (!pivot_finite(matrix, p, j)) return kPivotNotFinite;
  const double t = eligible_pivot_tolerance(matrix, p, j, tolerance);
  if (t != start_pivot_absolute_tolerance(tolerance)) return kPivotDependent;
  // Information and score both at or below the absolute tolerance, not
  // both 0 (a column of zeros): sums that underflowed, or values too small.
  const double d = matrix[packed_diagonal_index(j)], g = std::fabs(matrix[score_row_offset(p) + j]);
  return d <= t && g <= t && (d > 0.0 || g > 0.0) ? kPivotTooSmall : kPivotDependent;
}

void clear_unswept_parameters(double* matrix, int32_t p, const char* status) {
  for (int32_t j = 0; j < p; ++j) {
    if (status[j] == '1') continue;
    for (int32_t k = 0; k < p; ++k) matrix[packed_symmetric_index(j, k)] = 0.0;
  }
}
