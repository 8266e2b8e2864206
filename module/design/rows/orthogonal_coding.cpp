#include "design/rows/orthogonal_coding.h"

#include <cmath>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/rows/class_level_coding.h"
#include "host/host_entries.h"

namespace {

constexpr double kTinyColumn = 1.491668147e-154;      // a column this short is taken as zero
constexpr double kDependentRemainder = 1.110223024625157e-13;
constexpr double kLargestMatrixBytes = 2147483647.0;

// Euclidean length of column j of an m x n matrix, scaled by its largest
// element so that no square overflows.
double column_length(const double* a, int32_t m, int32_t n, int32_t j) {
  double largest = 0;
  for (int32_t i = 0; i < m; ++i) largest = std::fmax(largest, std::fabs(a[static_cast<int64_t>(i) * n + j]));
  if (largest == 0) return 0;
  double sum = 0;
  for (int32_t i = 0; i < m; ++i) {
    double x = a[static_cast<int64_t>(i) * n + j] / largest;
    sum += x * x;
  }
  return largest * std::sqrt(sum);
}

void scale_column(double* a, int32_t m, int32_t n, int32_t j, double factor) {
  for (int32_t i = 0; i < m; ++i) a[static_cast<int64_t>(i) * n + j] *= factor;
}

// The base row of level L under the plain sister of an orthogonal code.
void write_base_row(const ClassVariable* v, int32_t level, double* row) {
  const int32_t n = v->level_count;
  ClassVariable sister = *v;
  switch (v->param) {
    case kParamOrthEffect: sister.param = kParamEffect; break;
    case kParamOrthReference: sister.param = kParamReference; break;
    case kParamOrthOrdinal: sister.param = kParamOrdinal; break;
    case kParamOrthBath: sister.param = kParamBath; break;
    case kParamOrthPolynomial: {
      // Text levels are spread evenly over -1 .. 1.
      const bool numeric = v->variable != nullptr && v->variable->type == kVariableNumeric;
      const double middle = (n - 1) / 2.0;
      const double x = numeric ? v->raw_values[level].number : (level - middle) / middle;
      double power = x;
      for (int32_t j = 0; j < n - 1; ++j, power *= x) row[j] = power;
      return;
    }
    default: return;  // zero rows
  }
  code_class_level(&sister, row, level, n - 1, 1.0);
}

}  // namespace

int32_t orthonormalize_columns(int32_t m, int32_t n, const double* a, double* q) {
  for (int64_t k = 0; k < static_cast<int64_t>(m) * n; ++k) q[k] = a[k];
  for (int32_t j = 0; j < n; ++j) {
    double d = column_length(q, m, n, j);
    scale_column(q, m, n, j, d > kTinyColumn ? 1.0 / d : 0.0);
  }
  int32_t dependent = 0;
  for (int32_t i = 0; i < n; ++i) {
    double b = column_length(q, m, n, i);
    if (!(b > kDependentRemainder)) {
      scale_column(q, m, n, i, 0.0);
      ++dependent;
      continue;
    }
    scale_column(q, m, n, i, 1.0 / b);
    for (int32_t j = i + 1; j < n; ++j) {
      double s = 0;
      for (int32_t r = 0; r < m; ++r) s += q[static_cast<int64_t>(r) * n + i] * q[static_cast<int64_t>(r) * n + j];
      for (int32_t r = 0; r < m; ++r) q[static_cast<int64_t>(r) * n + j] -= s * q[static_cast<int64_t>(r) * n + i];
    }
  }
  return dependent;
}

double* build_orthogonal_coding_matrix(HostPool* pool, const ClassVariable* variable) {
  const int32_t n = variable->level_count;
  if (n < 2) return nullptr;
  if (8.0 * n * (n - 1.0) > kLargestMatrixBytes) {
    host_write_message(kDesignDataCatalogue, kMsgCodingMatrixTooLarge);
    host_end_step(kCodeSetupFailure, 0);
    return nullptr;
  }
  const int32_t k = n - 1;
  const double cells = static_cast<double>(n) * k;
  HostPool* work = design_global_pool();
  double* base = allocate_array<double>(work, cells);
  for (int32_t level = 0; level < n; ++level) write_base_row(variable, level, base + static_cast<int64_t>(level) * k);
  // Centre every column over the levels.
  for (int32_t j = 0; j < k; ++j) {
    double mean = 0;
    for (int32_t level = 0; level < n; ++level) mean += base[static_cast<int64_t>(level) * k + j];
    mean /= n;
    for (int32_t level = 0; level < n; ++level) base[static_cast<int64_t>(level) * k + j] -= mean;
  }
  double* matrix = allocate_array<double>(pool, cells);
  orthonormalize_columns(n, k, base, matrix);
  const double root_n = std::sqrt(static_cast<double>(n));
  for (int64_t c = 0; c < static_cast<int64_t>(cells); ++c) matrix[c] *= root_n;
  pool_free(work, base);
  return matrix;
}
