/*
 * Derives least-squares quantities from one packed crossproduct matrix in which the design columns
 * come first and the extra values after them. Sweeping the design pivots leaves coefficients and
 * residuals in the trailing rows, where the extraction routines copy them out; the Cholesky factor
 * is made separately from the unswept matrix. The deriving routines ask get_crossproduct_result
 * for their inputs, so one request can set off the pass, the sweep and an extraction in turn, with
 * the intermediate results kept in the context's cache. The pass sets the block's order, so the
 * order is read only after the matrix has been obtained.
 */
#include "design/rows/crossproduct_results.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "design/design_memory.h"
#include "design/levels/design_context.h"
#include "design/rows/crossproduct_pass.h"
#include "numeric/packed_kernels.h"
#include "numeric/sweep_operator.h"
#include "numeric/vector_kernels.h"

namespace {

// Pivots are judged relative to their diagonal element.
constexpr double kRelativeTolerance = 1.110223024625157e-9;
// Cap on the relative tolerance: it takes over once a diagonal element exceeds about 90,000.
constexpr double kLargestSweepTolerance = 1e-4;
constexpr double kDependencyTolerance = 1e-8;

// Also the offset of row n, since the rows before it hold n(n+1)/2 elements: row 3 starts at
// element 6. The 64-bit argument keeps the product from overflowing 32 bits for orders above
// 46,340.
inline int64_t packed_size(int64_t n) { return n * (n + 1) / 2; }
inline int64_t diagonal_index(int64_t i) { return i * (i + 1) / 2 + i; }

HostPool* context_pool(DesignContext* context) { return context->input->pool; }
// The full order, design columns plus extra values. The pass sets the first term, so callers fetch
// the crossproduct before they ask.
int32_t crossproduct_order(const DesignContext* context) {
  return context->cross.order + context->cross.extra_count;
}

double* copy_packed(DesignContext* context, const double* matrix, int64_t n) {
  double* copy = allocate_array<double>(context_pool(context), static_cast<double>(packed_size(n)));
  if (copy != nullptr) std::memcpy(copy, matrix, sizeof(double) * static_cast<size_t>(packed_size(n)));
  return copy;
}

CrossproductCacheNode* find_node(const CrossproductBlock& block, int32_t code) {
  for (CrossproductCacheNode* node = block.cache; node != nullptr; node = node->next)
    if (node->code == code) return node;
  return nullptr;
}

// The node's next pointer is not set here, so the end of the list relies on allocate_array handing
// out zeroed memory. The walk starts from the head each time, so nodes added by nested requests
// are kept.
void append_node(DesignContext* context, int32_t code, void* result) {
  auto* node = allocate_array<CrossproductCacheNode>(context_pool(context), 1);
  node->code = code;
  node->result = result;
  CrossproductCacheNode** end = &context->cross.cache;
  while (*end != nullptr) end = &(*end)->next;
  *end = node;
}

void free_result(DesignContext* context, int32_t code, void* result) {
  if (result == nullptr) return;
  HostPool* pool = context_pool(context);
  // A dependency record owns two further arrays, which must go before the record itself. Results
  // under other codes are single blocks, so whatever is stored under this code must really be a
  // DependencyRecord.
  if (code == kCrossDependencies) {
    auto* record = static_cast<DependencyRecord*>(result);
    if (record->dependencies != nullptr) pool_free(pool, record->dependencies);
    if (record->swept != nullptr) pool_free(pool, record->swept);
  }
  pool_free(pool, result);
}

void release_cache(DesignContext* context) {
  CrossproductCacheNode* node = context->cross.cache;
  while (node != nullptr) {
    // The link is read before the node that holds it is freed.
    CrossproductCacheNode* next = node->next;
    free_result(context, node->code, node->result);
    pool_free(context_pool(context), node);
    node = next;
  }
  context->cross.cache = nullptr;
}

// The cache takes ownership, so the result must come from the context's pool. A stored null counts
// as cached: later requests for that code return null without computing until it is replaced or
// released. Results already derived from a replaced one stay as they are.
void* store_result(DesignContext* context, int32_t code, void* result) {
  CrossproductCacheNode* node = find_node(context->cross, code);
  if (node == nullptr) {
    append_node(context, code, result);
  } else if (node->result != result) {
    // Reached only for a different pointer; storing the same one again must not free the memory it
    // still refers to.
    free_result(context, code, node->result);
    node->result = result;
  }
  return result;
}

// The cached result of a code, else the one `compute` makes, cached when
// there is one: a request that could not be met is tried again next time.
template <class Compute>
void* cached(DesignContext* context, int32_t code, Compute compute) {
  if (CrossproductCacheNode* node = find_node(context->cross, code)) return node->result;
  void* result = compute();
  if (result != nullptr) append_node(context, code, result);
  return result;
}

// Before a levelization has set the block up there is nothing to call.
void* call_closure(DesignContext* context, void* closure) {
  return closure != nullptr ? reinterpret_cast<CrossproductResultFn>(closure)(context) : nullptr;
}

// A diagonal of 100 gives about 1.1e-7, one of 1,000,000 would give about 1.1e-3 and is cut to
// 1e-4. The floor is applied after the cap, so a floor above 1e-4 wins.
double pivot_tolerance(const CrossproductBlock& block, double diagonal) {
  double t = std::min(kLargestSweepTolerance, kRelativeTolerance * diagonal);
  if ((block.flags & kCrossToleranceFloor) != 0) t = std::max(t, block.tolerance_floor);
  return t;
}

DependencyRecord* new_dependency_record(DesignContext* context, int32_t n) {
  HostPool* pool = context_pool(context);
  auto* record = allocate_array<DependencyRecord>(pool, 1);
  record->design = context->design;
  // The count is formed in double because n * n passes the 32-bit range from n = 46,341 on.
  record->dependencies = allocate_array<double>(pool, static_cast<double>(n) * n);
  record->swept = allocate_array<int32_t>(pool, n);
  record->tolerance = kDependencyTolerance;
  return record;
}

// Requests 1 and 12: the crossproduct swept on the design pivots, cached
// under 1 (or, with flag 0x01, the cached crossproduct itself becomes it),
// and the record of what the sweep found, cached under 12. After request 1
// a request 12 sweeps a temporary copy to fill its record.
void* sweep_design_pivots(DesignContext* context, bool want_record) {
  auto* cross = static_cast<double*>(get_crossproduct_result(context, kCrossMatrix));
  if (cross == nullptr) return nullptr;
  CrossproductBlock& block = context->cross;
  // Read after the request above, which may have run the pass that sets the order.
  const int32_t n = crossproduct_order(context);
  HostPool* pool = context_pool(context);

  double* matrix = cross;
  bool temporary = false;
  // A swept matrix can be cached without a record when it was put there by request 10. The cached
  // one must stay as it is, so the record is filled from a throwaway copy.
  if (find_node(block, kCrossSwept) != nullptr) {
    matrix = copy_packed(context, cross, n);
    temporary = true;
  } else if ((block.flags & kCrossSweepInPlace) != 0) {
    // Relabelling saves a second matrix, but the raw crossproduct is then gone from the cache: a
    // later request for it, for the factor or for the raw block of the extra values runs another
    // pass.
    find_node(block, kCrossMatrix)->code = kCrossSwept;
  } else {
    matrix = copy_packed(context, cross, n);
    append_node(context, kCrossSwept, matrix);
  }

  DependencyRecord* record = nullptr;
  // A record stored beforehand is kept unchanged; the sweep then runs without noting dependencies.
  if (find_node(block, kCrossDependencies) == nullptr) {
    record = new_dependency_record(context, n);
    append_node(context, kCrossDependencies, record);
  }
  // The dependency matrix has the design rows as its row stride: the
  // design's column count, or the mapped order with a column map.
  SingularityRecord dependencies{&block.order, record != nullptr ? record->dependencies : nullptr};
  char* status = allocate_array<char>(pool, n + 1.0);
  std::fill(status, status + n, '0');
  double* work = allocate_array<double>(pool, n);
  // Each pivot is judged against its diagonal element before any sweep.
  double* tolerances = allocate_array<double>(pool, block.order);
  for (int32_t k = 0; k < block.order; ++k) tolerances[k] = pivot_tolerance(block, matrix[diagonal_index(k)]);
  // Only the design pivots are swept, but over all n rows, and that is what turns the trailing
  // rows into coefficients and residuals. With a design diagonal of 4, a cross term of 2 and an
  // extra value's diagonal of 3, the coefficient is 2 / 4 = 0.5 and the residual 3 - 2 * 2 / 4 =
  // 2.
  for (int32_t k = 0; k < block.order; ++k) {
    const int32_t swept = sweep_or_zero_pivot(matrix, k, n, status, work, tolerances[k],
                                              record != nullptr ? &dependencies : nullptr);
    if (swept != 0 && record != nullptr) record->swept[k] = 1;
  }
  for (void* block_to_free : {static_cast<void*>(status), static_cast<void*>(work), static_cast<void*>(tolerances)})
    if (block_to_free != nullptr) pool_free(pool, block_to_free);
  // The temporary copy exists only when a swept matrix was already cached, and then the request
  // was for the record, so the freed matrix is never the one returned.
  if (temporary) pool_free(pool, matrix);
  if (want_record) return find_node(block, kCrossDependencies)->result;
  return matrix;
}

// Request 5: a copy of the factor with its design block inverted.
void* invert_factor(DesignContext* context) {
  auto* factor = static_cast<double*>(get_crossproduct_result(context, kCrossFactor));
  if (factor == nullptr) return nullptr;
  double* copy = copy_packed(context, factor, crossproduct_order(context));
  // The constant serves here as an absolute bound on the factor's diagonal, not scaled by any
  // element. The rows of the extra values keep their factor entries.
  invert_factor_block(copy, context->cross.order, kRelativeTolerance);
  return copy;
}

// Request 8: the raw block of the extra values minus the residual block.
void* explained_sscp(DesignContext* context) {
  // Index -1 counts as 0 and so gives the start of the whole block. Without extra values both
  // requests return null, and so does this one.
  auto* raw = static_cast<double*>(get_crossproduct_result(context, kCrossExtraSscp, -1));
  auto* residual = static_cast<double*>(get_crossproduct_result(context, kCrossResidualSscp, -1));
  if (raw == nullptr || residual == nullptr) return nullptr;
  const int64_t size = packed_size(context->cross.extra_count);
  double* out = allocate_array<double>(context_pool(context), static_cast<double>(size));
  // With a raw value of 3 and a residual of 2 the explained part is 1.
  for (int64_t i = 0; i < size; ++i) out[i] = raw[i] - residual[i];
  return out;
}

// The packed block of rows and columns order .. N-1 of a packed matrix.
double* extra_value_block(DesignContext* context, const double* matrix) {
  if (matrix == nullptr) return nullptr;
  const CrossproductBlock& block = context->cross;
  double* out = allocate_array<double>(context_pool(context), static_cast<double>(packed_size(block.extra_count)));
  for (int32_t i = 0; i < block.extra_count; ++i) {
    // Skips the design columns of row order + i. With order 3 and i = 1 the row starts at 10, so
    // elements 13 and 14 go to positions 1 and 2 of the block.
    const double* row = matrix + packed_size(block.order + i) + block.order;
    std::copy(row, row + i + 1, out + packed_size(i));
  }
  return out;
}

// The address of element `index` of an array cached under a code: row
// `index` of the coefficients, the diagonal (index, index) of a packed
// block of the extra values. Null for an index past the extra values.
double* indexed(const DesignContext* context, int32_t code, void* result, int32_t index) {
  if (result == nullptr) return nullptr;
  const int32_t i = std::max(index, 0);
  if (i >= context->cross.extra_count) return nullptr;
  auto* array = static_cast<double*>(result);
  // Index 2 with order 3 gives offset 6 here, but offset 5 in a packed block, where the diagonal
  // of row 2 lies.
  if (code == kCrossCoefficients) return array + static_cast<int64_t>(i) * context->cross.order;
  return array + diagonal_index(i);
}

}  // namespace

