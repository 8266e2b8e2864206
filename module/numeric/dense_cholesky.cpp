// The blocked Cholesky factorization A = L L' in place (mode 0; mode 1, A =
// U'U, runs on a full copy), its diagonal-block kernel and block sizes.
//
// Blocks are scheduled statically: the lower block pairs (c, i), c >= i,
// numbered column by column, go to the tasks cyclically. Pair (c, i) takes
// for j = 0 .. i in order
//   c = i, j < i:  A(c, c) -= A(c, j) A(c, j)'         (DSYRK)
//   c = i, j = i:  factor A(c, c)                       (the kernel)
//   c > i, j < i:  A(c, i) -= A(c, j) A(i, j)'         (DGEMM)
//   c > i, j = i:  A(c, i) = A(c, i) L(i, i)^-T        (DTRSM)
// each after the blocks it reads are final (their pair counters are 1), so
// every block sees the same terms in the same order whatever task forms it.
//
// The diagonal kernel is LAPACK's DPOTRF when every pivot of the block is
// clear of its tolerance and of the overflow bound; otherwise the block is
// factored again from a copy, column by column with the engine's pivot
// rules: |d| >= 1e38 overflows (8); a pivot |d| at or below its tolerance
// is marked (kDenseSingularMarker) with its column below cleared, or fails
// under strict pivots (5); a negative pivot above its tolerance fails (5).
// A failure in the leading half of a large block ends the kernel at once:
// the trailing half would only build on a factor that is not there.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "numeric/dense_blocks.h"
#include "host/fp_exception_report.h"

