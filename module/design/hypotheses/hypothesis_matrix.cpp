/*
 * Builds the Type 3 coefficient rows of one effect from an n by n matrix of working rows, where a
 * flag per row says whether it is still active. Columns of effects that do not contain the tested
 * one are eliminated first, then the tested effect's rows are made orthogonal to the other active
 * rows, and what remains active in its block is copied out. Building consumes the working rows and
 * flags, so the request must be restored from its saved half before the next effect is built.
 * Recording the estimable functions replaces both halves and so belongs before the first build.
 */
#include "design/hypotheses/hypothesis_matrix.h"

#include <algorithm>
#include <cmath>

#include "design/description/design_model.h"
#include "design/design_memory.h"
#include "design/hypotheses/effect_containment.h"
#include "design/hypotheses/row_projection.h"
#include "host/pools.h"
#include "host/thread_options.h"
#include "numeric/sweep_operator.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

// The rows and flags of one construction.
struct HypothesisJob {
  const DesignModel* design;
  double** rows;           // row table: rows[i] = row i of the request
  // This is the request's own flag array, not a copy, so the changes made here are what the final
  // row selection reads.
  int32_t* flags;
  int32_t n;
  double tolerance;
  // Stays null unless threading is on and at least two CPUs are reported.
  ProjectionPool* projection;
};

// The first active row from `first` to `end` with an entry above the
// tolerance in column `column`; -1 when none.
int32_t find_pivot_row(const HypothesisJob& job, int32_t column, int32_t first, int32_t end) {
  // The first row that qualifies is taken, not the one with the largest entry, so the result
  // depends on row order.
  for (int32_t m = first; m < end; ++m)
    if (job.flags[m] != 0 && std::fabs(job.rows[m][column]) > job.tolerance) return m;
  return -1;
}

// Makes row m the pivot of `column`: scaled to 1 there and taken out of
// the active rows, then the column eliminated from every other active row.
// Entries at most the tolerance are set to 0 rather than subtracted.
void eliminate_column(HypothesisJob& job, int32_t m, int32_t column) {
  double* pivot = job.rows[m];
  // With pivot row (0 2 4) and column 1, scaling gives (0 1 2), and an active row (1 3 0) then
  // becomes (1 0 -6).
  if (pivot[column] != 1.0) scale_vector(pivot, pivot, job.n, 1.0 / pivot[column]);
  // The flag is cleared before the loop so that the pivot is not eliminated from itself. Its
  // scaled values stay in place, since the caller may still copy them.
  job.flags[m] = 0;
  for (int32_t h = 0; h < job.n; ++h) {
    if (job.flags[h] == 0) continue;
    const double y = job.rows[h][column];
    if (std::fabs(y) > job.tolerance)
      scaled_add(job.rows[h], job.rows[h], pivot, job.n, -y);
    else if (y != 0)
      job.rows[h][column] = 0;
  }
}

bool row_is_null(const HypothesisJob& job, int32_t row) {
  const double* r = job.rows[row];
  return std::all_of(r, r + job.n, [&](double x) { return std::fabs(x) < job.tolerance; });
}

// Elimination: the columns of every effect that does not contain t, then
// rows back for t's columns whose own rows served as pivots.
void eliminate_other_effects(HypothesisJob& job, int32_t t) {
  const DesignModel* design = job.design;
  int32_t first_effect = 0;
  if (design_has_intercept(design)) {
    // The intercept's row is retired without any elimination, unless the intercept is itself the
    // effect being tested.
    if (t != 0) job.flags[0] = 0;
    first_effect = 1;
  }
  for (int32_t k = first_effect; k < design->effect_count; ++k) {
    // Columns of effects that contain t are left alone. An effect that compares as the same as t
    // is not skipped, so its columns are eliminated too.
    if (k == t || compare_effects_cached(design, k, t) == kSecondContained) continue;
    const ModelEffect& e = design->effects[k];
    for (int32_t l = e.first_column; l < e.first_column + e.column_count; ++l) {
      // The search covers t's own rows as well, which is how they can be used up as pivots. Each
      // pivot found retires one row; a column with none has nothing above tolerance in the active
      // rows.
      const int32_t m = find_pivot_row(job, l, 0, job.n);
      if (m >= 0) eliminate_column(job, m, l);
    }
  }
  const ModelEffect& tested = design->effects[t];
  const int32_t b = tested.first_column;
  const int32_t w = tested.column_count;
  for (int32_t j = b; j < b + w; ++j) {
    if (job.flags[j] != 0) continue;
    // Only rows outside t's block are searched, because an active row inside it already counts for
    // t.
    int32_t m = find_pivot_row(job, j, 0, b);
    if (m < 0) m = find_pivot_row(job, j, b + w, job.n);
    if (m < 0) continue;
    eliminate_column(job, m, j);
    // The copy comes after the elimination, so row j receives the scaled pivot. Its flag is set
    // last, which keeps row j out of that elimination and makes it stand in for the retired row m.
    std::copy(job.rows[m], job.rows[m] + job.n, job.rows[j]);
    job.flags[j] = 1;
  }
  // Rows reduced to zero are retired here, otherwise they would be counted as rows of the
  // hypothesis.
  for (int32_t r = 0; r < job.n; ++r)
    if (job.flags[r] != 0 && row_is_null(job, r)) job.flags[r] = 0;
}