// Requests nest: a closure called from here comes back for its own inputs, which are cached before
// the outer result is. The further arguments are read by type, so a caller must pass exactly those
// its code expects.
void* get_crossproduct_result(DesignContext* context, int32_t code, ...) {
  CrossproductBlock& block = context->cross;
  va_list arguments;
  va_start(arguments, code);
  void* result = nullptr;
  switch (code) {
    case kCrossMatrix:
      result = cached(context, code, [&] { return call_closure(context, block.run_pass); });
      break;
    case kCrossSwept:
    case kCrossDependencies: {
      const bool want_record = code == kCrossDependencies;
      result = cached(context, code, [&] { return sweep_design_pivots(context, want_record); });
      break;
    }
    case kCrossCoefficients:
    case kCrossResidualSscp:
    case kCrossExtraSscp:
    case kCrossExplainedSscp: {
      // Must be passed even when the whole array is wanted. It only selects the address returned;
      // the cache holds the full array whatever the index.
      const int32_t index = va_arg(arguments, int32_t);
      // For request 8 the choice made here is not used, since that result is computed from two
      // others and has no closure.
      void* closure = code == kCrossCoefficients  ? block.coefficients
                      : code == kCrossResidualSscp ? block.residual_sscp
                                                   : block.extra_sscp;
      void* array = cached(context, code, [&] {
        return code == kCrossExplainedSscp ? explained_sscp(context) : call_closure(context, closure);
      });
      result = indexed(context, code, array, index);
      break;
    }
    case kCrossRelease:
      release_cache(context);
      break;
    case kCrossFactor:
      result = cached(context, code, [&] { return call_closure(context, block.factor); });
      break;
    case kCrossFactorInverse:
      result = cached(context, code, [&] { return invert_factor(context); });
      break;
    case kCrossLinearFunction: {
      const auto* functions = va_arg(arguments, const LinearFunctionSet*);
      const int32_t extra_index = va_arg(arguments, int32_t);
      const char* letters = va_arg(arguments, const char*);
      if (block.linear_function != nullptr)
        result = reinterpret_cast<LinearFunctionFn>(block.linear_function)(context, functions, extra_index, letters);
      break;
    }
    case kCrossStore: {
      const int32_t stored_code = va_arg(arguments, int32_t);
      void* stored = va_arg(arguments, void*);
      result = store_result(context, stored_code, stored);
      break;
    }
    default:
      break;
  }
  va_end(arguments);
  return result;
}