namespace {

// Orders up to this are factored column by column, larger ones by halves.
constexpr int32_t kKernelLeafOrder = 96;
constexpr double kOverflowPivot = 1e38;

// The pivot rules on one column; 0, or the failure status.
int32_t settle_pivot(int32_t n, double* a, int32_t ld, int32_t k, double tolerance, int32_t strict) {
  double* d = at(a, ld, k, k);
  if (std::fabs(*d) >= kOverflowPivot) return kDenseOverflow;
  double* below = d + 1;
  const int32_t rest = n - k - 1;
  if (std::fabs(*d) > tolerance) {
    if (*d < 0.0) return kDensePivotFailed;
    *d = std::sqrt(*d);
    const double scale = 1.0 / *d;
    for (int32_t i = 0; i < rest; ++i) below[i] *= scale;
    return kDenseSuccess;
  }
  if (strict != 0) return kDensePivotFailed;
  *d = kDenseSingularMarker;
  std::fill(below, below + rest, 0.0);
  return kDenseSuccess;
}

int32_t factor_by_columns(int32_t n, double* a, int32_t ld, double tolerance, const double* tolerances, int32_t strict,
                          const BlockBlas& blas) {
  for (int32_t k = 0; k < n; ++k) {
    const double tol = tolerances != nullptr ? tolerances[k] : tolerance;
    if (const int32_t status = settle_pivot(n, a, ld, k, tol, strict); status != kDenseSuccess) return status;
    // Column k+1 less the columns to its left: A(k+1.., k+1) -= L(k+1.., 0..k) L(k+1, 0..k)'.
    if (k + 1 < n)
      blas.gemv('N', n - k - 1, k + 1, -1.0, at(a, ld, k + 1, 0), ld, at(a, ld, k + 1, 0), ld, 1.0,
                at(a, ld, k + 1, k + 1), 1);
  }
  return kDenseSuccess;
}

int32_t factor_by_rules(int32_t n, double* a, int32_t ld, double tolerance, const double* tolerances, int32_t strict,
                        const BlockBlas& blas) {
  if (n <= kKernelLeafOrder) return factor_by_columns(n, a, ld, tolerance, tolerances, strict, blas);
  const int32_t h = n / 2, r = n - h;
  if (const int32_t status = factor_by_rules(h, a, ld, tolerance, tolerances, strict, blas); status != kDenseSuccess)
    return status;
  double* a21 = at(a, ld, h, 0);
  blas.trsm('R', 'L', 'T', 'N', r, h, 1.0, a, ld, a21, ld);
  blas.syrk('L', 'N', r, h, -1.0, a21, ld, 1.0, at(a, ld, h, h), ld);
  return factor_by_rules(r, at(a, ld, h, h), ld, tolerance, tolerances != nullptr ? tolerances + h : nullptr, strict,
                         blas);
}

// Whether DPOTRF's factor stands under the engine's rules: every pivot
// d_k = L(k, k)^2 above its tolerance and below the overflow bound.
bool factor_clear_of_rules(int32_t n, const double* a, int32_t ld, double tolerance, const double* tolerances) {
  for (int32_t k = 0; k < n; ++k) {
    const double l = a[k + static_cast<int64_t>(k) * ld];
    const double d = l * l;
    const double tol = tolerances != nullptr ? tolerances[k] : tolerance;
    if (!(d > tol) || !(d < kOverflowPivot)) return false;
  }
  return true;
}

// The lower triangle of the n x n block into `copy` (leading dimension n), and back.
void save_lower(int32_t n, const double* a, int32_t ld, double* copy) {
  for (int32_t j = 0; j < n; ++j)
    std::memcpy(copy + static_cast<int64_t>(j) * n + j, a + j + static_cast<int64_t>(j) * ld, (n - j) * sizeof(double));
}
void restore_lower(int32_t n, const double* copy, double* a, int32_t ld) {
  for (int32_t j = 0; j < n; ++j)
    std::memcpy(a + j + static_cast<int64_t>(j) * ld, copy + static_cast<int64_t>(j) * n + j, (n - j) * sizeof(double));
}

// The kernel with a copy of the block at hand (n x n doubles).
int32_t factor_block(int32_t n, double* a, int32_t ld, double tolerance, const double* tolerances, int32_t strict,
                     const BlockBlas& blas, double* copy) {
  save_lower(n, a, ld, copy);
  int info = 0;
  const char lower = 'L';
  blas.r->dpotrf(&lower, &n, a, &ld, &info, 1);
  if (info == 0 && factor_clear_of_rules(n, a, ld, tolerance, tolerances)) return kDenseSuccess;
  restore_lower(n, copy, a, ld);
  return factor_by_rules(n, a, ld, tolerance, tolerances, strict, blas);
}

struct CholeskyTask {
  DenseTaskHeader header;
  double* a;
  int32_t lda;
  BlockPartition blocks;
  int32_t strict;
  double tolerance;
  const double* tolerances;
  int64_t* pair_counters;    // m x m: 1 once block (c, i) is final
  int64_t* progress;         // kAbandonMark once a diagonal block failed
  double* copy;              // nb x nb doubles of this task's own
};

bool wait_final(CholeskyTask& t, int32_t r, int32_t c) {
  return wait_for_counter(&t.pair_counters[r + static_cast<int64_t>(c) * t.blocks.m], 1, t.progress);
}
void mark_final(CholeskyTask& t, int32_t r, int32_t c) {
  raise_counter(&t.pair_counters[r + static_cast<int64_t>(c) * t.blocks.m], 1);
}

// Block pair (c, i); 0, a kernel status, or kDenseJoinFailed when abandoned.
int32_t form_pair(CholeskyTask& t, int32_t c, int32_t i) {
  const BlockPartition& p = t.blocks;
  const BlockBlas blas{t.header.blas};
  const int32_t wc = p.size(c), nb = p.nb;
  double* target = block_at(t.a, t.lda, p, c, i);
  for (int32_t j = 0; j < i; ++j) {
    if (!wait_final(t, i, j) || (c != i && !wait_final(t, c, j))) return kDenseJoinFailed;
    if (c == i)
      blas.syrk('L', 'N', wc, nb, -1.0, block_at(t.a, t.lda, p, c, j), t.lda, 1.0, target, t.lda);
    else
      blas.gemm('N', 'T', wc, nb, nb, -1.0, block_at(t.a, t.lda, p, c, j), t.lda, block_at(t.a, t.lda, p, i, j), t.lda,
                1.0, target, t.lda);
  }
  if (c == i) {
    const double* tolerances = t.tolerances != nullptr ? t.tolerances + p.first(c) : nullptr;
    const int32_t status = factor_block(wc, target, t.lda, t.tolerance, tolerances, t.strict, blas, t.copy);
    if (status != kDenseSuccess) {
      raise_counter(t.progress, kAbandonMark);
      return status;
    }
  } else {
    if (!wait_final(t, i, i)) return kDenseJoinFailed;
    blas.trsm('R', 'L', 'T', 'N', wc, nb, 1.0, block_at(t.a, t.lda, p, i, i), t.lda, target, t.lda);
  }
  mark_final(t, c, i);
  return kDenseSuccess;
}

int32_t cholesky_worker(void* task) {
  auto& t = *static_cast<CholeskyTask*>(task);
  const int32_t w = t.header.worker, threads = t.header.threads, m = t.blocks.m;
  int32_t number = 0;
  for (int32_t i = 0; i < m; ++i)
    for (int32_t c = i; c < m; ++c, ++number)
      if (number % threads == w)
        if (const int32_t status = form_pair(t, c, i); status != kDenseSuccess) return status;
  return kDenseSuccess;
}

int32_t cholesky_full(int32_t n, int32_t nb, int32_t lda, double* a, const double* tolerances,
                      DenseContext* context) {
  const BlockPartition p(n, nb);
  const int32_t threads = dense_thread_count(context, p.m);
  const int64_t pairs = static_cast<int64_t>(p.m) * p.m;
  const int64_t copy_doubles = static_cast<int64_t>(p.nb) * p.nb;
  auto* counters = static_cast<int64_t*>(dense_allocate(context, (pairs + 1) * 8));
  auto* tasks = static_cast<CholeskyTask*>(dense_allocate(context, threads * int64_t{sizeof(CholeskyTask)}));
  auto* copies = static_cast<double*>(dense_allocate(context, threads * copy_doubles * 8));
  int32_t status = kDenseNoMemory;
  if (counters != nullptr && tasks != nullptr && copies != nullptr) {
    std::memset(counters, 0, (pairs + 1) * sizeof(int64_t));
    int64_t* progress = counters + pairs;
    for (int32_t k = 0; k < threads; ++k)
      tasks[k] = CholeskyTask{{}, a, lda, p, context->strict_pivots, context->pivot_tolerance, tolerances,
                              counters, progress, copies + k * copy_doubles};
    status = run_dense_tasks(context, threads, &cholesky_worker, tasks, sizeof(CholeskyTask), progress);
    if (status == kDenseSuccess) {
      // One block: the kernel's own status; several: any failure is 5.
      for (int32_t k = 0; k < threads && status == kDenseSuccess; ++k) status = tasks[k].header.status;
      if (status != kDenseSuccess && p.m > 1) status = kDensePivotFailed;
    }
  }
  dense_free(context, copies);
  dense_free(context, tasks);
  dense_free(context, counters);
  return status;
}

}  // namespace