// Orthogonalisation: each active row of another effect, in turn, is taken
// out and every row still active loses its component along it.
void orthogonalise_rows(HypothesisJob& job, int32_t t) {
  const ModelEffect& tested = job.design->effects[t];
  const int32_t b = tested.first_column;
  const int32_t w = tested.column_count;
  open_projection(job.projection, job.rows, job.flags, job.n, job.tolerance);
  for (int32_t k = 0; k < job.n; ++k) {
    if (job.flags[k] == 0 || (k >= b && k < b + w)) continue;
    // Retiring the row first keeps it from being projected on itself. Later rows have already lost
    // their component along it, so t's rows end up orthogonal to all the rows taken out, and they
    // alone stay active.
    job.flags[k] = 0;
    const double* p = job.rows[k];
    const double s = dot_product(p, p, job.n);
    // A row whose squared length is within the tolerance gives no usable direction; it stays
    // retired but is not projected on.
    if (s <= job.tolerance) continue;
    // With p = (1 0 1) and s = 2, a row (1 1 0) has product 1 with p, loses half of p and becomes
    // (0.5 1 -0.5).
    project_active_rows(job.projection, job.rows, job.flags, job.n, p, s, job.tolerance);
  }
  close_projection(job.projection);
}

}  // namespace

HypothesisRequest* make_hypothesis_request(HostPool* pool, DesignModel* design) {
  const int32_t n = design->column_count;
  auto* request = allocate_array<HypothesisRequest>(pool, 1);
  request->design = design;
  request->tolerance = kHypothesisTolerance;
  // The first n x n block is the working copy and the second the saved one; the flags are split
  // the same way. The size is computed in double so that 2n² cannot overflow 32 bits.
  request->rows = allocate_array<double>(pool, 2.0 * n * n);
  request->row_flags = allocate_array<int32_t>(pool, 2.0 * n);
  const int64_t square = static_cast<int64_t>(n) * n;
  for (int32_t i = 0; i < n; ++i) {
    // Only the diagonal of the saved half is written, so the identity relies on zeroed memory. The
    // restore below then copies it into the working half.
    request->rows[square + static_cast<int64_t>(i) * n + i] = 1.0;
    request->row_flags[n + i] = 1;
  }
  restore_hypothesis_request(request);
  return request;
}

void restore_hypothesis_request(HypothesisRequest* request) {
  const int32_t n = request->design->column_count;
  const int64_t square = static_cast<int64_t>(n) * n;
  std::copy(request->rows + square, request->rows + 2 * square, request->rows);
  std::copy(request->row_flags + n, request->row_flags + 2 * n, request->row_flags);
}