double* factor_crossproduct(DesignContext* context) {
  auto* cross = static_cast<double*>(get_crossproduct_result(context, kCrossMatrix));
  if (cross == nullptr) return nullptr;
  const int32_t n = crossproduct_order(context);
  // Checked before the copy is allocated, for the full order including the extra values.
  check_crossproduct_size(n);
  double* factor = copy_packed(context, cross, n);
  // Rows are factored in ascending order because each builds on the finished rows above it.
  // Tolerances come from the untouched crossproduct, as the copy's diagonal is being overwritten.
  for (int32_t k = 0; k < n; ++k) cholesky_append_row(k, factor, kRelativeTolerance * cross[diagonal_index(k)]);
  return factor;
}

double* extract_coefficients(DesignContext* context) {
  auto* swept = static_cast<double*>(get_crossproduct_result(context, kCrossSwept));
  if (swept == nullptr) return nullptr;
  const CrossproductBlock& block = context->cross;
  double* out = allocate_array<double>(context_pool(context), static_cast<double>(block.extra_count) * block.order);
  for (int32_t i = 0; i < block.extra_count && out != nullptr; ++i) {
    // The design part of a trailing row holds that extra value's coefficients. With order 3 the
    // second extra value is row 4, so elements 10 to 12 go to positions 3 to 5.
    const double* row = swept + packed_size(block.order + i);
    std::copy(row, row + block.order, out + static_cast<int64_t>(i) * block.order);
  }
  return out;
}