int32_t cholesky_kernel(int32_t n, double* a, int32_t ld, double tolerance, const double* tolerances, int32_t strict,
                        const BlockBlas& blas) {
  return factor_by_rules(n, a, ld, tolerance, tolerances, strict, blas);
}

int32_t cholesky_block_size(int32_t n, int32_t mode, const DenseContext*) {
  static constexpr OrderBound kFull[] = {{1800, 104}, {3500, 136}, {4500, 168}, {7500, 232}, {19500, 464}};
  static constexpr OrderBound kBlockPacked[] = {{2600, 80}, {7500, 232}, {20000, 464}};
  constexpr int32_t kLargest = 968;
  return mode == kDenseBlockPacked ? block_size_for(n, kBlockPacked, kLargest) : block_size_for(n, kFull, kLargest);
}

int32_t cholesky_threaded(int32_t n, int32_t mode, int32_t nb, int32_t lda, double* a, const double* tolerances,
                          DenseContext* context) {
  // The BLAS calls of the operation, on every thread, report what they raised.
  const MaskedBlasCall watch;
  if (n < 1) return kDenseSuccess;
  if (mode == kDenseFull) return cholesky_full(n, nb, lda, a, tolerances, context);
  if (mode != kDenseBlockPacked) return kDenseInvalid;
  // Mode 1: U = L' of the full copy's factor.
  const BlockPartition p(n, nb);
  auto* full = static_cast<double*>(dense_allocate(context, static_cast<int64_t>(n) * n * 8));
  if (full == nullptr) return kDenseNoMemory;
  block_packed_to_full_lower(p, a, full);
  const int32_t status = cholesky_full(n, nb, n, full, tolerances, context);
  full_lower_to_block_packed(p, full, a);
  dense_free(context, full);
  return status;
}
