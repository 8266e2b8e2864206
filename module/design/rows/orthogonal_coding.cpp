#include "design/rows/orthogonal_coding.h"

#include <cmath>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/design_messages.h"
#include "design/rows/class_level_coding.h"
#include "host/host_entries.h"
#include "numeric/column_orthonormalisation.h"
#include "packed_index.h"

namespace {

constexpr double kLargestMatrixBytes = 2147483647.0;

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

double* build_orthogonal_coding_matrix(HostPool* pool, const ClassVariable* variable) {
  const int32_t n = variable->level_count;
  if (n < 2) return nullptr;
  if (8.0 * n * (n - 1.0) > kLargestMatrixBytes) {
    host_write_message(kCatalogueDesignData, kMsgDesignTooLarge);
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
  // Orthonormalised left to right by modified Gram-Schmidt (a column that
  // depends on the earlier ones becomes zero); the triangular factor is not
  // used.
  double* matrix = allocate_array<double>(pool, cells);
  double* factor = allocate_array<double>(work, static_cast<double>(packed_triangle_count(k)));
  normalize_columns(n, k, base, matrix, factor);
  const double root_n = std::sqrt(static_cast<double>(n));
  for (int64_t c = 0; c < static_cast<int64_t>(cells); ++c) matrix[c] *= root_n;
  pool_free(work, base);
  pool_free(work, factor);
  return matrix;
}