double* extract_residual_sscp(DesignContext* context) {
  return extra_value_block(context, static_cast<double*>(get_crossproduct_result(context, kCrossSwept)));
}

double* extract_extra_sscp(DesignContext* context) {
  return extra_value_block(context, static_cast<double*>(get_crossproduct_result(context, kCrossMatrix)));
}

LinearFunctionResult* evaluate_linear_function(DesignContext* context, const LinearFunctionSet* functions,
                                               int32_t extra_index, const char* letters) {
  const CrossproductBlock& block = context->cross;
  // A negative extra index passes and means all extra values. Zero functions are accepted too and
  // give a record of rank 0.
  if (functions == nullptr || letters == nullptr || functions->row_count < 0 || extra_index >= block.extra_count ||
      (functions->row_count > 0 && functions->rows == nullptr))
    return nullptr;
  auto* swept = static_cast<double*>(get_crossproduct_result(context, kCrossSwept));
  if (swept == nullptr) return nullptr;
  // Index 0 addresses the whole coefficient array. Null, as when there are no extra values, leaves
  // the estimates at 0 instead of failing the request.
  const double* coefficients = static_cast<double*>(get_crossproduct_result(context, kCrossCoefficients, 0));

  HostPool* pool = context_pool(context);
  const int32_t n = functions->row_count;
  const int32_t m = extra_index < 0 ? block.extra_count : 1;
  const int32_t order = block.order;
  const double* l = functions->rows;
  auto* result = allocate_array<LinearFunctionResult>(pool, 1);

  // S = L A L', A the design block of the swept matrix (its leading
  // packed elements).
  double* s = allocate_array<double>(pool, static_cast<double>(packed_size(n)));
  // Shared by three steps: the form over the design columns needs room for order, the sweep and
  // the later form over the functions for n.
  double* work = allocate_array<double>(pool, std::max(order, n));
  if (n > 0 && order > 0) quadratic_form(order, swept, l, n, s, work, 0);

  // The letters are read twice because the sweep below overwrites S: 'v' needs it as it is now,
  // the others need what the sweep leaves.
  for (const char* letter = letters; *letter != '\0'; ++letter) {
    if (*letter == 'e') result->row_count = m * n;
    if (*letter == 'v') {
      // Only the leading block is L A L': the rest of an array sized for
      // m x n rows stays 0.
      result->row_count = m * n;
      result->covariance_factor = allocate_array<double>(pool, static_cast<double>(packed_size(int64_t{m} * n)));
      if (n > 0) std::copy(s, s + packed_size(n), result->covariance_factor);
    }
  }

  char* status = allocate_array<char>(pool, n + 1.0);
  std::fill(status, status + n, '0');
  int32_t rank = 0;
  double* t = allocate_array<double>(pool, n);
  // Taken before the first sweep, since each sweep reduces the diagonals still to come. The
  // block's tolerance floor plays no part here.
  for (int32_t i = 0; i < n; ++i) t[i] = std::min(kLargestSweepTolerance, kRelativeTolerance * s[diagonal_index(i)]);
  // Counts the pivots that could be swept and turns S into a generalized inverse. Two identical
  // functions give rank 1: sweeping the first brings the second's diagonal to 0.
  for (int32_t i = 0; i < n; ++i) rank += sweep_or_zero_pivot(s, i, n, status, work, t[i], nullptr);

  double* e = allocate_array<double>(pool, static_cast<double>(n) * m);
  // E is kept one extra value after another, n estimates each: with n = 2, the first function's
  // estimate for the second extra value is element 2.
  for (int32_t i = 0; i < m && coefficients != nullptr; ++i) {
    const double* b = coefficients + static_cast<int64_t>(extra_index < 0 ? i : extra_index) * order;
    for (int32_t j = 0; j < n; ++j)
      e[j + static_cast<int64_t>(i) * n] = dot_product(l + static_cast<int64_t>(j) * order, b, order);
  }

  for (const char* letter = letters; *letter != '\0'; ++letter) {
    if (*letter == 'd') result->rank = rank;
    if (*letter == 's') {
      result->hypothesis_sscp = allocate_array<double>(pool, static_cast<double>(packed_size(m)));
      // S is now the inverse form, so one function with estimate 3 and L A L' = 0.5 gives 3 * 3 /
      // 0.5 = 18.
      if (n > 0 && m > 0) quadratic_form(n, s, e, m, result->hypothesis_sscp, work, 0);
    }
    if (*letter == 'e') {
      result->row_count = n;
      result->estimates = allocate_array<double>(pool, static_cast<double>(n) * m);
      if (e != nullptr) std::copy(e, e + static_cast<int64_t>(n) * m, result->estimates);
    }
  }
  // The record holds copies, so nothing the caller receives points into these work arrays.
  for (void* block_to_free : {static_cast<void*>(s), static_cast<void*>(work), static_cast<void*>(status),
                              static_cast<void*>(t), static_cast<void*>(e)})
    if (block_to_free != nullptr) pool_free(pool, block_to_free);
  return result;
}

