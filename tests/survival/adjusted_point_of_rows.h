// A direct-adjusted point of plain adjustment rows (p + 2 doubles each: the
// centred design row, the centred offset, the weight), gathered by their
// risk first as the curves do.
#pragma once

#include <cstdint>
#include <vector>

#include "survival/direct_adjusted_point.h"

inline AdjustedPoint adjusted_point_of_rows(int32_t p, const double* rows, int64_t n, double total_weight,
                                            const double* beta, const double* record, const double* sigma,
                                            double* gradient, double* work) {
  const auto size = static_cast<size_t>(n);
  std::vector<double> risks(size), weights(size), sums(size * static_cast<size_t>(p));
  std::vector<RowRisk> order(size);
  AdjustmentRisks gathered{risks.data(), weights.data(), sums.data(), 0};
  gather_adjustment_risks(p, rows, n, beta, order.data(), &gathered);
  return compute_adjusted_point(p, gathered, total_weight, record, sigma, gradient, work);
}