// The information matrix is swept in place and its previous content is lost. The status array
// needs n + 1 entries.
void record_estimable_functions(HypothesisRequest* request, double* information, double singular, double* diagonal,
                                char* status, double* work) {
  const int32_t n = request->design->column_count;
  const int64_t square = static_cast<int64_t>(n) * n;
  std::fill_n(request->rows, square, 0.0);
  // The diagonal is saved before the first sweep because each sweep changes the later pivots, and
  // the tolerance is meant relative to the original value.
  for (int32_t k = 0; k < n; ++k) {
    diagonal[k] = information[packed_triangle_count(k) + k];
    status[k] = '0';
  }
  status[n] = '0';
  SingularityRecord record{&n, request->rows};
  for (int32_t k = 0; k < n; ++k) {
    // With singular at 1e-8, a diagonal of 400 gives 4e-6 and a zero diagonal gives 1e-8.
    const double tolerance = diagonal[k] > singular ? diagonal[k] * singular : singular;
    request->row_flags[k] = sweep_or_zero_pivot(information, k, n, status, work, tolerance, &record);
  }
  // The saved half is overwritten as well, so a later restore brings back these rows and not the
  // identity.
  std::copy_n(request->rows, square, request->rows + square);
  std::copy_n(request->row_flags, n, request->row_flags + n);
}

CoefficientRows* make_coefficient_rows(HostPool* pool, DesignModel* design, int32_t row_count) {
  auto* result = static_cast<CoefficientRows*>(pool_alloc(pool, sizeof(CoefficientRows), kPoolPlain));
  result->design = design;
  result->row_count = row_count;
  const double cells = static_cast<double>(row_count) * design->column_count;
  // With no rows or no columns the record is still returned, with a null array, so callers must go
  // by row_count before reading.
  result->rows = cells > 0 ? static_cast<double*>(pool_alloc(pool, step_allocation_size(cells, 8), kPoolZeroed))
                           : nullptr;
  return result;
}

void free_coefficient_rows(HostPool* pool, CoefficientRows* rows) {
  if (rows == nullptr) return;
  if (rows->rows != nullptr) pool_free(pool, rows->rows);
  pool_free(pool, rows);
}

int32_t compare_effects_cached(const DesignModel* design, int32_t k, int32_t t) {
  const ModelEffect& a = design->effects[k];
  const ModelEffect& b = design->effects[t];
  // The cache may hang on either effect. A pair in which neither has one is compared afresh on
  // every call.
  EffectComparisonCache* cache = a.comparison_cache != nullptr ? a.comparison_cache : b.comparison_cache;
  if (cache != nullptr && cache->results[k][t] != kNotCompared) return cache->results[k][t];
  const int32_t result = compare_effect_containment(&a, &b);
  if (cache != nullptr) {
    cache->results[k][t] = result;
    // The mirrored entry is filled at once: containment changes sign when the effects trade
    // places, while same and unrelated read alike both ways.
    cache->results[t][k] = result == kFirstContained || result == kSecondContained ? -result : result;
  }
  return result;
}

CoefficientRows* build_hypothesis_matrix(int32_t mode, int32_t t, HypothesisRequest* request, HostPool* pool) {
  (void)mode;  // Type 3 rows are the only kind
  DesignModel* design = request->design;
  const int32_t n = design->column_count;
  HostPool* global = design_global_pool();
  HypothesisJob job{design, allocate_array<double*>(global, n), request->row_flags, n, request->tolerance, nullptr};
  for (int32_t i = 0; i < n; ++i) job.rows[i] = request->rows + static_cast<int64_t>(i) * n;

  ProjectionPool projection{};
  uint8_t threads_on = 0;
  int32_t cpu_count = 0;
  read_thread_options(&threads_on, &cpu_count);
  if (threads_on != 0 && cpu_count >= 2) {
    projection.thread_count = cpu_count;
    projection.minimum_order = kProjectionMinimumOrder;
    job.projection = &projection;
  }
  eliminate_other_effects(job, t);
  orthogonalise_rows(job, t);
  // Only the table of row pointers is freed; the rows themselves belong to the request.
  if (job.rows != nullptr) pool_free(global, job.rows);

  const ModelEffect& tested = design->effects[t];
  const int32_t b = tested.first_column;
  const int32_t w = tested.column_count;
  int32_t r = 0;
  // The count uses the same flag test as the copy below, so the copied rows fill the result
  // exactly. It can be 0 when nothing of the effect is left to test.
  for (int32_t j = b; j < b + w; ++j) r += request->row_flags[j] != 0 ? 1 : 0;
  CoefficientRows* result = make_coefficient_rows(pool, design, r);
  int32_t out = 0;
  for (int32_t j = b; j < b + w; ++j)
    if (request->row_flags[j] != 0)
      std::copy_n(request->rows + static_cast<int64_t>(j) * n, n, result->rows + static_cast<int64_t>(out++) * n);
  return result;
}
