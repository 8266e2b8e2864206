/*
 * Builds the packed matrix of a joint Wald test and sweeps it in place for the statistic and its
 * rank. A caller zeroes the weights of unestimated parameters, fills the matrix from those rows,
 * then sweeps it. Sweeping overwrites the matrix, so variances or estimates wanted later must be
 * read before it.
 */
#include "inference/bordered_wald.h"

#include <algorithm>

#include "distributions.h"
#include "frontend/ground/procedure_state.h"
#include "host/host_entries.h"
#include "missing_values.h"
#include "numeric/packed_kernels.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

double missing() { return make_missing_value(kMissingOrdinary); }

}  // namespace

WaldResult sweep_wald_statistic(double* bordered, int32_t n, const int32_t* pivots, const double* tolerances,
                                int32_t pivot_count, char* status) {
  std::fill(status, status + n, '0');
  int32_t swept = 0;
  for (int32_t k = 0; k < pivot_count; ++k) {
    const int32_t j = pivots != nullptr ? pivots[k] : k;
    // A pivot that fails either check is not counted and the loop goes on, so the rank can be
    // below pivot_count.
    if (host_sweep_pivot(bordered, j, n, status, nullptr, tolerances[k]) == 0 && status[j] == '1') ++swept;
  }
  if (swept == 0) return {missing(), 0.0, missing()};
  // With A = [4] and a = 6 the corner goes from 0 to -6*6/4 = -9, giving 9.
  const double statistic = -bordered[packed_triangle_count(n) - 1];
  return {statistic, static_cast<double>(swept), chi2_upper_tail(statistic, swept)};
}

void drop_unestimated_weights(const PreparedData* data, const FitState* fit, double* rows, int32_t k) {
  const int32_t p = data->param_count;
  for (int32_t r = 0; r < k; ++r)
    for (int32_t j = 0; j < p; ++j)
      if (fit->sweep_status[j] != '1') rows[static_cast<int64_t>(r) * p + j] = 0.0;
}

void fill_bordered_rows(const PreparedData* data, const FitState* fit, const double* covariance, const double* rows,
                        int32_t k, const double* constants, double* bordered) {
  const int32_t p = data->param_count;
  std::fill_n(bordered, packed_triangle_count(k + 1), 0.0);
  quadratic_form(p, covariance, rows, k, bordered, fit->host_sweep_work, 0);
  // For k = 2, L V L' takes entries 0 to 2, the border 3 and 4, and the corner, entry 5, keeps its
  // 0.
  double* border = bordered + packed_triangle_count(k);
  for (int32_t r = 0; r < k; ++r) {
    border[r] = dot_product(rows + static_cast<int64_t>(r) * p, fit->beta, p);
    if (constants != nullptr) border[r] += constants[r];
  }
}

WaldResult sweep_bordered_rows(double* bordered, int32_t k, double relative_tolerance, double* tolerances,
                               char* status) {
  // All limits are set first, because sweeping one pivot changes the diagonals after it.
  for (int32_t r = 0; r < k; ++r) tolerances[r] = bordered[packed_diagonal_index(r)] * relative_tolerance;
  return sweep_wald_statistic(bordered, k + 1, nullptr, tolerances, k, status);
}