// For rows (2) and (1, 4): step 0 leaves 0.5 and 1 / 2 = 0.5 in column 0; step 1 turns the latter
// into 0.5 * -1 / 4 = -0.125 and the diagonal into 0.25, which is the inverse.
void invert_factor_block(double* factor, int32_t order, double tolerance) {
  auto at = [factor](int64_t i, int64_t j) -> double& { return factor[packed_size(i) + j]; };
  for (int32_t n = 0; n < order; ++n) {
    const double c = at(n, n);
    // Row n is left alone, which suits a factor whose rejected pivots are zero rows. Clearing the
    // column keeps later steps from carrying anything through this pivot.
    if (std::fabs(c) <= tolerance) {
      for (int32_t j = n + 1; j < order; ++j) at(j, n) = 0.0;
      continue;
    }
    // The rows below must be updated first: they need row n before its sign changes and column n
    // before it is divided by c.
    for (int32_t j = n + 1; j < order; ++j)
      for (int32_t k = 0; k < n; ++k) at(j, k) -= at(j, n) * at(n, k) / c;
    for (int32_t k = 0; k < n; ++k) at(n, k) *= -1.0 / c;
    at(n, n) = 1.0 / c;
    for (int32_t j = n + 1; j < order; ++j) at(j, n) /= c;
  }
}
